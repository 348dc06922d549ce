#include "gui/ProgressRunner.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QProgressDialog>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <thread>

#include "gui/AppTitle.h"

namespace qv {

namespace {

// A progress dialog that neither Escape nor the window's close button can dismiss: the work it
// stands for cannot be stopped half-way.
class BusyDialog : public QProgressDialog {
  public:
    explicit BusyDialog(QWidget* parent)
        : QProgressDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {}

  protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape)
            event->ignore();
        else
            QProgressDialog::keyPressEvent(event);
    }
};

// The last progress report of the worker, read by the dialog's timer.
struct ProgressState {
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> total{0};
    std::atomic<bool> finished{false};
};

void ShowProgress(QProgressDialog& dialog, const ProgressState& state) {
    const std::uint64_t total = state.total.load();
    if (total == 0)
        return;
    const std::uint64_t done = std::min(state.done.load(), total);
    dialog.setRange(0, 1000);
    dialog.setValue(static_cast<int>(done * 1000 / total));
}

}  // namespace

void RunWithProgress(QWidget* parent, const QString& label,
                     const std::function<void(const ProgressFn&)>& work) {
    BusyDialog dialog(parent);
    dialog.setWindowTitle(QString::fromUtf8(kAppTitle));
    dialog.setLabelText(label);
    dialog.setCancelButton(nullptr);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.setRange(0, 0);
    dialog.setMinimumDuration(0);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();

    ProgressState state;
    QEventLoop loop;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &dialog, [&] { ShowProgress(dialog, state); });
    timer.start(100);

    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work([&state](std::uint64_t done, std::uint64_t total) {
                state.total = total;
                state.done = done;
            });
        } catch (...) {
            failure = std::current_exception();
        }
        state.finished = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    if (!state.finished)
        loop.exec();
    worker.join();
    timer.stop();
    // Unless the user has gone to another window meanwhile, the activation (and with it the
    // keyboard focus) goes back to the window the dialog stood over.
    const QWidget* activeWindow = QApplication::activeWindow();
    const bool giveBack = !activeWindow || activeWindow == &dialog;
    dialog.hide();
    if (giveBack && parent && parent->window()->isVisible())
        parent->window()->activateWindow();
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace qv
