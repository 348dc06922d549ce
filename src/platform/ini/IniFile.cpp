#include "platform/ini/IniFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <stdexcept>

#include "platform/Errors.h"
#include "platform/fs/FileIo.h"
#include "platform/ini/IniText.h"
#include "platform/text/Codepage.h"
#include "platform/text/Convert.h"

namespace qv {

namespace {

// The file's bytes; nothing when it is missing or cannot be read (reads then give defaults).
std::optional<std::string> TryReadFile(const std::string& path) {
    try {
        return ReadWholeFile(path);
    } catch (const Error&) {
        return std::nullopt;
    }
}

[[noreturn]] void ThrowWriteError(const std::string& path) {
    throw Error("Unable to write to " + path);
}

// The current bytes of a file about to be rewritten: "" when it does not exist yet. A file that
// exists but cannot be read, or is read-only, is not to be replaced.
std::string ReadBeforeWrite(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // Only ENOENT counts as a new file. After any other failure the file may well exist, and
        // starting from "" would drop its contents.
        if (errno == ENOENT)
            return std::string();
        ThrowWriteError(path);
    }
    // A rename needs rights on the folder, not on the file, so it could replace even a read-only
    // file; hence this test beforehand. The owner's write bit is looked at too, because access()
    // lets root write whatever the mode says.
    if (!S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0 || ::access(path.c_str(), W_OK) != 0)
        ThrowWriteError(path);
    auto bytes = TryReadFile(path);
    if (!bytes)
        ThrowWriteError(path);
    return std::move(*bytes);
}

bool HasLineBreak(const std::string& s) {
    return s.find_first_of("\r\n") != std::string::npos;
}

// Whether GB18030 holds the text as it is, so that a name written can be found again.
bool FitsGb18030(const std::string& text) {
    return Gb18030ToUtf8(Utf8ToGb18030(text)) == text;
}

void CheckNames(const std::string& section, const std::string& key) {
    const auto blank = [](const std::string& s) {
        return s.find_first_not_of(" \t\v\f") == std::string::npos;
    };
    const auto first = [](const std::string& s) { return s[s.find_first_not_of(" \t\v\f")]; };
    if (blank(section) || blank(key) || HasLineBreak(section) || HasLineBreak(key) ||
        section.find(']') != std::string::npos || key.find('=') != std::string::npos ||
        first(key) == '[' || first(key) == ';' || !FitsGb18030(section) || !FitsGb18030(key))
        throw std::invalid_argument("not a usable INI section or key name");
}

// A value stays on its line: line breaks and NUL become spaces.
std::string OneLine(std::string value) {
    // A line break kept in the value would start a new line: "a\n[b]" would open a section, but is
    // stored as "a [b]".
    for (char& c : value) {
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    }
    return value;
}

}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

std::string IniFile::ReadString(const std::string& Section, const std::string& Key,
                                const std::string& Default) const {
    const auto bytes = TryReadFile(path_);
    if (!bytes)
        return Default;
    return IniText(*bytes).Find(Section, Key).value_or(Default);
}

int IniFile::ReadInteger(const std::string& Section, const std::string& Key, int Default) const {
    std::string text = ReadString(Section, Key, "");
    // Hexadecimal reaches TryStrToInt with a "$" in front: "0x1F" becomes "$1F", while a bare "0x"
    // is left as it is.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text = "$" + text.substr(2);
    return TryStrToInt(text).value_or(Default);
}

bool IniFile::ReadBool(const std::string& Section, const std::string& Key, bool Default) const {
    // Every integer but 0 reads as true, "2" as well as "1".
    return ReadInteger(Section, Key, Default ? 1 : 0) != 0;
}

void IniFile::WriteString(const std::string& Section, const std::string& Key,
                          const std::string& Value) {
    // Unusable names throw here, before the file is looked at.
    CheckNames(Section, Key);
    IniText text(ReadBeforeWrite(path_));
    text.Set(Section, Key, OneLine(Value));
    try {
        WriteFileAtomic(path_, text.Bytes());
    } catch (const Error&) {
        ThrowWriteError(path_);
    }
}

void IniFile::WriteInteger(const std::string& Section, const std::string& Key, int Value) {
    WriteString(Section, Key, std::to_string(Value));
}

void IniFile::WriteBool(const std::string& Section, const std::string& Key, bool Value) {
    WriteString(Section, Key, Value ? "1" : "0");
}

}  // namespace qv
