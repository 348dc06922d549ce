// The list of collected books: one entry per file, its name (the caption, editable in place)
// and its folder.
#pragma once

#include <QTreeWidget>

namespace qv {

class BookList : public QTreeWidget {
    Q_OBJECT
  public:
    explicit BookList(QWidget* parent = nullptr);

    // Appends an entry for the file at path: caption its name, "Path" its folder ending with
    // "/". Returns the new entry.
    QTreeWidgetItem* AddFile(const QString& path);

    // The selected entry, or nullptr.
    QTreeWidgetItem* SelectedEntry() const;

    // True while entry is one of the list's entries.
    bool Holds(const QTreeWidgetItem* entry) const;

  signals:
    // A click of the left mouse button inside the list's area, entry or not, after the click
    // has moved the selection.
    void mouseClicked();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    bool pressed_ = false;
};

}  // namespace qv
