// Two windows started from one program folder: every start is counted.
#include <QLineEdit>
#include <QTest>
#include <memory>

#include "gui/support_window.h"
#include "platform/ini/IniFile.h"
#include "platform/text/Codepage.h"

using qv::test::TempDir;
using qv::test::WindowHarness;

class TestWindowShared : public QObject {
    Q_OBJECT
  private slots:
    void everyStartIsCounted_data();
    void everyStartIsCounted();
};

void TestWindowShared::everyStartIsCounted_data() {
    QTest::addColumn<bool>("two");  // a second window starts while the first runs
    // What the user types over the counter in each window; "" leaves it as the start showed it.
    // The first window closes first.
    QTest::addColumn<QString>("firstTyped");
    QTest::addColumn<QString>("secondTyped");
    QTest::addColumn<QString>("stored");
    QTest::newRow("one window") << false << ""
                                << ""
                                << "42";
    QTest::newRow("one window, typed") << false << "100"
                                       << ""
                                       << "100";
    QTest::newRow("two windows") << true << ""
                                 << ""
                                 << "43";
    QTest::newRow("two windows, the first typed") << true << "100"
                                                  << ""
                                                  << "101";
    QTest::newRow("two windows, the last typed") << true << ""
                                                 << "100"
                                                 << "100";
}

// Each window started from a stored 41 shows 42; at exit a counter left as shown counts that
// start on the stored value as it is then, and a typed one is written as typed.
void TestWindowShared::everyStartIsCounted() {
    QFETCH(bool, two);
    QFETCH(QString, firstTyped);
    QFETCH(QString, secondTyped);
    QFETCH(QString, stored);
    WindowHarness first([](TempDir& dir) {
        dir.Write("config.ini", qv::Utf8ToGb18030("[newini]\n已运行时间=41\n"));
    });
    std::unique_ptr<WindowHarness> second;
    if (two)
        second = first.StartSecondWindow();
    QCOMPARE(first.Edit("edt2")->text(), QString("42"));
    if (second)
        QCOMPARE(second->Edit("edt2")->text(), QString("42"));
    const auto typeCount = [](WindowHarness& h, const QString& typed) {
        if (typed.isEmpty())
            return;
        h.Activate();
        h.Click(h.Edit("edt2"));
        h.Type(h.Edit("edt2"), typed);
    };
    typeCount(first, firstTyped);
    if (second)
        typeCount(*second, secondTyped);

    first.Close();
    if (second)
        second->Close();
    QV_EXPECT_NO_MESSAGES(first);
    if (second)
        QV_EXPECT_NO_MESSAGES(*second);
    QCOMPARE(QString::fromStdString(qv::IniFile(first.Dir().Path("config.ini"))
                                        .ReadString("newini", "已运行时间", "(none)")),
             stored);
}

QTEST_MAIN(TestWindowShared)
#include "tst_window_shared.moc"
