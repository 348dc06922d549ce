// The program entry: the application title, the main window and the event loop. Books named on
// the command line (as a file manager passes them) join the window's list.
#include <QApplication>

#include "gui/AppTitle.h"
#include "gui/MainWindow.h"
#include "gui/SignalCloser.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(qv::kAppTitle));
    // Lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.quirevale.Quirevale"));

    // SIGTERM or SIGINT closes the window the normal way, so its exit sequence runs. The request
    // may come while the window is still starting, for example while a start error is shown.
    qv::SignalCloser stopSignals;
    bool stopRequested = false;
    QObject::connect(&stopSignals, &qv::SignalCloser::stopRequested, [&stopRequested] {
        stopRequested = true;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<qv::MainWindow*>(widget))
                window->RequestClose();
        }
    });

    qv::MainWindow window;
    if (stopRequested) {
        window.close();
        return 0;
    }
    window.show();
    window.AddBookFiles(QApplication::arguments().mid(1));
    return app.exec();
}
