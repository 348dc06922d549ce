/*
 * Works out paths without creating anything: a marker file picks the program's folder, and whether
 * that folder can be written decides where settings, work folders and output go.
 */
#include "gui/ProgramFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace qv {

namespace {

// The file that marks a folder as holding the program's files.
const char kMarker[] = "default.opf";

QString WithSlash(const QString& folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The installed program files of an executable in <prefix>/bin/.
QString InstalledFiles(const QString& exeDir) {
    // exeDir must already end with "/": "/usr/bin/" plus "../share/" folds to a path under
    // "/usr/share/", and cleanPath drops any trailing slash, so it is put back.
    return WithSlash(QDir::cleanPath(exeDir + QStringLiteral("../share/quirevale")));
}

QString UserFolder(QStandardPaths::StandardLocation location) {
    const QString folder = QStandardPaths::writableLocation(location);
    return WithSlash(folder.isEmpty() ? QDir::homePath() : folder);
}

}  // namespace

ProgramFolders FindProgramFolders(const QString& exeDir) {
    ProgramFolders folders;
    const QString dir = WithSlash(exeDir);
    // The folder beside the executable wins when both hold the marker, and is also the fallback
    // when neither does.
    const bool beside = QFileInfo::exists(dir + QLatin1String(kMarker)) ||
                        !QFileInfo::exists(InstalledFiles(dir) + QLatin1String(kMarker));
    folders.Files = beside ? dir : InstalledFiles(dir);
    // Installed files don't count here, so even a writable prefix sends settings to the user's
    // folders.
    folders.InProgramFolder = beside && QFileInfo(dir).isWritable();
    if (folders.InProgramFolder) {
        folders.Settings = dir + QStringLiteral("config.ini");
        folders.Tmp = dir + QStringLiteral("tmp/");
        folders.Output = dir + QStringLiteral("output/");
    } else {
        folders.Settings = UserFolder(QStandardPaths::GenericConfigLocation) +
                           QStringLiteral("quirevale/config.ini");
        folders.Tmp =
            UserFolder(QStandardPaths::GenericCacheLocation) + QStringLiteral("quirevale/tmp/");
        folders.Output =
            UserFolder(QStandardPaths::DocumentsLocation) + QStringLiteral("Quirevale/output/");
    }
    return folders;
}

}  // namespace qv
