// The cover preview: a picture chosen in a file dialog or pasted from the clipboard becomes the
// open book's cover as a dropped one does, and the preview shows it with its proportions kept,
// smoothly scaled, its pixel size in the tooltip.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <functional>

#include "gui/ImageView.h"
#include "gui/support_window.h"

using qv::test::FileBytes;
using qv::test::WindowHarness;
namespace fs = std::filesystem;

namespace {

// A window whose file dialog for covers returns what the test sets, with an EPUB 2 book opened
// (a red 20 x 30 JPEG cover at "OPS/images/c.jpg").
struct OpenBook {
    QString chosenCover;
    int coverDialogs = 0;
    WindowHarness h{std::function<void(qv::test::TempDir&)>{},
                    [this](qv::WindowServices& services) {
                        services.ChooseCover = [this](QWidget*) {
                            ++coverDialogs;
                            return chosenCover;
                        };
                    }};

    OpenBook() {
        fs::create_directories(h.Dir().Path("books"));
        const std::string path = h.Dir().Path("books/book.epub");
        qv::test::MakeEpub(path, qv::test::OpsBook("Title", "Author", "c.jpg",
                                                   qv::test::JpegBytes(20, 30, Qt::red)));
        h.ClickEntry(h.AddBook(path));
    }

    qv::ImageView* View() { return h.Window().findChild<qv::ImageView*>("ImgView321"); }
    // The open book's cover picture, decoded from its work folder.
    QImage Cover() { return qv::test::Decode(FileBytes(h.Window().Book().GetCoverPath())); }
    // What the status label says of the last action, without the book's font count behind it.
    QString Status() {
        const QString text = h.Window().findChild<QLabel*>("lblOutputDir")->text();
        return text.left(text.indexOf(QStringLiteral("; ")));
    }
};

// A picture whose left half is colour and right half white, so that a scaled copy still shows
// which way it was turned.
QImage HalfPicture(int width, int height, Qt::GlobalColor colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width / 2; ++x)
            image.setPixelColor(x, y, colour);
    return image;
}

bool Near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
           std::abs(a.blue() - b.blue()) < 40;
}

}  // namespace

class TestWindowCover : public QObject {
    Q_OBJECT
  private slots:
    void pastedPictureBecomesTheCover_data();
    void pastedPictureBecomesTheCover();
    void pasteWithoutPictureSaysSoAndKeepsTheCover();
    void ctrlVInABoxPastesText();
    void chosenPictureBecomesTheCover();
    void coverCommandsWaitForABook();
    void previewKeepsTheProportions_data();
    void previewKeepsTheProportions();
    void previewScalesSmoothly();
    void tooltipGivesThePixelSize();
};

void TestWindowCover::pastedPictureBecomesTheCover_data() {
    QTest::addColumn<QString>("how");  // "image": picture data; "file": a copied file
    QTest::addColumn<bool>("byKey");   // Ctrl+V on the preview, else the context menu's command
    QTest::newRow("picture, Ctrl+V") << "image" << true;
    QTest::newRow("picture, menu") << "image" << false;
    QTest::newRow("copied file, Ctrl+V") << "file" << true;
    QTest::newRow("copied file, menu") << "file" << false;
}

void TestWindowCover::pastedPictureBecomesTheCover() {
    QFETCH(QString, how);
    QFETCH(bool, byKey);
    OpenBook b;
    const QImage picture = HalfPicture(120, 80, Qt::blue);
    if (how == "image") {
        QGuiApplication::clipboard()->setImage(picture);
    } else {
        const QString path = QString::fromStdString(b.h.Dir().Path("pics/copied.png"));
        fs::create_directories(b.h.Dir().Path("pics"));
        QVERIFY(picture.save(path, "PNG"));
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(path)});
        QGuiApplication::clipboard()->setMimeData(data);
    }
    if (byKey) {
        b.View()->setFocus();
        QVERIFY(b.View()->hasFocus());
        QTest::keyClick(b.View(), Qt::Key_V, Qt::ControlModifier);
    } else {
        b.View()->PasteAction()->trigger();
    }
    QV_EXPECT_NO_MESSAGES(b.h);
    const QImage cover = b.Cover();
    QCOMPARE(cover.size(), QSize(120, 80));
    QVERIFY(Near(cover.pixelColor(10, 40), Qt::blue));
    QVERIFY(Near(cover.pixelColor(110, 40), Qt::white));
    QCOMPARE(b.h.Preview().size(), QSize(120, 80));
    QCOMPARE(b.Status(), how == "image" ? QString("cover taken from the clipboard")
                                        : QString("cover taken from copied.png"));
    QVERIFY(b.h.Window().HasUnbuiltEdits(b.h.List()->topLevelItem(0)));
}

void TestWindowCover::pasteWithoutPictureSaysSoAndKeepsTheCover() {
    OpenBook b;
    QGuiApplication::clipboard()->setText("no picture here");
    b.View()->PasteAction()->trigger();
    const auto shown = b.h.TakeMessages();
    QCOMPARE(shown.size(), std::size_t(1));
    QCOMPARE(shown[0].Icon, QMessageBox::Warning);
    QVERIFY(shown[0].Text.startsWith("The clipboard holds no picture"));
    QCOMPARE(b.Cover().size(), QSize(20, 30));
}

// Ctrl+V in an edit box pastes text there and leaves the cover alone.
void TestWindowCover::ctrlVInABoxPastesText() {
    OpenBook b;
    QGuiApplication::clipboard()->setImage(HalfPicture(50, 50, Qt::green));
    QLineEdit* title = b.h.Edit("edtTitle");
    title->setFocus();
    QGuiApplication::clipboard()->setText(" More");
    title->end(false);
    QTest::keyClick(title, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(title->text(), QString("Title More"));
    QCOMPARE(b.Cover().size(), QSize(20, 30));
    QV_EXPECT_NO_MESSAGES(b.h);
}

// A double-click on the preview and the context menu's command ask for a picture; a picture
// chosen becomes the cover, a cancelled dialog changes nothing.
void TestWindowCover::chosenPictureBecomesTheCover() {
    OpenBook b;
    fs::create_directories(b.h.Dir().Path("pics"));
    b.chosenCover = QString::fromStdString(
        b.h.Dir().Write("pics/tall.png", qv::test::PngBytes(40, 90, Qt::green)));
    QTest::mouseDClick(b.View(), Qt::LeftButton);
    QCOMPARE(b.coverDialogs, 1);
    QV_EXPECT_NO_MESSAGES(b.h);
    QCOMPARE(b.Cover().size(), QSize(40, 90));
    QCOMPARE(b.Status(), QString("cover taken from tall.png"));

    b.chosenCover = QString::fromStdString(
        b.h.Dir().Write("pics/wide.jpg", qv::test::JpegBytes(70, 30, Qt::yellow)));
    b.View()->ChooseAction()->trigger();
    QCOMPARE(b.coverDialogs, 2);
    QCOMPARE(b.Cover().size(), QSize(70, 30));

    b.chosenCover.clear();
    b.View()->ChooseAction()->trigger();
    QCOMPARE(b.coverDialogs, 3);
    QCOMPARE(b.Cover().size(), QSize(70, 30));
    QV_EXPECT_NO_MESSAGES(b.h);
}

// Before a book is open the preview's commands are off and a double-click asks nothing.
void TestWindowCover::coverCommandsWaitForABook() {
    int dialogs = 0;
    WindowHarness h(std::function<void(qv::test::TempDir&)>{}, [&](qv::WindowServices& services) {
        services.ChooseCover = [&](QWidget*) {
            ++dialogs;
            return QString();
        };
    });
    auto* view = h.Window().findChild<qv::ImageView*>("ImgView321");
    QVERIFY(!view->ChooseAction()->isEnabled());
    QVERIFY(!view->PasteAction()->isEnabled());
    QTest::mouseDClick(view, Qt::LeftButton);
    QCOMPARE(dialogs, 0);
    QV_EXPECT_NO_MESSAGES(h);
}

void TestWindowCover::previewKeepsTheProportions_data() {
    QTest::addColumn<QSize>("picture");
    QTest::newRow("tall") << QSize(600, 1800);
    QTest::newRow("wide") << QSize(1800, 600);
    QTest::newRow("as the preview") << QSize(380, 500);
    QTest::newRow("small") << QSize(19, 25);
}

// The scaled picture fills the preview in one direction and keeps the picture's proportions in
// the other; it is painted centred.
void TestWindowCover::previewKeepsTheProportions() {
    QFETCH(QSize, picture);
    OpenBook b;
    b.chosenCover = QString::fromStdString(b.h.Dir().Write(
        "shape.jpg", qv::test::JpegBytes(picture.width(), picture.height(), Qt::blue)));
    b.View()->ChooseAction()->trigger();
    QV_EXPECT_NO_MESSAGES(b.h);
    const QSize view = b.View()->size();
    const QSizeF shown = b.View()->ScaledPixmap().deviceIndependentSize();
    QVERIFY(qAbs(shown.width() - view.width()) < 1 || qAbs(shown.height() - view.height()) < 1);
    QVERIFY(shown.width() <= view.width() && shown.height() <= view.height());
    const double ratio = double(picture.width()) / picture.height();
    QVERIFY2(qAbs(shown.width() / shown.height() - ratio) < 0.03 * ratio,
             qPrintable(QString("%1 x %2").arg(shown.width()).arg(shown.height())));

    // Centred: the band left beside or above the picture is the same on both sides.
    const QImage painted = b.View()->grab().toImage();
    const QColor background = b.View()->palette().color(QPalette::Window);
    const int middleX = view.width() / 2, middleY = view.height() / 2;
    QVERIFY(Near(painted.pixelColor(middleX, middleY), Qt::blue));
    if (shown.width() < view.width() - 4) {
        QCOMPARE(painted.pixelColor(1, middleY), background);
        QCOMPARE(painted.pixelColor(view.width() - 2, middleY), background);
    }
    if (shown.height() < view.height() - 4) {
        QCOMPARE(painted.pixelColor(middleX, 1), background);
        QCOMPARE(painted.pixelColor(middleX, view.height() - 2), background);
    }
}

// Thin black and white stripes scaled down blend into grey, as a smooth filter makes them; a
// nearest-pixel copy would keep only black and white.
void TestWindowCover::previewScalesSmoothly() {
    OpenBook b;
    QImage stripes(760, 1000, QImage::Format_RGB32);
    for (int x = 0; x < stripes.width(); ++x)
        for (int y = 0; y < stripes.height(); ++y)
            stripes.setPixelColor(x, y, x % 2 ? Qt::white : Qt::black);
    const QString path = QString::fromStdString(b.h.Dir().Path("stripes.png"));
    QVERIFY(stripes.save(path, "PNG"));
    b.chosenCover = path;
    b.View()->ChooseAction()->trigger();
    QV_EXPECT_NO_MESSAGES(b.h);
    const QImage scaled = b.View()->ScaledPixmap().toImage();
    const QColor middle = scaled.pixelColor(scaled.width() / 2, scaled.height() / 2);
    QVERIFY2(middle.red() > 60 && middle.red() < 195, qPrintable(middle.name()));
}

void TestWindowCover::tooltipGivesThePixelSize() {
    OpenBook b;
    QCOMPARE(b.View()->toolTip(), QString::fromUtf8("20 × 30"));
    b.chosenCover = QString::fromStdString(
        b.h.Dir().Write("big.jpg", qv::test::JpegBytes(1200, 1800, Qt::gray)));
    b.View()->ChooseAction()->trigger();
    QCOMPARE(b.View()->toolTip(), QString::fromUtf8("1200 × 1800"));
}

QTEST_MAIN(TestWindowCover)
#include "tst_window_cover.moc"
