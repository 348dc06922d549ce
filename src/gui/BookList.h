// The list of collected books: one entry per file, its name (the caption) and its folder. Entries
// are not edited in place: the caption names the book file and the built book.
#pragma once

#include <QTreeWidget>

namespace qv {

class BookList : public QTreeWidget {
    Q_OBJECT
  public:
    explicit BookList(QWidget* parent = nullptr);

    // Appends an entry for the file at path: caption its name, "Path" its folder ending with
    // "/", each showing the whole path in its tooltip. A file the list holds already is not
    // added again. Returns the new entry, or nullptr when the file was in the list.
    QTreeWidgetItem* AddFile(const QString& path);

    // The selected entry, or nullptr.
    QTreeWidgetItem* SelectedEntry() const;

    // True while entry is one of the list's entries.
    bool Holds(const QTreeWidgetItem* entry) const;

    // Highlights entry alone (none when null) without signalling a choice.
    void Highlight(QTreeWidgetItem* entry);

    // The text of the context menu's command that removes an entry.
    void SetRemoveText(const QString& text) { removeText_ = text; }

    // Marks entry as holding edits not yet built (in bold), or unmarks it.
    static void MarkUnbuilt(QTreeWidgetItem* entry, bool unbuilt);

  signals:
    // A click of the left mouse button inside the list's area, entry or not, after the click
    // has moved the selection.
    void mouseClicked();
    // The highlight was moved with the keyboard (arrow keys, Home, End, Page Up, Page Down), or
    // Enter or Return was pressed on the highlighted entry.
    void keyboardChosen();
    // Delete was pressed, or "Remove from the list" chosen from the context menu, for entry.
    void removeRequested(QTreeWidgetItem* entry);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    bool pressed_ = false;
    QString removeText_ = QStringLiteral("Remove from the list");
};

}  // namespace qv
