// Times the stylesheet's font-reference search on large, hostile stylesheets, to show that it
// grows linearly with the size of the text. Run: build/bench/css_bench
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "book/Stylesheet.h"
#include "platform/Errors.h"
#include "platform/fs/FileIo.h"

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds that fn takes, the best of three runs.
double BestMs(const std::function<void()>& fn) {
    double best = 1e300;
    for (int run = 0; run < 3; ++run) {
        auto start = Clock::now();
        fn();
        std::chrono::duration<double, std::milli> took = Clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

// count "url(" that never close, each followed by filler up to about `each` bytes, then a real
// font reference at the very end.
std::string UnclosedReferences(std::size_t count, std::size_t each) {
    const std::string filler = "aaaa; bbbb: cccc; dddd ";
    std::string text;
    text.reserve(count * each + 64);
    for (std::size_t i = 0; i < count; ++i) {
        text += "url(";
        while (text.size() < (i + 1) * each)
            text += filler;
    }
    text += "\nsrc:url(res:///media/fonts/F.ttf);\n";
    return text;
}

// One @font-face whose src lists count sources, each a url() with a format().
std::string LongSourceList(std::size_t count) {
    std::string text = "@font-face { font-family: F; src: ";
    for (std::size_t i = 0; i < count; ++i)
        text += (i ? ", url(f" : "url(f") + std::to_string(i) + ".woff2) format(\"woff2\")";
    return text + "; }\n";
}

// Opens and rewrites the stylesheet through Stylesheet and prints the times.
void TimeStylesheet(const std::string& label, const std::string& text, const std::string& path) {
    qv::WriteFileAtomic(path, text);
    std::string fontPath;
    double readMs = BestMs([&] { fontPath = qv::Stylesheet(path).GetFontPath(); });
    double writeMs = BestMs([&] {
        qv::WriteFileAtomic(path, text);
        qv::Stylesheet(path).SetFontPath("res:///media/fonts/G.ttf");
    });
    std::printf("%-44s %8.2f MB  read %8.1f ms  read+rewrite %8.1f ms  font path \"%s\"\n",
                label.c_str(), text.size() / 1e6, readMs, writeMs,
                (fontPath.size() > 40 ? fontPath.substr(0, 40) + "..." : fontPath).c_str());
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("css_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "style.css").string();

    std::printf("Stylesheet read and rewrite (best of 3):\n");
    TimeStylesheet("50,000 unclosed url( in 5 MB", UnclosedReferences(50000, 100), path);
    for (std::size_t mb : {1, 2, 4, 8})
        TimeStylesheet(std::to_string(mb) + " MB of unclosed url( every 100 bytes",
                       UnclosedReferences(mb * 10000, 100), path);
    TimeStylesheet("1,250,000 url( back to back (5 MB)", UnclosedReferences(1250000, 4), path);
    TimeStylesheet("one url( then 5 MB without a parenthesis", UnclosedReferences(1, 5000000),
                   path);
    for (std::size_t count : {5000, 10000, 20000, 40000})
        TimeStylesheet("src listing " + std::to_string(count) + " sources", LongSourceList(count),
                       path);
    fs::remove_all(dir);
    return 0;
}
