// The program entry: the application title, the main window and the event loop.
#include <QApplication>

#include "main/uAppTitle.h"
#include "main/uSignalCloser.h"
#include "main/untMain.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(qv::kAppTitle));
    qv::TSignalCloser stopSignals;
    qv::TfrmMain frmMain;
    QObject::connect(&stopSignals, &qv::TSignalCloser::stopRequested, &frmMain,
                     &qv::TfrmMain::RequestClose);
    frmMain.show();
    return app.exec();
}
