// A whole session through the window: a pandoc-made book is opened, retitled, given a new author,
// a new cover and a new font path, and built. The built book passes epubcheck (apart from what
// a res:/// font path always raises there), and Python's zipfile finds the new values and every
// other entry as it was.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "gui/support_window.h"

using qv::test::WindowHarness;

namespace {

// The messages epubcheck gives for a stylesheet whose font lies on the reader (res:///): the
// font is not in the manifest (RSC-008), and the package does not declare remote resources
// (OPF-014). Both name the stylesheet and nothing else.
bool IsFontPathMessage(const QJsonObject& message, const QString& fontPath) {
    const QString id = message["ID"].toString();
    const QString text = message["message"].toString();
    if (id == "RSC-008")
        return text.contains("\"" + fontPath + "\"");
    if (id == "OPF-014")
        return text.contains("\"remote-resources\"");
    return false;
}

}  // namespace

class TestWindowRoundTrip : public QObject {
    Q_OBJECT
  private slots:
    void editedPandocBookBuildsValid();
};

void TestWindowRoundTrip::editedPandocBookBuildsValid() {
    WindowHarness h;
    const std::string input = h.Dir().Path("books/Round Trip.epub");
    std::filesystem::create_directories(h.Dir().Path("books"));
    qv::test::MakePandocEpub(input, "Old Title", "Old Author", "res:///media/fonts/FZLTXIHK.ttf",
                             qv::test::JpegBytes(60, 90, Qt::darkRed));
    const QString newFont = "res:///media/fonts/NewFont.ttf";
    const QString cover = QString::fromStdString(
        h.Dir().Write("pics/new.jpg", qv::test::JpegBytes(120, 180, Qt::darkCyan)));

    h.Drop({QString::fromStdString(input)});
    h.ClickEntry(0);
    h.Click(h.Edit("edtTitle"));
    h.Type(h.Edit("edtTitle"), "A New Title");
    QTest::keyClick(h.Edit("edtTitle"), Qt::Key_Tab);
    h.Type(h.Edit("edtAuthor"), "Nova Autorin");
    h.Click(h.Edit("edtPathFont"));
    h.Type(h.Edit("edtPathFont"), newFont);
    h.Drop({cover});
    h.Click(h.Button("btnCreateEpub"));
    QV_EXPECT_NO_MESSAGES(h);
    const QString built = h.AppDir() + "output/Round Trip.epub";
    QVERIFY(qv::test::Exists(built));

    const QString report = h.AppDir() + "epubcheck.json";
    qv::test::RunProgram("java", {"-jar", "/usr/bin/epubcheck", built, "--json", report});
    const QJsonDocument json =
        QJsonDocument::fromJson(QByteArray::fromStdString(qv::test::FileBytes(report)));
    QVERIFY2(json.isObject() && json["checker"].isObject(), "epubcheck wrote no report");
    QStringList unexpected;
    for (const QJsonValue value : json["messages"].toArray()) {
        const QJsonObject message = value.toObject();
        const QString severity = message["severity"].toString();
        if (severity == "INFO" || severity == "USAGE" || IsFontPathMessage(message, newFont))
            continue;
        unexpected << severity + " " + message["ID"].toString() + ": " +
                          message["message"].toString();
    }
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join("\n")));

    QString problems;
    const int result = qv::test::RunProgram(
        "python3",
        {QStringLiteral(QV_SOURCE_DIR "/tests/support/check_built_epub.py"),
         QString::fromStdString(input), built, "A New Title", "Nova Autorin", newFont, cover},
        &problems);
    QVERIFY2(result == 0, qPrintable(problems));
}

QTEST_MAIN(TestWindowRoundTrip)
#include "tst_window_roundtrip.moc"
