#include "gui/BookList.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QMouseEvent>
#include <QStyledItemDelegate>

namespace qv {

namespace {

// Keeps a column from being edited in place.
class ReadOnlyDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget*, const QStyleOptionViewItem&,
                          const QModelIndex&) const override {
        return nullptr;
    }
};

}  // namespace

BookList::BookList(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(2);
    setHeaderLabels({QStringLiteral("FileName"), QStringLiteral("Path")});
    header()->resizeSection(0, 140);
    header()->setStretchLastSection(true);
    header()->setSectionsMovable(false);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSortingEnabled(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    setItemDelegateForColumn(1, new ReadOnlyDelegate(this));
}

QTreeWidgetItem* BookList::AddFile(const QString& path) {
    const QFileInfo info(path);
    QString folder = info.absolutePath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    auto* entry = new QTreeWidgetItem({info.fileName(), folder});
    entry->setFlags(entry->flags() | Qt::ItemIsEditable);
    addTopLevelItem(entry);
    return entry;
}

QTreeWidgetItem* BookList::SelectedEntry() const {
    const QList<QTreeWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

bool BookList::Holds(const QTreeWidgetItem* entry) const {
    return entry && indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(entry)) >= 0;
}

void BookList::mousePressEvent(QMouseEvent* event) {
    QTreeWidget::mousePressEvent(event);
    pressed_ = event->button() == Qt::LeftButton;
}

void BookList::mouseReleaseEvent(QMouseEvent* event) {
    QTreeWidget::mouseReleaseEvent(event);
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       viewport()->rect().contains(event->position().toPoint());
    pressed_ = false;
    if (click)
        emit mouseClicked();
}

}  // namespace qv
