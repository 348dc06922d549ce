// Times what a click on a book in the list costs until the window shows the book: unpacking it
// into the work folder, reading its package document, stylesheet and cover, and filling the
// fields. The window is the real one, on a program folder of its own.
//
//   window_open_bench BOOK.epub [RUNS]     (QT_QPA_PLATFORM=offscreen unless told otherwise)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "gui/BookList.h"
#include "gui/MainWindow.h"

namespace {

// Copies the program's own files (languages, templates, pictures) into the program folder.
void CopyProgramFiles(const QString& from, const QString& to) {
    namespace fs = std::filesystem;
    for (const char* name : {"lang", "images", "default.css", "default.opf"}) {
        const fs::path source = fs::path(from.toStdString()) / name;
        if (fs::exists(source))
            fs::copy(source, fs::path(to.toStdString()) / name, fs::copy_options::recursive);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s BOOK.epub [RUNS]\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString book = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const int runs = argc == 3 ? std::max(1, std::atoi(argv[2])) : 21;

    QTemporaryDir programFolder;
    const QString appDir = programFolder.path() + "/";
    CopyProgramFiles(QCoreApplication::applicationDirPath() + "/../Quirevale", appDir);
    qv::WindowServices services;
    services.AppDir = appDir;
    services.Report = [](QMessageBox::Icon, const QString& text) {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    };
    qv::MainWindow window(services);
    window.show();
    QApplication::processEvents();
    // A click on the open book keeps it as it is: two copies of the book are opened in turn, so
    // that every click opens one afresh (and closes the other).
    QTemporaryDir books;
    const QStringList copies{books.path() + "/a-" + QFileInfo(book).fileName(),
                             books.path() + "/b-" + QFileInfo(book).fileName()};
    for (const QString& copy : copies) {
        if (!QFile::copy(book, copy)) {
            std::fprintf(stderr, "cannot copy the book to %s\n", qPrintable(copy));
            return 1;
        }
    }
    window.AddBookFiles(copies);
    auto* list = window.findChild<qv::BookList*>();
    if (!list || list->topLevelItemCount() != 2) {
        std::fprintf(stderr, "the books did not join the list\n");
        return 1;
    }

    std::vector<double> ms;
    for (int run = 0; run <= runs; ++run) {
        QTreeWidgetItem* entry = list->topLevelItem(run % 2);
        list->setCurrentItem(entry);
        QElapsedTimer timer;
        timer.start();
        emit list->mouseClicked();
        QApplication::processEvents();  // the fields and the preview painted
        const double elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        if (!window.IsBookOpen() || list->currentItem() != entry) {
            std::fprintf(stderr, "the book did not open\n");
            return 1;
        }
        if (run > 0)  // the first opening warms the caches and is not counted
            ms.push_back(elapsed);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("open %s: median %.1f ms, min %.1f, max %.1f (%d runs); title \"%s\"\n",
                qPrintable(QFileInfo(book).fileName()), ms[ms.size() / 2], ms.front(), ms.back(),
                runs, qPrintable(window.findChild<QLineEdit*>("edtTitle")->text()));
    return 0;
}
