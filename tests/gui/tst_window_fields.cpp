// The fields dialog: every field of the open book, written through the book session on OK as
// one edit not yet built, nothing on Cancel or for a value the book cannot take.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "book/PackageDocument.h"
#include "gui/support_window.h"

using qv::BookField;
using qv::BookFieldValues;
using qv::test::FileBytes;
using qv::test::WindowHarness;

namespace {

// The book's package document, read from the built book with the system's unzip.
BookFieldValues BuiltFields(WindowHarness& h, const QString& archive, const QString& opfEntry) {
    QString opf;
    if (qv::test::RunProgram("unzip", {"-p", archive, opfEntry}, &opf) != 0)
        return {};
    const std::string path = h.Dir().Write("built.opf", opf.toStdString());
    return qv::PackageDocument(path).GetFields();
}

QDialog* FieldsDialog(WindowHarness& h) {
    return h.Window().findChild<QDialog*>(QStringLiteral("dlgFields"));
}

// What a user types into the dialog's boxes, field by field.
const std::pair<const char*, const char*> kTyped[] = {
    {"edtFieldTitle", "New, Title"},
    {"edtAuthors", "Ann One & Cy Two"},
    {"edtAuthorSort", "One, Ann & Two, Cy"},
    {"edtSeries", "Saga"},
    {"edtSeriesIndex", "2.5"},
    {"edtLanguage", "zh-Hant"},
    {"edtPublisher", "P & Q"},
    {"edtDate", "2024-05-01"},
    {"edtTags", "x, y z"},
    {"edtIdentifiers", "isbn:9780306406157"},
};

const BookFieldValues kWritten = {
    {BookField::Title, "New, Title"},
    {BookField::Authors, "Ann One & Cy Two"},
    {BookField::AuthorSort, "One, Ann & Two, Cy"},
    {BookField::Series, "Saga"},
    {BookField::SeriesIndex, "2.5"},
    {BookField::Language, "zh-Hant"},
    {BookField::Publisher, "P & Q"},
    {BookField::Date, "2024-05-01"},
    {BookField::Comments, "Line one\r\nLine two"},
    {BookField::Tags, "x, y z"},
};

void TypeFields(WindowHarness& h) {
    for (const auto& [box, text] : kTyped)
        h.Edit(box)->setText(QString::fromUtf8(text));
    h.Window()
        .findChild<QPlainTextEdit*>(QStringLiteral("edtComments"))
        ->setPlainText(QStringLiteral("Line one\nLine two"));
}

}  // namespace

class TestWindowFields : public QObject {
    Q_OBJECT
  private slots:
    void onlyWithAnOpenBook();
    void okWritesEveryFieldChangedAsOneUnbuiltEdit_data();
    void okWritesEveryFieldChangedAsOneUnbuiltEdit();
    void cancelOrNothingChangedWritesNothing_data();
    void cancelOrNothingChangedWritesNothing();
    void aValueTheBookCannotTakeKeepsTheDialogOpen();
    void captionsComeFromTheLanguageFiles();
};

// The button and Ctrl+I open the dialog only while a book is open.
void TestWindowFields::onlyWithAnOpenBook() {
    WindowHarness h;
    QVERIFY(!h.Button("btnFields")->isEnabled());
    QTest::keyClick(h.Edit("edt1"), Qt::Key_I, Qt::ControlModifier);
    QVERIFY(!FieldsDialog(h)->isVisible());

    const std::string path = h.Dir().Path("book.epub");
    qv::test::MakeEpub(path, qv::test::OpsBook("Title", "Author"));
    h.ClickEntry(h.AddBook(path));
    QVERIFY(h.Button("btnFields")->isEnabled());
    QTest::keyClick(h.Edit("edt1"), Qt::Key_I, Qt::ControlModifier);
    QVERIFY(FieldsDialog(h)->isVisible());
    QCOMPARE(h.Edit("edtFieldTitle")->text(), QStringLiteral("Title"));
    QCOMPARE(h.Edit("edtAuthors")->text(), QStringLiteral("Author"));
    QV_EXPECT_NO_MESSAGES(h);
}

void TestWindowFields::okWritesEveryFieldChangedAsOneUnbuiltEdit_data() {
    QTest::addColumn<bool>("epub3");
    QTest::newRow("EPUB 2") << false;
    QTest::newRow("EPUB 3") << true;
}

// The dialog starts from what the window shows (a title typed and not yet written included);
// OK writes every field changed into the open book, marks it as holding unbuilt edits, and the
// title and author boxes show what the dialog wrote; the built book holds every field.
void TestWindowFields::okWritesEveryFieldChangedAsOneUnbuiltEdit() {
    QFETCH(bool, epub3);
    WindowHarness h;
    const std::string path = h.Dir().Path("book.epub");
    if (epub3)
        qv::test::MakePandocEpub(path, "Title", "Author", "res:///f.ttf");
    else
        qv::test::MakeEpub(path, qv::test::OpsBook("Title", "Author"));
    h.ClickEntry(h.AddBook(path));
    QTreeWidgetItem* entry = h.List()->topLevelItem(0);
    h.Edit("edtTitle")->setText(QStringLiteral("Typed"));
    h.Click(h.Button("btnFields"));
    QV_EXPECT_NO_MESSAGES(h);
    QCOMPARE(h.Edit("edtFieldTitle")->text(), QStringLiteral("Typed"));
    const std::string uniqueId = h.Window().Book().GetField(BookField::Identifiers);
    QVERIFY(uniqueId.starts_with("uuid:"));

    TypeFields(h);
    h.Click(h.Button("btnFieldsOk"));
    QV_EXPECT_NO_MESSAGES(h);
    QVERIFY(!FieldsDialog(h)->isVisible());
    BookFieldValues expected = kWritten;
    // The book's unique identifier keeps its text beside the new scheme.
    expected[BookField::Identifiers] = uniqueId + ", isbn:9780306406157";
    for (const auto& [field, value] : expected) {
        QCOMPARE(QString::fromStdString(h.Window().Book().GetField(field)),
                 QString::fromStdString(value));
    }
    QVERIFY(h.Window().HasUnbuiltEdits(entry));
    QCOMPARE(h.Edit("edtTitle")->text(), QStringLiteral("New, Title"));
    QCOMPARE(h.Edit("edtAuthor")->text(), QStringLiteral("Ann One & Cy Two"));
    const BookFieldValues inDocument =
        qv::PackageDocument(h.Window().OpfPath().toStdString()).GetFields();

    h.Click(h.Button("btnCreateEpub"));
    QV_EXPECT_NO_MESSAGES(h);
    const QString built = h.AppDir() + QStringLiteral("output/book.epub");
    const BookFieldValues fields = BuiltFields(
        h, built, epub3 ? QStringLiteral("EPUB/content.opf") : QStringLiteral("OPS/content.opf"));
    QVERIFY(!fields.empty());
    QVERIFY(fields == inDocument);
    for (const auto& [field, value] : expected)
        QCOMPARE(QString::fromStdString(fields.at(field)), QString::fromStdString(value));
}

void TestWindowFields::cancelOrNothingChangedWritesNothing_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("typed");
    QTest::newRow("Cancel after typing") << "btnFieldsCancel" << true;
    QTest::newRow("OK without a change") << "btnFieldsOk" << false;
}

// Cancel leaves the book as it was, whatever was typed; OK with nothing changed writes nothing.
void TestWindowFields::cancelOrNothingChangedWritesNothing() {
    QFETCH(QString, button);
    QFETCH(bool, typed);
    WindowHarness h;
    const std::string path = h.Dir().Path("book.epub");
    qv::test::MakeEpub(path, qv::test::OpsBook("Title", "Author"));
    h.ClickEntry(h.AddBook(path));
    const std::string before = FileBytes(h.Window().OpfPath());
    const qv::BookInfo book = h.Window().Book();
    h.Click(h.Button("btnFields"));
    if (typed)
        TypeFields(h);
    h.Click(h.Button(button.toLatin1().constData()));
    QV_EXPECT_NO_MESSAGES(h);
    QVERIFY(!FieldsDialog(h)->isVisible());
    QCOMPARE(FileBytes(h.Window().OpfPath()), before);
    QVERIFY(h.Window().Book() == book);
    QVERIFY(!h.Window().HasUnbuiltEdits(h.List()->topLevelItem(0)));
    QCOMPARE(h.Edit("edtTitle")->text(), QStringLiteral("Title"));
    // Opened again, the dialog shows the book, not what was typed before.
    h.Click(h.Button("btnFields"));
    QCOMPARE(h.Edit("edtSeries")->text(), QString());
}

// A value the book cannot take is reported; the dialog stays open with what was typed, its box
// holding the focus, and nothing is written, the other fields changed included.
void TestWindowFields::aValueTheBookCannotTakeKeepsTheDialogOpen() {
    WindowHarness h;
    const std::string path = h.Dir().Path("book.epub");
    qv::test::MakeEpub(path, qv::test::OpsBook("Title", "Author"));
    h.ClickEntry(h.AddBook(path));
    const std::string before = FileBytes(h.Window().OpfPath());
    h.Click(h.Button("btnFields"));
    TypeFields(h);
    h.Edit("edtSeriesIndex")->setText(QStringLiteral("two"));
    h.Click(h.Button("btnFieldsOk"));
    const auto messages = h.TakeMessages();
    QCOMPARE(messages.size(), std::size_t(1));
    QCOMPARE(messages[0].Icon, QMessageBox::Critical);
    QCOMPARE(messages[0].Text,
             QStringLiteral("The series index \"two\" is no number such as 2 or 1.5."));
    QVERIFY(FieldsDialog(h)->isVisible());
    QCOMPARE(h.Edit("edtSeriesIndex")->text(), QStringLiteral("two"));
    QCOMPARE(FieldsDialog(h)->focusWidget(), static_cast<QWidget*>(h.Edit("edtSeriesIndex")));
    QCOMPARE(FileBytes(h.Window().OpfPath()), before);
    QVERIFY(!h.Window().HasUnbuiltEdits(h.List()->topLevelItem(0)));

    h.Edit("edtSeriesIndex")->setText(QStringLiteral("2.5"));
    h.Click(h.Button("btnFieldsOk"));
    QV_EXPECT_NO_MESSAGES(h);
    QVERIFY(!FieldsDialog(h)->isVisible());
    QCOMPARE(QString::fromStdString(h.Window().Book().GetField(BookField::SeriesIndex)),
             QStringLiteral("2.5"));
}

// The button, the labels and the dialog's buttons take their texts from the language files.
void TestWindowFields::captionsComeFromTheLanguageFiles() {
    for (const auto& [settings, fields, seriesIndex, ok] :
         {std::tuple{"[setting]\ndefaultlanguage=Chinese_GB.ini\n", "全部字段...", "丛书编号",
                     "确定"},
          std::tuple{"[setting]\ndefaultlanguage=English.ini\n", "Fields...", "Series index",
                     "OK"}}) {
        WindowHarness h([settings = std::string(settings)](qv::test::TempDir& dir) {
            qv::test::CopyLanguages(dir);
            if (!settings.empty())
                dir.Write("config.ini", settings);
        });
        QCOMPARE(h.Button("btnFields")->text(), QString::fromUtf8(fields));
        QVERIFY(!h.Button("btnFields")->toolTip().isEmpty());
        QCOMPARE(h.Window().findChild<QLabel*>(QStringLiteral("lblSeriesIndex"))->text(),
                 QString::fromUtf8(seriesIndex));
        QCOMPARE(h.Button("btnFieldsOk")->text(), QString::fromUtf8(ok));
    }
}

QTEST_MAIN(TestWindowFields)
#include "tst_window_fields.moc"
