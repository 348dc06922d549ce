// The window after start: its controls, the template book, and start steps that fail.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>

#include "gui/Panel.h"
#include "gui/support_window.h"

using qv::test::WindowHarness;

namespace {

// The controls that work on an open book. CheckLockedWithPaths looks each one up by object name
// and expects it disabled, so a name here must match the form exactly: the result of findChild is
// used at once.
const QStringList kEditingControls = {"edtPicPath",      "edtAuthor",     "edtTitle",
                                      "edtPathFont",     "btnCreateEpub", "btnSaveFontPath",
                                      "btnLoadFontPath", "edtPathCSS",    "btnFields"};
// Controls that must be usable although no book is open. btnUpdate is in neither list, because the
// form test checks only that it is hidden.
const QStringList kAlwaysEnabled = {"ListView1",   "btnOpenEpub",    "btnOpenDirOutPut",
                                    "btnClearTmp", "btnClearOutput", "chkBuildClear",
                                    "ComboBox1",   "pnl1",           "edt1",
                                    "edt2",        "chkOne",         "Edit3"};

// Finds the text a control shows by trying one widget class after another, as QWidget has no
// common text getter. A class without a branch, such as QTreeWidget or QPlainTextEdit, gives an
// empty string, so such a control needs nullptr as its text in the table of the form test.
QString TextOf(QWidget* widget) {
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text();
    // QAbstractButton is the common base of QPushButton and QCheckBox, so one branch serves both.
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* box = qobject_cast<QGroupBox*>(widget))
        return box->title();
    // For an editable box, which ComboBox1 is, currentText gives what stands in its edit line,
    // whether or not that is an item of the list.
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return combo->currentText();
    if (auto* panel = qobject_cast<qv::Panel*>(widget))
        return panel->text();
    return QString();
}

// The edit boxes show exactly what Book holds.
void CheckBoxesShowBook(WindowHarness& h) {
    // A failing QCOMPARE returns from this helper only. The test is marked as failed, but the
    // calling function carries on with its next line.
    const qv::BookInfo& book = h.Window().Book();
    QCOMPARE(h.Edit("edtTitle")->text(), QString::fromStdString(book.GetTitle()));
    QCOMPARE(h.Edit("edtAuthor")->text(), QString::fromStdString(book.GetAuthor()));
    QCOMPARE(h.Edit("edtPicPath")->text(), QString::fromStdString(book.GetCoverPath()));
    QCOMPARE(h.Edit("edtPathFont")->text(), QString::fromStdString(book.GetFontPath()));
    QCOMPARE(h.Edit("edtPathCSS")->text(), QString::fromStdString(book.GetCssPath()));
}

// Checks the state that every start must end in, whether it succeeded or not: the window knows the
// program's paths, has no book open and keeps the editing controls disabled. The failed-start test
// relies on this being the same check as for a good start.
void CheckLockedWithPaths(WindowHarness& h) {
    // The folder name ends with a slash, so file names are appended to it directly.
    const QString app = h.AppDir();
    QCOMPARE(h.Window().AppDir(), app);
    QCOMPARE(h.Window().OutputDir(), app + "output/");
    QCOMPARE(h.Window().NoCoverImage(), app + "images/noCover.jpg");
    QCOMPARE(h.Window().OpfPath(), app + "default.opf");
    QCOMPARE(h.Window().CssPath(), app + "default.css");
    // QString compares null and empty as equal, so either counts as no work folder.
    QCOMPARE(h.Window().WorkDir(), QString());
    QVERIFY(!h.Window().IsBookOpen());
    for (const QString& name : kEditingControls)
        QVERIFY2(!h.Window().findChild<QWidget*>(name)->isEnabled(), qPrintable(name));
}

}  // namespace

// Each test slot builds its own WindowHarness, so no window or program folder carries over from
// one to the next. A test that needs different program files passes a function that changes the
// folder before the window starts. Slots ending in _data supply the rows for the slot of the same
// name, which then runs once for each row.
class TestWindowStart : public QObject {
    Q_OBJECT
  private slots:
    void formHasItsNamedControlsAndTexts();
    void tabOrderFollowsTheDesign();
    void listHasTwoColumnsAndSelectsWholeRows();
    void startShowsTheTemplateLocked();
    void templateWithCoverShowsIt();
    void failedStartLeavesTheWindowSafe_data();
    void failedStartLeavesTheWindowSafe();
    void missingTemplateCoverIsNoCover();
    void errorTextGetsFullStop_data();
    void errorTextGetsFullStop();
};

// What language files and stored settings depend on: each control's object name, the class a
// language file treats it by, its parent (the colours of the panel and the group box reach
// their controls) and its design text, for every named control of the form and no other. The
// places and sizes are the form's own (gui/MainForm.cpp); only the window's size is checked.
void TestWindowStart::formHasItsNamedControlsAndTexts() {
    WindowHarness h;
    QWidget& w = h.Window();
    QCOMPARE(w.objectName(), QString("frmMain"));
    QCOMPARE(w.windowTitle(), QString("Quirevale Ver1.0.0.5"));
    QCOMPARE(w.size(), QSize(906, 634));
    QCOMPARE(w.font().family(), QString("Tahoma"));
    // pixelSize gives -1 for a font whose size was set in points, so this also requires the size
    // to be set in pixels.
    QCOMPARE(w.font().pixelSize(), 19);

    // One expected control. The class name is compared with that of the control's own meta-object,
    // so a subclass does not pass for its base, and the namespace is part of the name.
    struct Control {
        const char* name;
        const char* parent;
        const char* className;
        const char* text;  // nullptr: not checked
    };
    // A nullptr text marks a control that TextOf cannot read or whose text is not a matter of the
    // design. The title and author boxes, for example, are filled from the template and checked in
    // startShowsTheTemplateLocked. The order of the rows has no meaning, but a control added to
    // the form needs a row here.
    const Control form[] = {
        {"ListView1", "frmMain", "qv::BookList", nullptr},
        {"pnl1", "frmMain", "qv::Panel", "pnl1"},
        {"chkOne", "pnl1", "QCheckBox", "chkOne"},
        {"edt1", "pnl1", "QLineEdit", "orvandel"},
        {"edt2", "pnl1", "QLineEdit", "1"},
        {"ComboBox1", "frmMain", "QComboBox", "Language"},
        {"btnUpdate", "frmMain", "QPushButton", "btnUpdate"},
        {"btnOpenDirOutPut", "frmMain", "QPushButton", "btnOpenDirOutPut"},
        {"btnOpenEpub", "frmMain", "QPushButton", "btnOpenEpub"},
        {"btnClearTmp", "frmMain", "QPushButton", "btnClearTmp"},
        {"btnClearOutput", "frmMain", "QPushButton", "btnClearOutput"},
        {"chkBuildClear", "frmMain", "QCheckBox", "chkBuildClear"},
        {"btnCreateEpub", "frmMain", "QPushButton", "btnCreateEpub"},
        {"GroupBox1", "frmMain", "QGroupBox", "GroupBox1"},
        {"Panel1", "GroupBox1", "qv::Panel", "Panel1"},
        {"ImgView321", "Panel1", "qv::ImageView", nullptr},
        {"Label1", "GroupBox1", "QLabel", "Label1"},
        {"edtTitle", "GroupBox1", "QLineEdit", nullptr},
        {"Label2", "GroupBox1", "QLabel", "Label2"},
        {"edtAuthor", "GroupBox1", "QLineEdit", nullptr},
        {"Label3", "GroupBox1", "QLabel", "Label3"},
        {"Edit3", "GroupBox1", "QLineEdit", "https://example.org/quirevale"},
        {"edtPathFont", "GroupBox1", "QLineEdit", nullptr},
        {"btnSaveFontPath", "GroupBox1", "QPushButton", "btnSaveFontPath"},
        {"btnLoadFontPath", "GroupBox1", "QPushButton", "btnLoadFontPath"},
        {"edtPathCSS", "GroupBox1", "QLineEdit", nullptr},
        {"edtPicPath", "GroupBox1", "QLineEdit", nullptr},
        {"lblOutputDir", "frmMain", "QLabel", nullptr},
        {"btnFields", "frmMain", "QPushButton", "btnFields"},
        // The fields dialog, a child of the window made with it.
        {"dlgFields", "frmMain", "qv::FieldsDialog", nullptr},
        {"lblFieldTitle", "dlgFields", "QLabel", "Title"},
        {"edtFieldTitle", "dlgFields", "QLineEdit", nullptr},
        {"lblTitleSort", "dlgFields", "QLabel", "Title sort"},
        {"edtTitleSort", "dlgFields", "QLineEdit", nullptr},
        {"lblAuthors", "dlgFields", "QLabel", "Author(s)"},
        {"edtAuthors", "dlgFields", "QLineEdit", nullptr},
        {"lblAuthorSort", "dlgFields", "QLabel", "Author sort"},
        {"edtAuthorSort", "dlgFields", "QLineEdit", nullptr},
        {"lblSeries", "dlgFields", "QLabel", "Series"},
        {"edtSeries", "dlgFields", "QLineEdit", nullptr},
        {"lblSeriesIndex", "dlgFields", "QLabel", "Series index"},
        {"edtSeriesIndex", "dlgFields", "QLineEdit", nullptr},
        {"lblLanguage", "dlgFields", "QLabel", "Language"},
        {"edtLanguage", "dlgFields", "QLineEdit", nullptr},
        {"lblPublisher", "dlgFields", "QLabel", "Publisher"},
        {"edtPublisher", "dlgFields", "QLineEdit", nullptr},
        {"lblDate", "dlgFields", "QLabel", "Date"},
        {"edtDate", "dlgFields", "QLineEdit", nullptr},
        {"lblComments", "dlgFields", "QLabel", "Comments"},
        {"edtComments", "dlgFields", "QPlainTextEdit", nullptr},
        {"lblTags", "dlgFields", "QLabel", "Tags"},
        {"edtTags", "dlgFields", "QLineEdit", nullptr},
        {"lblIdentifiers", "dlgFields", "QLabel", "Identifiers"},
        {"edtIdentifiers", "dlgFields", "QLineEdit", nullptr},
        {"btnFieldsOk", "dlgFields", "QPushButton", "OK"},
        {"btnFieldsCancel", "dlgFields", "QPushButton", "Cancel"},
    };
    QStringList expected;
    for (const Control& c : form) {
        // Name and parent go into one string, such as "edt1 in pnl1", so the list comparison below
        // catches a control moved to another parent as well as a missing one.
        expected << QString("%1 in %2").arg(c.name, c.parent);
        QWidget* control = w.findChild<QWidget*>(c.name);
        // Stops the test with the control's name before the null pointer would be used below.
        QVERIFY2(control, c.name);
        QCOMPARE(control->metaObject()->className(), c.className);
        if (c.text)
            QCOMPARE(TextOf(control), QString::fromUtf8(c.text));
    }
    // Now the other direction: collects what the form really has, so a named control without a row
    // in the table fails the test too. A name used twice also shows up, as it is listed twice.
    QStringList named;
    for (QWidget* child : w.findChildren<QWidget*>()) {
        // findChildren also returns the inner parts of Qt's own widgets. These have no name or one
        // that starts with "qt_", such as the viewport of a scroll area, and are no part of the
        // design.
        if (!child->objectName().isEmpty() && !child->objectName().startsWith("qt_"))
            named << QString("%1 in %2")
                         .arg(child->objectName(), child->parentWidget()->objectName());
    }
    // The table and the widget tree list the controls in different orders, so both are sorted
    // before they are compared.
    expected.sort();
    named.sort();
    QCOMPARE(named, expected);
    // isVisible is false for every child of a window that is not shown. The check of btnOpenEpub
    // after this one proves that the window is shown, so btnUpdate must be hidden itself.
    QVERIFY(!h.Button("btnUpdate")->isVisible());
    QVERIFY(h.Button("btnOpenEpub")->isVisible());
    QVERIFY(!h.Check("chkBuildClear")->isChecked());
    QVERIFY(w.findChild<QComboBox*>("ComboBox1")->isEditable());
    for (const QString& name : kAlwaysEnabled)
        QVERIFY2(w.findChild<QWidget*>(name)->isEnabled(), qPrintable(name));
}

// Tab moves as the controls are seen: the fields button left of the list, the list, the user panel
// top to bottom, the language box, the book's fields top to bottom (a button after the box on its
// left), the command column on the right top to bottom, the hidden update button last.
void TestWindowStart::tabOrderFollowsTheDesign() {
    WindowHarness h;
    const QStringList expected = {
        "btnFields",       "ListView1",       "chkOne",         "edt1",          "edt2",
        "ComboBox1",       "ImgView321",      "edtTitle",       "edtAuthor",     "Edit3",
        "edtPathFont",     "btnSaveFontPath", "btnLoadFontPath", "edtPathCSS",    "edtPicPath",
        "btnOpenDirOutPut", "btnOpenEpub",    "btnClearTmp",    "btnClearOutput", "chkBuildClear",
        "btnCreateEpub",   "btnUpdate"};
    // The focus chain is a ring without a first element, so the walk starts at the control that
    // stands first in the expected list and ends when it comes round to it again.
    QWidget* start = h.Button("btnFields");
    QStringList chain;
    QWidget* at = start;
    // The test stands at the end of the loop because the walk begins on the very widget that ends
    // it.
    do {
        // The chain also runs through widgets that are no tab stops of the design, such as labels,
        // so only expected names are kept. Hidden widgets stay in the chain, which is why
        // btnUpdate can be checked here.
        if (expected.contains(at->objectName()))
            chain << at->objectName();
        at = at->nextInFocusChain();
    } while (at != start);
    QCOMPARE(chain, expected);
}

void TestWindowStart::listHasTwoColumnsAndSelectsWholeRows() {
    WindowHarness h;
    QTreeWidget* list = h.List();
    QCOMPARE(list->columnCount(), 2);
    QCOMPARE(list->headerItem()->text(0), QString("FileName"));
    QCOMPARE(list->headerItem()->text(1), QString("Path"));
    QCOMPARE(list->header()->sectionSize(0), 140);
    // The first column keeps its fixed width, and the path column takes up the rest of the list.
    QVERIFY(list->header()->stretchLastSection());
    QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(list->topLevelItemCount(), 0);
}

// With the program's files unchanged, the boxes already show the template's values although they
// are disabled.
void TestWindowStart::startShowsTheTemplateLocked() {
    WindowHarness h;
    CheckLockedWithPaths(h);
    QCOMPARE(h.Edit("edtTitle")->text(), QString("Untitled Book"));
    QCOMPARE(h.Edit("edtAuthor")->text(), QString("Unknown Author"));
    QCOMPARE(h.Edit("edtPicPath")->text(), QString());
    // The font path is shown as the template has it, while the stylesheet below is shown with its
    // full path.
    QCOMPARE(h.Edit("edtPathFont")->text(), QString("res:///media/fonts/FZLTXIHK.ttf"));
    QCOMPARE(h.Edit("edtPathCSS")->text(), h.AppDir() + "default.css");
    CheckBoxesShowBook(h);
    // The template has no cover, as the empty edtPicPath shows, so the preview falls back to the
    // no-cover picture.
    QCOMPARE(h.Preview(), qv::test::Decode(qv::test::FileBytes(h.AppDir() + "images/noCover.jpg")));
    QV_EXPECT_NO_MESSAGES(h);
    // The start creates none of the program's folders.
    QVERIFY(!qv::test::Exists(h.AppDir() + "tmp"));
    QVERIFY(!qv::test::Exists(h.AppDir() + "output"));
}

void TestWindowStart::templateWithCoverShowsIt() {
    // A picture made for this test, so the preview cannot match it by showing the no-cover picture
    // instead.
    const std::string cover = qv::test::PngBytes(30, 40, Qt::blue);
    WindowHarness h([&](qv::test::TempDir& dir) {
        // The cover is found in two steps: the meta element's content "c" names a manifest item,
        // and that item's href "pics/c.png" is taken relative to the program folder. The box
        // therefore shows the full path.
        dir.Write("default.opf",
                  "<?xml version=\"1.0\"?>\n<package xmlns=\"http://www.idpf.org/2007/opf\" "
                  "version=\"2.0\"><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                  "<dc:title>T</dc:title><meta name=\"cover\" content=\"c\"/></metadata>"
                  "<manifest><item id=\"c\" href=\"pics/c.png\" media-type=\"image/png\"/>"
                  "</manifest></package>\n");
        dir.Write("pics/c.png", cover);
    });
    QCOMPARE(h.Edit("edtPicPath")->text(), h.AppDir() + "pics/c.png");
    QCOMPARE(h.Preview(), qv::test::Decode(cover));
    QV_EXPECT_NO_MESSAGES(h);
    // A template with a cover is still no open book, so the window stays locked.
    CheckLockedWithPaths(h);
}

// Each row spoils one program file and gives the single message that the start must then show.
void TestWindowStart::failedStartLeavesTheWindowSafe_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");  // empty: the file is removed
    QTest::addColumn<QString>("message");   // %1 stands for the program folder
    QTest::newRow("no stylesheet")
        << "default.css" << QByteArray()
        << "Cannot open file \"%1default.css\". No such file or directory.";
    QTest::newRow("no package document")
        << "default.opf" << QByteArray()
        << "Cannot open file \"%1default.opf\". No such file or directory.";
    QTest::newRow("no preview picture")
        << "images/noCover.jpg" << QByteArray()
        << "Cannot open file \"%1images/noCover.jpg\". No such file or directory.";
    // The file exists but cannot be decoded. The message ends in a parenthesis and so gets no full
    // stop, in line with the rows of errorTextGetsFullStop_data.
    QTest::newRow("unreadable preview picture")
        << "images/noCover.jpg" << QByteArray("not a picture")
        << "Unknown picture file extension (.jpg)";
}

void TestWindowStart::failedStartLeavesTheWindowSafe() {
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    // The file is removed or overwritten before the window is made, so the start itself meets the
    // fault.
    WindowHarness h([&](qv::test::TempDir& dir) {
        if (bytes.isEmpty())
            std::filesystem::remove(dir.Path(file.toStdString()));
        else
            dir.Write(file.toStdString(), bytes.toStdString());
    });
    const auto shown = h.TakeMessages();
    QCOMPARE(shown.size(), size_t(1));
    QCOMPARE(shown[0].Icon, QMessageBox::Critical);
    // With the program folder put in for %1, the first row expects the full path of default.css
    // inside the quotes.
    QCOMPARE(shown[0].Text, QString(message).replace("%1", h.AppDir()));
    CheckLockedWithPaths(h);
    // Whatever part of the template was loaded before the failure, the boxes and Book must agree
    // on it.
    CheckBoxesShowBook(h);
    // No picture is shown after any of these failures, even where the picture file itself is
    // intact, as in the rows without a stylesheet or package document.
    QVERIFY(h.Preview().isNull());
    // Dropping files on the window must still be possible after a failed start.
    QVERIFY(h.Window().acceptDrops());
}

// A template whose cover item names a missing picture has no cover: the start shows the
// program's no-cover picture and no message.
void TestWindowStart::missingTemplateCoverIsNoCover() {
    // The template is that of templateWithCoverShowsIt except for the item's href, and no gone.jpg
    // is written.
    WindowHarness h([](qv::test::TempDir& dir) {
        dir.Write("default.opf",
                  "<?xml version=\"1.0\"?>\n<package xmlns=\"http://www.idpf.org/2007/opf\" "
                  "version=\"2.0\"><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                  "<dc:title>T</dc:title><meta name=\"cover\" content=\"c\"/></metadata>"
                  "<manifest><item id=\"c\" href=\"gone.jpg\" media-type=\"image/jpeg\"/>"
                  "</manifest></package>\n");
    });
    QV_EXPECT_NO_MESSAGES(h);
    // The title proves that this template was really loaded, so the empty cover path comes from
    // the missing picture.
    QCOMPARE(h.Edit("edtTitle")->text(), QString("T"));
    QCOMPARE(h.Edit("edtPicPath")->text(), QString());
    QCOMPARE(h.Preview(), qv::test::Decode(qv::test::FileBytes(h.AppDir() + "images/noCover.jpg")));
}

// The rows fix which endings count as closed: full stop, exclamation mark, closing parenthesis and
// quote stay as they are, while a letter, digit or slash gets a full stop.
void TestWindowStart::errorTextGetsFullStop_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "No such file"
                            << "No such file.";
    QTest::newRow("full stop") << "Done."
                               << "Done.";
    QTest::newRow("exclamation mark") << "Stop!"
                                      << "Stop!";
    QTest::newRow("closing parenthesis") << "(.png)"
                                         << "(.png)";
    QTest::newRow("closing quote") << "file \"a\""
                                   << "file \"a\"";
    QTest::newRow("slash") << "tmp/"
                           << "tmp/.";
    QTest::newRow("digit") << "bounds (0"
                           << "bounds (0.";
    // Only the ASCII exclamation mark closes a text. The wide one is a different character, so a
    // full stop follows it.
    QTest::newRow("wide exclamation mark")
        << QString::fromUtf8("完毕！") << QString::fromUtf8("完毕！.");
    // QString holds such a character as two code units, a surrogate pair. The full stop must come
    // after both and leave the pair whole.
    QTest::newRow("character beyond the BMP")
        << QString::fromUtf8("x \xF0\x9F\x98\x80") << QString::fromUtf8("x \xF0\x9F\x98\x80.");
    // An empty text has no last character to look at and stays empty instead of becoming a lone
    // full stop.
    QTest::newRow("empty") << ""
                           << "";
}

// ErrorBoxText is called directly with each row's text, so this test needs no window.
void TestWindowStart::errorTextGetsFullStop() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(qv::ErrorBoxText(text), shown);
}

// Supplies main with a QApplication and runs the slots. The moc file is included after it because
// a Q_OBJECT class declared in a .cpp file needs its generated code in the same source file.
QTEST_MAIN(TestWindowStart)
#include "tst_window_start.moc"
