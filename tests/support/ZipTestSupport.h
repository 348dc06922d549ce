// Helpers for the archive tests: running outside programs, reading folder trees, file times.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/fs/FileIo.h"

namespace qv::test {

struct CommandResult {
    int status = -1;     // the exit status, or -1 when the program did not exit normally
    std::string output;  // standard output and standard error together
};

// Runs a shell command and collects what it prints.
inline CommandResult RunCapture(const std::string& command) {
    CommandResult result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        throw std::runtime_error("popen failed: " + command);
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;)
        result.output.append(buf, n);
    int raw = ::pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

// Single-quotes a string for the shell.
inline std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs the Python helper that makes and inspects archives with Python's zipfile.
inline CommandResult RunZipHelper(const std::string& args) {
    return RunCapture("python3 " +
                      Quote(std::string(QV_SOURCE_DIR) + "/tests/support/zip_helper.py") + " " +
                      args);
}

// A file's bytes, or for a longer file its size and CRC-32, so that failures print briefly.
inline std::string Digest(const std::string& bytes) {
    if (bytes.size() <= 100)
        return bytes;
    return "<" + std::to_string(bytes.size()) + " bytes, CRC-32 " +
           std::to_string(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()),
                                static_cast<uInt>(bytes.size()))) +
           ">";
}

// Every file and folder below root: relative path (folders end with "/") -> Digest() of the
// file's bytes; links show as "<link>".
inline std::map<std::string, std::string> ReadTree(const std::string& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> tree;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        std::string rel = fs::relative(e.path(), root).string();
        if (e.is_symlink())
            tree[rel] = "<link>";
        else if (e.is_directory())
            tree[rel + "/"] = "";
        else
            tree[rel] = Digest(qv::ReadWholeFile(e.path().string()));
    }
    return tree;
}

// A local time as time_t.
inline std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

inline void SetMtime(const std::string& path, std::time_t t) {
    const struct timespec times[2] = {{t, 0}, {t, 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::runtime_error("utimensat failed: " + path);
}

inline struct stat Lstat(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        throw std::runtime_error("lstat failed: " + path);
    return st;
}

// Lines of "key=value" fields separated by tabs, one map per line.
inline std::vector<std::map<std::string, std::string>> ParseFieldLines(const std::string& text) {
    std::vector<std::map<std::string, std::string>> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::map<std::string, std::string> row;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');) {
            auto eq = field.find('=');
            if (eq != std::string::npos)
                row[field.substr(0, eq)] = field.substr(eq + 1);
        }
        rows.push_back(row);
    }
    return rows;
}

}  // namespace qv::test
