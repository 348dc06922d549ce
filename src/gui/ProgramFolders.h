// Where the window finds its own files, and where it keeps its settings, its work folders and
// the books it builds.
#pragma once

#include <QString>

namespace qv {

struct ProgramFolders {
    QString Files;     // default.opf, default.css, images/ and lang/; ends with "/"
    QString Settings;  // the settings file, config.ini
    QString Tmp;       // the books' work folders; ends with "/"
    QString Output;    // the built books; ends with "/"
    // True when the settings, tmp/ and output/ live in the program folder itself.
    bool InProgramFolder = false;
};

// The folders of a program whose executable lies in exeDir (ending with "/").
// The program's files lie beside the executable (a built or unpacked program folder) or, for a
// copy installed into a prefix, in <prefix>/share/quirevale/ beside <prefix>/bin/. A program
// folder beside the executable that can be written keeps config.ini, tmp/ and output/ in itself.
// An installed copy, or a program folder that cannot be written, keeps them in the user's own
// folders: <config>/quirevale/config.ini, <cache>/quirevale/tmp/ and
// <documents>/Quirevale/output/ (by default ~/.config, ~/.cache and ~/Documents).
ProgramFolders FindProgramFolders(const QString& exeDir);

}  // namespace qv
