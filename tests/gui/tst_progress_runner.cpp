// Long work on a worker thread behind the modal progress dialog.
#include <QApplication>
#include <QKeyEvent>
#include <QProgressDialog>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <stdexcept>
#include <thread>

#include "gui/ProgressRunner.h"
#include "platform/Errors.h"

namespace {

// Runs check on the window thread while the work waits for it: the work reports progress, then
// spins until check has run.
struct WhileBusy {
    // Set on the window thread and read in the worker's loop, so it has to be atomic; a plain bool
    // would be a data race.
    std::atomic<bool> checked{false};

    void Work(const qv::ProgressFn& progress) {
        // A report with a nonzero maximum comes before the wait, so a check can tell from the
        // dialog that progress has arrived.
        progress(250, 1000);
        // Nothing else ends this loop: a check that never sets the flag leaves the work, and the
        // RunWithProgress call waiting for it, hanging.
        while (!checked)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

QProgressDialog* ShownDialog() {
    // Null when no modal widget is active, and also when the active one is of another class.
    return qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
}

}  // namespace

class TestProgressRunner : public QObject {
    Q_OBJECT
  private slots:
    void dialogIsModalAndShowsLabelAndProgress();
    void dialogCannotBeDismissed();
    void workRunsOnAnotherThread();
    void errorReachesTheCaller();
};

void TestProgressRunner::dialogIsModalAndShowsLabelAndProgress() {
    QWidget window;
    window.show();
    WhileBusy busy;
    QString label;
    int value = -1, maximum = -1;
    Qt::WindowModality modality = Qt::NonModal;
    QTimer poll;
    connect(&poll, &QTimer::timeout, [&] {
        QProgressDialog* dialog = ShownDialog();
        if (!dialog || dialog->maximum() == 0)
            return;  // not shown yet, or no progress reported yet
        label = dialog->labelText();
        value = dialog->value();
        maximum = dialog->maximum();
        modality = dialog->windowModality();
        busy.checked = true;
    });
    // Started before RunWithProgress, which returns only after the work ends; the timer fires from
    // the events handled meanwhile.
    poll.start(10);
    qv::RunWithProgress(&window, "book.epub", [&](const qv::ProgressFn& p) { busy.Work(p); });
    QCOMPARE(label, QString("book.epub"));
    QCOMPARE(modality, Qt::ApplicationModal);
    // Compares the proportion, not the raw numbers: 250 of 1000 is a quarter, so four times the
    // value equals the maximum.
    QCOMPARE(value * 4, maximum);
    QVERIFY(ShownDialog() == nullptr);
}

void TestProgressRunner::dialogCannotBeDismissed() {
    QWidget window;
    window.show();
    WhileBusy busy;
    bool stillShown = false;
    QTimer::singleShot(50, [&] {
        QProgressDialog* dialog = ShownDialog();
        if (dialog) {
            QTest::keyClick(dialog, Qt::Key_Escape);
            dialog->close();
            stillShown = dialog->isVisible() && ShownDialog() == dialog;
        }
        // Set even when no dialog was found, so that the test then fails on stillShown instead of
        // hanging.
        busy.checked = true;
    });
    qv::RunWithProgress(&window, "x", [&](const qv::ProgressFn& p) { busy.Work(p); });
    QVERIFY(stillShown);
}

void TestProgressRunner::workRunsOnAnotherThread() {
    QWidget window;
    std::thread::id worker;
    int ticks = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(5);
    qv::RunWithProgress(&window, "x", [&](const qv::ProgressFn&) {
        worker = std::this_thread::get_id();
        // At one tick per 5 ms, 200 ms has room for about 40; asking for only 5 tolerates a busy
        // machine.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    });
    QVERIFY(worker != std::this_thread::get_id());
    // The window thread kept handling events while the work ran.
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
}

void TestProgressRunner::errorReachesTheCaller() {
    QWidget window;
    try {
        // An exception leaving a std::thread's function ends the program, so the error has to be
        // carried over to the calling thread to be caught here.
        qv::RunWithProgress(&window, "x",
                            [](const qv::ProgressFn&) { throw qv::Error("Cannot open file"); });
        QFAIL("no error");
    } catch (const qv::Error& e) {
        QCOMPARE(QString(e.what()), QString("Cannot open file"));
    }
    // The dialog must be gone after a failure too, not just after work that succeeds.
    QVERIFY(ShownDialog() == nullptr);
}

QTEST_MAIN(TestProgressRunner)
#include "tst_progress_runner.moc"
