// Fonts in the window: the bottom label counts the open book's fonts, and a font dropped on the
// window goes into the open book, cut to its text, as an edit that the next build takes.
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>

#include "book/BookSession.h"
#include "gui/support_window.h"
#include "platform/fs/FileIo.h"

using qv::test::WindowHarness;
namespace fs = std::filesystem;

namespace {

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

QLabel* Status(WindowHarness& h) {
    return h.Window().findChild<QLabel*>("lblOutputDir");
}

std::string MakeBook(WindowHarness& h, const std::string& name) {
    fs::create_directories(h.Dir().Path("books"));
    const std::string path = h.Dir().Path("books/" + name);
    qv::test::MakeEpub(path, qv::test::OpsBook("Title", "Author"));
    return path;
}

}  // namespace

class TestWindowFonts : public QObject {
    Q_OBJECT
  private slots:
    void droppedFontGoesIntoTheBookAndIsCounted();
    void secondFontOfADropIsNotUsed();
};

// The label counts the fonts when a book opens; a dropped font is embedded, said in the label,
// marks the book as holding unbuilt edits, and the built book carries it cut to the text.
void TestWindowFonts::droppedFontGoesIntoTheBookAndIsCounted() {
    if (!fs::exists(kDejaVu))
        QSKIP("the Debian DejaVu fonts are not installed");
    WindowHarness h;
    const int row = h.AddBook(MakeBook(h, "plain.epub"));
    h.ClickEntry(row);
    QV_EXPECT_NO_MESSAGES(h);
    QVERIFY2(Status(h)->text().contains("no fonts in the book"), qPrintable(Status(h)->text()));

    h.Drop({QString(kDejaVu)});
    QV_EXPECT_NO_MESSAGES(h);
    const QString said = Status(h)->text();
    QVERIFY2(said.contains("font DejaVuSans.ttf embedded as OPS/fonts/DejaVuSans.ttf (DejaVu Sans"),
             qPrintable(said));
    QVERIFY2(said.contains("1 font in the book"), qPrintable(said));
    QVERIFY(!said.contains("whole"));
    QVERIFY(h.Window().HasUnbuiltEdits(h.List()->topLevelItem(row)));

    h.Click(h.Button("btnCreateEpub"));
    QV_EXPECT_NO_MESSAGES(h);
    QVERIFY(!h.Window().HasUnbuiltEdits(h.List()->topLevelItem(row)));
    qv::BookSession built;
    built.Open((h.AppDir() + "output/plain.epub").toStdString(), h.Dir().Path("check/plain/"));
    const auto fonts = built.Fonts();
    QCOMPARE(fonts.size(), size_t(1));
    QCOMPARE(QString::fromStdString(fonts[0].Entry), QString("OPS/fonts/DejaVuSans.ttf"));
    QCOMPARE(QString::fromStdString(fonts[0].Family), QString("DejaVu Sans"));
    QVERIFY(fonts[0].Size < fs::file_size(kDejaVu) / 10);
    const std::string css = qv::ReadWholeFile(built.Files().CssPath);
    QVERIFY2(css.find("src: url(fonts/DejaVuSans.ttf)") != std::string::npos, css.c_str());

    // The built book opened in the window is counted with its font.
    const std::string counted = h.Dir().Path("books/counted.epub");
    fs::copy_file((h.AppDir() + "output/plain.epub").toStdString(), counted);
    h.ClickEntry(h.AddBook(counted));
    QV_EXPECT_NO_MESSAGES(h);
    QVERIFY2(Status(h)->text().contains("1 font in the book"), qPrintable(Status(h)->text()));
}

// One font is taken from a drop; another is named as not used, and so is a font file that is
// no font, which leaves the book as it was.
void TestWindowFonts::secondFontOfADropIsNotUsed() {
    if (!fs::exists(kDejaVu))
        QSKIP("the Debian DejaVu fonts are not installed");
    WindowHarness h;
    const int row = h.AddBook(MakeBook(h, "two.epub"));
    h.ClickEntry(row);
    QV_EXPECT_NO_MESSAGES(h);
    const QString fake = QString::fromStdString(h.Dir().Write("drop/fake.otf", "not a font"));
    h.Drop({fake});
    const auto refused = h.TakeMessages();
    QCOMPARE(refused.size(), size_t(1));
    QVERIFY2(refused[0].Text.contains("is not a font"), qPrintable(refused[0].Text));
    QVERIFY(!h.Window().HasUnbuiltEdits(h.List()->topLevelItem(row)));

    h.Drop({QString(kDejaVu), fake});
    const auto shown = h.TakeMessages();
    QCOMPARE(shown.size(), size_t(1));
    QVERIFY2(shown[0].Text.contains("fake.otf"), qPrintable(shown[0].Text));
    QVERIFY2(Status(h)->text().contains("embedded as OPS/fonts/DejaVuSans.ttf"),
             qPrintable(Status(h)->text()));
}

QTEST_MAIN(TestWindowFonts)
#include "tst_window_fonts.moc"
