// What the window takes from the user: the start counter holds digits only, pictures of any
// sensible size become covers and preview, and a refused value is reported once, for the action
// that caused it.
#include <QBuffer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <stdexcept>

#include "gui/support_window.h"

using qv::test::WindowHarness;

namespace {

// A window whose list holds one book, opened.
struct OpenBook {
    WindowHarness h;
    OpenBook() {
        const std::string path = h.Dir().Path("book.epub");
        qv::test::MakeEpub(path, qv::test::OpsBook("Title", "Author"));
        h.ClickEntry(h.AddBook(path));
    }
    // Types text into the box and leaves it for the list, as a user's click elsewhere does.
    void TypeAndLeave(const char* box, const QString& text) {
        QLineEdit* edit = h.Edit(box);
        QTest::mouseClick(edit, Qt::LeftButton);
        h.Type(edit, text);
        QTest::keyClick(edit, Qt::Key_Tab);
    }
    QString WorkFile(const char* name) {
        return QString::fromStdString(qv::test::FileBytes(h.Dir().Path(name)));
    }
};

std::string PngOfDepth(int width, int height, QImage::Format format) {
    QImage image(width, height, format);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        throw std::runtime_error("cannot encode the picture");
    return bytes.toStdString();
}

}  // namespace

class TestWindowInput : public QObject {
    Q_OBJECT
  private slots:
    void startCounterTakesDigitsOnly_data();
    void startCounterTakesDigitsOnly();
    void largePictureBecomesTheCover_data();
    void largePictureBecomesTheCover();
    void blankPreviewShowsNoText();
    void refusedFontPathIsReportedOnce();
};

void TestWindowInput::startCounterTakesDigitsOnly_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("stored");  // the counter config.ini holds after the exit
    QTest::newRow("digits and letters") << "12ab"
                                        << "12"
                                        << "12";
    QTest::newRow("letters only") << "abc"
                                  << ""
                                  << "1";
    QTest::newRow("sign and space") << "-5 7"
                                    << "57"
                                    << "57";
    QTest::newRow("beyond the largest count") << "99999999999"
                                              << "999999999"
                                              << "999999999";
    QTest::newRow("nothing") << ""
                             << ""
                             << "1";
}

// Whatever is typed into the start counter, the box holds digits only and the settings are
// written at the exit without an error; an empty box counts this start.
void TestWindowInput::startCounterTakesDigitsOnly() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QString, stored);
    WindowHarness h;
    QLineEdit* counter = h.Edit("edt2");
    QCOMPARE(counter->text(), QString("1"));
    QTest::mouseClick(counter, Qt::LeftButton);
    counter->selectAll();
    QTest::keyClick(counter, Qt::Key_Delete);
    QTest::keyClicks(counter, typed);
    QCOMPARE(counter->text(), shown);
    h.Close();
    QV_EXPECT_NO_MESSAGES(h);
    const std::string line = "已运行时间=" + stored.toStdString() + "\n";
    QVERIFY2(h.Config().find(line) != std::string::npos, h.Config().c_str());
}

void TestWindowInput::largePictureBecomesTheCover_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("format");
    QTest::newRow("40 megapixels, 8 bits a channel") << 8000 << 5000 << int(QImage::Format_RGB32);
    QTest::newRow("36 megapixels, 16 bits a channel") << 6000 << 6000 << int(QImage::Format_RGBA64);
}

// A picture above Qt's own allocation limit but within the covers' 100 megapixels becomes the
// cover and previews, without any message; the preview frame never shows its own name.
void TestWindowInput::largePictureBecomesTheCover() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, format);
    OpenBook b;
    const std::string picture = b.h.Dir().Write(
        "photo.png", PngOfDepth(width, height, static_cast<QImage::Format>(format)));
    b.h.Drop({QString::fromStdString(picture)});
    QV_EXPECT_NO_MESSAGES(b.h);
    QVERIFY(!b.h.Edit("edtPicPath")->text().isEmpty());
    QCOMPARE(b.h.Preview().size(), QSize(width, height));
}

// A cover that cannot be previewed leaves the preview blank, one colour over its whole place:
// the frame's own name never shows through.
void TestWindowInput::blankPreviewShowsNoText() {
    WindowHarness h;
    const std::string path = h.Dir().Path("tiff.epub");
    qv::test::MakeEpub(
        path, qv::test::OpsBook("Tiff", "T", "c.jpg", qv::test::TiffBytes().toStdString()));
    h.ClickEntry(h.AddBook(path));
    h.TakeMessages();  // the refusal of the picture's kind
    QVERIFY(h.Preview().isNull());
    QWidget* frame = h.Window().findChild<QWidget*>("Panel1");
    QWidget* view = h.Window().findChild<QWidget*>("ImgView321");
    const QImage shown = frame->grab().toImage();
    const QRect place = view->geometry();
    const QRgb colour = shown.pixel(place.topLeft());
    for (int y = place.top(); y <= place.bottom(); ++y) {
        for (int x = place.left(); x <= place.right(); ++x) {
            if (shown.pixel(x, y) != colour)
                QFAIL(qPrintable(
                    QString("the blank preview shows something at %1,%2").arg(x).arg(y)));
        }
    }
}

// A font path the stylesheet cannot hold is reported once: the box shows the book's font path
// again, later title edits and a cover drop go through without the refusal coming back.
void TestWindowInput::refusedFontPathIsReportedOnce() {
    OpenBook b;
    const QString before = b.h.Edit("edtPathFont")->text();
    b.TypeAndLeave("edtPathFont", "fonts/a)b.ttf");
    QCOMPARE(b.h.TakeMessages().size(), std::size_t(1));
    QCOMPARE(b.h.Edit("edtPathFont")->text(), before);

    b.TypeAndLeave("edtTitle", "New Title");
    QV_EXPECT_NO_MESSAGES(b.h);
    b.TypeAndLeave("edtAuthor", "New Author");
    QV_EXPECT_NO_MESSAGES(b.h);
    const QString opf = b.WorkFile("tmp/book/OPS/content.opf");
    QVERIFY(opf.contains("New Title") && opf.contains("New Author"));

    const std::string cover = b.h.Dir().Write("cover.jpg", qv::test::JpegBytes(30, 40, Qt::blue));
    b.h.Drop({QString::fromStdString(cover)});
    QV_EXPECT_NO_MESSAGES(b.h);
    QVERIFY(!b.h.Edit("edtPicPath")->text().isEmpty());
    QCOMPARE(b.h.Preview().size(), QSize(30, 40));
}

QTEST_MAIN(TestWindowInput)
#include "tst_window_input.moc"
