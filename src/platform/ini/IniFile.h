// Settings files (INI) read and written key by key, with the rules of the Windows
// private-profile functions, so files written on Windows read the same here.
#pragma once

#include <string>

namespace qv {

// One INI file. Every read reads the file anew and every write reaches the disk at once, through
// a temporary file renamed over the old one; nothing is cached.
//
// Text in and out is UTF-8. The file's bytes are GB18030 (so a GBK file from Windows reads
// correctly), or UTF-8 when the file begins with a UTF-8 byte order mark. Section and key names
// match without regard to ASCII letter case and to blanks around them. A value loses the blanks
// around it and one pair of enclosing quotes (double or single) and is cut at 2047 characters.
// A write replaces the value where it stands, or appends the key to the end of its section, or
// appends the section to the end of the file; every other line keeps its bytes and line end.
class IniFile {
  public:
    // An INI file at path. Nothing is read yet; a missing file is no error.
    explicit IniFile(std::string path);

    // The path given to the constructor.
    const std::string& FileName() const { return path_; }

    // The value of Key in Section; Default when the file, the section or the key is missing or
    // the file cannot be read. A key written with an empty value reads as "".
    std::string ReadString(const std::string& Section, const std::string& Key,
                           const std::string& Default) const;

    // The value as an integer (see TryStrToInt; a value of more than two characters beginning
    // with "0x" or "0X" is hexadecimal); Default when the value is missing or no integer.
    int ReadInteger(const std::string& Section, const std::string& Key, int Default) const;

    // ReadInteger(Section, Key, Default ? 1 : 0) != 0.
    bool ReadBool(const std::string& Section, const std::string& Key, bool Default) const;

    // Sets Key in Section to Value (line breaks and NUL in it become spaces) and writes the file,
    // creating it when missing. In a GB18030 file a character GB18030 cannot hold is stored as
    // "?" (see Utf8ToGb18030). Throws Error("Unable to write to <path>") when the file cannot
    // be read or written, or when it is read-only; the file then stays as it was. Throws
    // std::invalid_argument for an empty name, a section name holding "]" or a key name holding
    // "=", a name holding a line break, or a name GB18030 cannot hold.
    void WriteString(const std::string& Section, const std::string& Key, const std::string& Value);

    // Writes Value in decimal.
    void WriteInteger(const std::string& Section, const std::string& Key, int Value);

    // Writes "1" for true and "0" for false.
    void WriteBool(const std::string& Section, const std::string& Key, bool Value);

  private:
    std::string path_;
};

}  // namespace qv
