/*
 * Keeps a flat two-column list of files and turns clicks, keys and its context menu into signals.
 * For a press or an arrow key the base class acts first, so a receiver that calls SelectedEntry
 * sees the new selection. No entry is deleted here: removeRequested only asks, and its receiver
 * has to take the entry out. An entry's two column texts are its identity, which AddFile compares
 * to refuse a file already listed.
 */
#include "gui/BookList.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

namespace qv {

namespace {

// Keeps every entry from being edited in place, whatever starts the editing.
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
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view takes no ownership of a delegate, so the list is its parent and deletes it.
    setItemDelegate(new ReadOnlyDelegate(this));
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QTreeWidgetItem* entry = itemAt(at);
        if (!entry)
            return;
        QMenu menu(this);
        QAction* remove = menu.addAction(removeText_);
        // The menu lives only while it is open; with the list focused, Delete arrives through
        // keyPressEvent instead.
        remove->setShortcut(QKeySequence::Delete);
        if (menu.exec(viewport()->mapToGlobal(at)) == remove)
            emit removeRequested(entry);
    });
}

QTreeWidgetItem* BookList::AddFile(const QString& path) {
    const QFileInfo info(path);
    QString folder = info.absolutePath();
    // The folder of "/books/a.epub" becomes "/books/", while a file in the root already yields
    // "/", which must not grow to "//".
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    for (int row = 0; row < topLevelItemCount(); ++row) {
        const QTreeWidgetItem* held = topLevelItem(row);
        if (held->text(0) == info.fileName() && held->text(1) == folder)
            return nullptr;
    }
    auto* entry = new QTreeWidgetItem({info.fileName(), folder});
    entry->setToolTip(0, folder + info.fileName());
    entry->setToolTip(1, folder);
    entry->setFlags(entry->flags() & ~Qt::ItemIsEditable);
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

void BookList::Highlight(QTreeWidgetItem* entry) {
    // Only the list's own signals are blocked; the selection model still tells the view what
    // changed.
    const QSignalBlocker quiet(this);
    if (entry) {
        setCurrentItem(entry);
        scrollToItem(entry);
    } else {
        clearSelection();
        setCurrentItem(nullptr);
    }
    viewport()->update();
}

void BookList::MarkUnbuilt(QTreeWidgetItem* entry, bool unbuilt) {
    if (!entry)
        return;
    for (int column = 0; column < 2; ++column) {
        QFont font = entry->font(column);
        font.setBold(unbuilt);
        entry->setFont(column, font);
    }
    entry->setData(0, Qt::UserRole, unbuilt);
}

void BookList::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            event->accept();
            emit keyboardChosen();
            return;
        // With nothing selected the key is consumed and no signal is sent.
        case Qt::Key_Delete:
            event->accept();
            if (QTreeWidgetItem* entry = SelectedEntry())
                emit removeRequested(entry);
            return;
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: {
            // Kept to tell a real move from a key with no effect: Up on the selected first row
            // leaves the current item alone and emits nothing.
            QTreeWidgetItem* before = currentItem();
            QTreeWidget::keyPressEvent(event);
            if (currentItem() != before || !SelectedEntry())
                emit keyboardChosen();
            return;
        }
        default:
            QTreeWidget::keyPressEvent(event);
    }
}

void BookList::mousePressEvent(QMouseEvent* event) {
    QTreeWidget::mousePressEvent(event);
    // Pressing another button while the left one is down clears the flag, so the left button's
    // release no longer counts as a click.
    pressed_ = event->button() == Qt::LeftButton;
}

void BookList::mouseReleaseEvent(QMouseEvent* event) {
    QTreeWidget::mouseReleaseEvent(event);
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       viewport()->rect().contains(event->position().toPoint());
    // Cleared before the signal goes out, so a receiver that runs its own event loop finds no old
    // press pending.
    pressed_ = false;
    if (click)
        emit mouseClicked();
}

}  // namespace qv
