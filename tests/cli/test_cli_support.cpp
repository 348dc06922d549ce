/*
 * Checks what the command-line program does around the parser: the texts it prints about books,
 * the edit and show runs, the guard that keeps a build from overwriting an input, and the
 * temporary work folders. Text output goes to string streams and is compared byte by byte,
 * including the terminal's erase sequences. Tests that touch files do so in temporary folders. A
 * work folder removes itself when its object ends, and the folders of killed runs are recognised
 * by owner, lock, mark and age. Two tests change TMPDIR for the whole process and put it back at
 * their end.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "cli/Commands.h"
#include "cli/OutputGuard.h"
#include "cli/Report.h"
#include "cli/TempFolder.h"
#include "cli/TempWorkFolder.h"
#include "support/EpubFixture.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using qv::test::TempDir;

// Only the folder part is cut, so the dots in my.book.epub survive. A path that ends in a slash
// has no file name after it and comes back whole.
TEST(BookFileName, IsTheNameWithoutFolder) {
    EXPECT_EQ(qv::cli::BookFileName("/a/b/novel.epub"), "novel.epub");
    EXPECT_EQ(qv::cli::BookFileName("novel.epub"), "novel.epub");
    EXPECT_EQ(qv::cli::BookFileName("../my.book.epub"), "my.book.epub");
    EXPECT_EQ(qv::cli::BookFileName("dir/"), "dir/");
}

// The ".." is resolved before the root is cut off: /w/b/OPS/../c.jpg becomes /w/b/c.jpg and then
// c.jpg. An empty path stays empty.
TEST(RelativeToRoot, GivesThePathInsideTheBook) {
    EXPECT_EQ(qv::cli::RelativeToRoot("/w/b/OPS/images/c.jpg", "/w/b/"), "OPS/images/c.jpg");
    EXPECT_EQ(qv::cli::RelativeToRoot("/w/b/OPS/../c.jpg", "/w/b/"), "c.jpg");
    EXPECT_EQ(qv::cli::RelativeToRoot("/w/b/style.css", "/w/b/"), "style.css");
    EXPECT_EQ(qv::cli::RelativeToRoot("", "/w/b/"), "");
}

TEST(ProgressLine, WritesOnlyWhenEnabledAndForMoreThanOneBook) {
    // One stream for each situation: output switched off, a single book, and two books with output
    // on.
    std::ostringstream off, single, on;
    {
        qv::cli::ProgressLine line(off, false, 3);
        line.Show(1, "a.epub");
    }
    {
        qv::cli::ProgressLine line(single, true, 1);
        line.Show(1, "a.epub");
    }
    {
        // The inner block ends the line object before the stream is read, because its destructor
        // writes the last erase sequence.
        qv::cli::ProgressLine line(on, true, 2);
        line.Show(1, "a.epub");
        line.Show(2, "b.epub");
    }
    EXPECT_EQ(off.str(), "");
    EXPECT_EQ(single.str(), "");
    // A carriage return goes back to the start of the line and ESC[K erases to its end, so each
    // book overwrites the one before, and the last erase leaves the line blank.
    EXPECT_EQ(on.str(), "\r\033[K[1/2] a.epub\r\033[K[2/2] b.epub\r\033[K");
}

TEST(ReportFailure, ClearsTheProgressLineAndNamesTheBookAsGiven) {
    std::ostringstream err;
    qv::cli::ProgressLine line(err, true, 2);
    line.Show(1, "bad.epub");
    qv::cli::ReportFailure(err, line, "../books/bad.epub",
                           "Cannot open file \"x\". Is a directory");
    // The line object is still alive here, so the second erase sequence comes from ReportFailure
    // and not from the destructor. The full stop is added too, as the message passed in has none.
    EXPECT_EQ(err.str(),
              "\r\033[K[1/2] bad.epub\r\033[K../books/bad.epub: Cannot open file \"x\". Is a "
              "directory.\n");
}

// What a book's name or its entries hold cannot act on the terminal: on a terminal it is shown
// escaped, in the progress line too; elsewhere the line is written as it is.
TEST(ReportFailure, EscapesControlsAndDirectionMarksOnATerminalOnly) {
    // The three bytes after the b are U+202E in UTF-8, which reverses the direction of the text
    // that follows it.
    const std::string book = "b\xE2\x80\xAE.epub";
    // Holds an escape sequence that clears the screen, and U+009B, a control character that can
    // start such a sequence without the ESC byte.
    const std::string message = "The file \"OPS/\x1b[2Ja\xC2\x9B.opf\" is bad";
    for (bool terminal : {true, false}) {
        SCOPED_TRACE(terminal);
        std::ostringstream err;
        // ReportFailure has no terminal flag of its own, so the line object has to tell it whether
        // to escape. With false, Show writes nothing, and the expected text is the failure line
        // alone.
        qv::cli::ProgressLine line(err, terminal, 2);
        line.Show(1, book);
        qv::cli::ReportFailure(err, line, book, message);
        EXPECT_EQ(err.str(), terminal ? "\r\033[K[1/2] b\\u202e.epub\r\033[Kb\\u202e.epub: The "
                                        "file \"OPS/\\x1b[2Ja\\u009b.opf\" is bad.\n"
                                      : book + ": " + message + ".\n");
    }
}

TEST(MessageInsideBook, NamesFilesOfTheWorkFolderAsEntriesOfTheBook) {
    const std::string root = "/t/quirevale-cli-Ab12Cd/";
    // The book's folder has a space and quotation marks in its name, while messages put paths in
    // quotation marks too. Cutting a path at the next quotation mark would therefore go wrong.
    const std::string book = root + "my \"book\"/";
    struct Case {
        // An empty expected text stands for a message that must come back unchanged.
        std::string message, expected;
    } cases[] = {
        {"The file \"" + book + "OEBPS/content.opf\" is not well-formed XML (line 3): x.",
         "The file \"OEBPS/content.opf\" is not well-formed XML (line 3): x."},
        // Before the book takes its place it is unpacked into another folder beside it.
        {"Cannot open file \"" + root + ".opening-b-Xy12Zz/OPS/a.css\". Is a directory",
         "Cannot open file \"OPS/a.css\". Is a directory"},
        {"Cannot create file \"" + book + "OPS/images/cover.jpg\". Not a directory",
         "Cannot create file \"OPS/images/cover.jpg\". Not a directory"},
        {"Some entries of \"b.epub\" could not be unpacked: a/b (Cannot create file \"" + root +
             ".opening-b-Xy12Zz/a/b\". Not a directory); c (Cannot create file \"" + book +
             "c\". x)",
         "Some entries of \"b.epub\" could not be unpacked: a/b (Cannot create file \"a/b\". Not a "
         "directory); c (Cannot create file \"c\". x)"},
        {"The package document \"" + book + "content.opf\" has no \"metadata\" element.",
         "The package document \"content.opf\" has no \"metadata\" element."},
        // A folder named itself is no entry of the book: it stays whole.
        {"The work folder \"" + book + "\" no longer exists", ""},
        {"Cannot create file \"" + root + "b\". No space left on device", ""},
        {"Cannot create folder \"" + root + ".opening-b-Xy12Zz/\". x into \"/out/b.epub\"", ""},
        {"Cannot create file \"" + root + "b\" nor \"/c/d\"", ""},
        {"Cannot open file \"/home/u/books/b.epub\". No such file or directory", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Without its folder, root + ".opening-b-Xy12Zz/OPS/a.css" becomes OPS/a.css. root + "b"
        // has nothing below the first name under the root, so it is left as it is.
        EXPECT_EQ(qv::cli::MessageInsideBook(c.message, root, book),
                  c.expected.empty() ? c.message : c.expected);
    }
}

// One book is singular, zero and more are plural, and the part about failures is left out when
// there are none. The folder is printed as passed in, with its "..".
TEST(EditSummary, CountsBuiltAndFailedBooksInTheFolderAsGiven) {
    struct Case {
        std::size_t built, failed;
        std::string dir, expected;
    } cases[] = {
        {3, 1, "output/", "3 books built into output/, 1 failed"},
        {1, 0, "../out/", "1 book built into ../out/"},
        {0, 2, "/tmp/o/", "0 books built into /tmp/o/, 2 failed"},
        {2, 0, "output/", "2 books built into output/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qv::cli::EditSummary(c.built, c.failed, c.dir), c.expected);
}

// An edit run over a good book and a missing one, as standard error on a terminal or not sees it.
TEST(RunEdit, EndsWithASummaryOnlyWhenStandardErrorIsATerminal) {
    for (bool terminal : {true, false}) {
        SCOPED_TRACE(terminal);
        TempDir dir;
        qv::cli::CliOptions options;
        options.Command = qv::cli::CliCommand::Edit;
        options.Title = "New";
        // The options are filled in by hand, so the closing slash that the parser would add is
        // written here.
        options.OutputDir = dir.Path("out/");
        // The good book comes first, so the run must also keep its result when the next book
        // fails.
        options.Books = {qv::test::MakeSimpleBook(dir, "good.epub"), dir.Path("none/missing.epub")};
        std::ostringstream out, err;
        qv::cli::Console console{out, err, terminal};

        // One failed book is enough for the failure status, even though the other one was built.
        EXPECT_EQ(qv::cli::RunEdit(options, console), qv::cli::kExitFailed);
        EXPECT_TRUE(fs::exists(dir.Path("out/good.epub")));
        // The path appears twice: first as the book's name as given, then inside the message about
        // the file.
        const std::string failure = dir.Path("none/missing.epub") + ": Cannot open file \"" +
                                    dir.Path("none/missing.epub") +
                                    "\". No such file or directory.\n";
        const std::string summary = "1 book built into " + dir.Path("out/") + ", 1 failed\n";
        // The progress line shows bare file names. Its last erase comes before the failure line,
        // and none follows that line.
        const std::string progress = "\r\033[K[1/2] good.epub\r\033[K[2/2] missing.epub\r\033[K";
        EXPECT_EQ(err.str(), terminal ? progress + failure + summary : failure);
        EXPECT_EQ(out.str(), "");
    }
}

// Standard output that takes nothing, as a pipe whose reader went away while SIGPIPE is ignored.
class ClosedOutput : public std::streambuf {
  protected:
    // The buffer has no space of its own, so the first character written already comes here.
    // Returning eof makes the stream go into its failed state.
    int overflow(int) override { return traits_type::eof(); }
};

// Once the results cannot be written, no further book is taken: the missing book after the good
// one is never tried, so nothing is reported of it.
TEST(RunShow, TakesNoFurtherBookOnceStandardOutputFails) {
    // Plain text and JSON are both tried, as the run must stop early in either form.
    for (bool json : {false, true}) {
        SCOPED_TRACE(json);
        TempDir dir;
        qv::cli::CliOptions options;
        options.Command = qv::cli::CliCommand::Show;
        options.Json = json;
        options.Books = {qv::test::MakeSimpleBook(dir, "good.epub"), dir.Path("missing.epub")};
        ClosedOutput closed;
        std::ostream out(&closed);
        std::ostringstream err;
        qv::cli::Console console{out, err, false};

        qv::cli::RunShow(options, console);
        // Shows that the run did try to write. Without this, a run that printed nothing at all
        // would pass as well.
        EXPECT_FALSE(out);
        EXPECT_EQ(err.str(), "");
    }
}

TEST(OutputGuard, RefusesEveryPathToAnInputAndASecondBuildOfOneName) {
    TempDir dir;
    const std::string a = dir.Write("in/a.epub", "A");
    const std::string b = dir.Write("other/b.epub", "B");
    fs::create_directories(dir.Path("out"));
    fs::create_symlink(a, dir.Path("out/link.epub"));
    // A hard link is the same file under another name. Comparing paths, even resolved ones, would
    // not show it; only the file's identity does.
    fs::create_hard_link(b, dir.Path("out/hard.epub"));
    dir.Write("out/old.epub", "old build");

    // One of the inputs does not exist; the guard must accept such a list and still protect the
    // others.
    qv::cli::OutputGuard guard({a, b, dir.Path("missing.epub")});
    // Refusal returns the reason as text, and an empty text means that the path may be written.
    EXPECT_NE(guard.Refusal(a), "");
    EXPECT_NE(guard.Refusal(dir.Path("in/../in/a.epub")), "");
    EXPECT_NE(guard.Refusal(dir.Path("out/link.epub")), "");
    EXPECT_NE(guard.Refusal(dir.Path("out/hard.epub")), "");
    // An existing file that is no input may be replaced, as an old build is.
    EXPECT_EQ(guard.Refusal(dir.Path("out/old.epub")), "");
    // Sharing only the file name with an input is no reason to refuse: this path lies in another
    // folder.
    EXPECT_EQ(guard.Refusal(dir.Path("out/a.epub")), "");

    // The test never writes out/a.epub, so the second build has to be refused by the recorded
    // path, and "out/./a.epub" must count as the same one.
    guard.Built(dir.Path("out/a.epub"));
    EXPECT_NE(guard.Refusal(dir.Path("out/./a.epub")), "");
    EXPECT_EQ(guard.Refusal(dir.Path("out/b.epub")), "");
}

TEST(TempFolderFromEnvironment, IsTmpdirUnlessThatIsUnsetOrEmpty) {
    const char* oldTmp = std::getenv("TMPDIR");
    // Copied because the text getenv points to may change or go away once setenv or unsetenv is
    // called. Later the old pointer is used only to tell set from unset.
    const std::string saved = oldTmp ? oldTmp : "";
    struct Case {
        const char* tmpdir;  // nullptr: not set
        std::string expected;
    } cases[] = {
        {nullptr, "/tmp"},
        {"", "/tmp"},
        {"/var/tmp/me", "/var/tmp/me"},
        {"/nonexistent/", "/nonexistent/"},
        {"relative", "relative"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tmpdir ? c.tmpdir : "(unset)");
        if (c.tmpdir)
            ::setenv("TMPDIR", c.tmpdir, 1);
        else
            ::unsetenv("TMPDIR");
        // The value is handed on as it stands: /nonexistent/ keeps its slash and is not checked,
        // and a relative path stays relative.
        EXPECT_EQ(qv::cli::TempFolderFromEnvironment(), c.expected);
    }
    // A variable that was not set is removed again, not left behind as an empty one.
    if (oldTmp)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

TEST(TempWorkFolder, IsPrivateAndGoesWithEverythingInIt) {
    std::string root;
    {
        qv::cli::TempWorkFolder temp;
        root = temp.Root();
        // The names below are appended straight to the root, so without the slash they would land
        // beside the folder.
        ASSERT_EQ(root.back(), '/');
        // The mask leaves the nine permission bits, which must be exactly read, write and search
        // for the owner, with nothing for group and others.
        EXPECT_EQ(fs::status(root).permissions() & fs::perms::all, fs::perms::owner_all);
        fs::create_directories(root + "book/OPS/locked");
        std::ofstream(root + "book/OPS/locked/f.txt") << "x";
        // Removing entries needs write permission on the folder that holds them. Both folders lose
        // it here, so for a user other than root a plain recursive delete would fail.
        fs::permissions(root + "book/OPS/locked", fs::perms::owner_read | fs::perms::owner_exec);
        fs::permissions(root + "book/OPS", fs::perms::owner_read | fs::perms::owner_exec);
    }
    EXPECT_FALSE(fs::exists(root));
}

TEST(TempWorkFolder, GoesAlsoWhenTheWorkFails) {
    std::string root;
    try {
        qv::cli::TempWorkFolder temp;
        root = temp.Root();
        std::ofstream(root + "partial") << "x";
        // The exception leaves the block, so the folder's destructor runs during unwinding, before
        // the handler.
        throw std::runtime_error("work failed");
    } catch (const std::runtime_error&) {
    }
    // The handler would also catch a runtime error from creating the folder. The root would then
    // be empty and the last check would pass without having tested anything.
    ASSERT_NE(root, "");
    EXPECT_FALSE(fs::exists(root));
}

// A killed run's work folder (its lock gone) is removed by the next run; a live run's stays.
TEST(TempWorkFolder, RemovesWorkFoldersOfKilledRunsOnly) {
    // TMPDIR points into a folder of the test's own, so the clean-up sees only what is set up here
    // and not the machine's real temporary folder.
    qv::test::TempDir tmp;
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string saved = oldTmp ? oldTmp : "";
    ::setenv("TMPDIR", tmp.Root().c_str(), 1);
    tmp.Write("quirevale-cli-killed/book/OPS/a.css", "left behind");
    // The mark without a held lock is what makes this folder look like that of a killed run.
    tmp.Write(std::string("quirevale-cli-killed/") + qv::cli::kLockedMark, "");
    tmp.Write("other-program/keep.txt", "not ours");
    {
        qv::cli::TempWorkFolder live;
        // The second folder is created while the first is alive, so its clean-up meets a marked
        // folder whose lock is held and has to leave it.
        qv::cli::TempWorkFolder next;
        EXPECT_TRUE(fs::exists(live.Root()));
        EXPECT_TRUE(fs::exists(next.Root()));
        EXPECT_FALSE(fs::exists(tmp.Path("quirevale-cli-killed")));
        EXPECT_TRUE(fs::exists(tmp.Path("other-program/keep.txt")));
    }
    // Both work folders have ended by now. The other program's folder stays because its name does
    // not begin like a work folder's.
    EXPECT_EQ(tmp.List(), std::vector<std::string>{"other-program"});
    if (oldTmp)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

// What a run finds in the temporary folder, and whether it may remove it as a killed run's. Only
// the user's own folders whose lock is free go, and of those only what a killed run leaves: a
// marked folder, or one too old to be still in the making. Nothing is ever reached through a link.
TEST(TempWorkFolder, StaleFoldersAreOnlyTheUsersOwnAbandonedOnes) {
    struct Case {
        const char* what;
        std::function<void(TempDir&, const std::string& name)> make;
        bool removed;
        // Only the row that changes owners sets this; the others leave it out and get false.
        bool needsRoot = false;
    };
    auto marked = [](TempDir& tmp, const std::string& name) {
        tmp.Write(name + "/book/OPS/a.css", "left behind");
        tmp.Write(name + "/" + qv::cli::kLockedMark, "");
    };
    // Sets the access and modification times back by the given number of seconds. Adding an entry
    // to the folder later would make it new again, so this has to be the last step.
    auto age = [](TempDir& tmp, const std::string& name, int seconds) {
        const timespec times[2] = {{::time(nullptr) - seconds, 0}, {::time(nullptr) - seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, tmp.Path(name).c_str(), times, 0), 0);
    };
    const Case cases[] = {
        {"marked, lock free", marked, true},
        {"fresh, not yet marked",
         [](TempDir& tmp, const std::string& name) { tmp.Write(name + "/book/x", "x"); }, false},
        {"unmarked for hours",
         [&](TempDir& tmp, const std::string& name) {
             fs::create_directories(tmp.Path(name));
             // Two hours are 7200 seconds. The fresh folder in the row before has no mark either
             // and stays, so age alone decides between the two.
             age(tmp, name, 2 * 60 * 60);
         },
         true},
        {"marked, but another user's",
         [&](TempDir& tmp, const std::string& name) {
             marked(tmp, name);
             // The folder is marked and its lock is free, so the owner is the only thing left that
             // can save it. The iterator visits the contents but not the folder itself, which is
             // changed separately below.
             for (const auto& e : fs::recursive_directory_iterator(tmp.Path(name)))
                 ASSERT_EQ(::lchown(e.path().c_str(), 65534, 65534), 0);
             ASSERT_EQ(::lchown(tmp.Path(name).c_str(), 65534, 65534), 0);
         },
         false, true},
        {"a link to a marked folder elsewhere",
         [&](TempDir& tmp, const std::string& name) {
             marked(tmp, "elsewhere");
             // The link has a work folder's name and leads to a folder that would qualify for
             // removal. Neither the link nor anything behind it may go.
             fs::create_directory_symlink(tmp.Path("elsewhere"), tmp.Path(name));
         },
         false},
        {"a file", [](TempDir& tmp, const std::string& name) { tmp.Write(name, "x"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0)
            continue;  // only root can give a folder to another user
        // A new temporary folder for each case, so what one case leaves behind cannot affect the
        // next.
        TempDir tmp;
        const std::string name = "quirevale-cli-case";
        c.make(tmp, name);
        qv::cli::RemoveStaleWorkFolders(tmp.Root());
        // symlink_status looks at the link itself; a plain exists would follow it and answer for
        // the target.
        EXPECT_EQ(fs::exists(fs::symlink_status(tmp.Path(name))), !c.removed);
        if (fs::exists(tmp.Path("elsewhere"))) {
            EXPECT_TRUE(fs::exists(tmp.Path("elsewhere/book/OPS/a.css")));
        }
    }
}

// A live run's folder, and one another process holds locked, stay.
TEST(TempWorkFolder, AFolderWhoseLockIsHeldStays) {
    TempDir tmp;
    tmp.Write(std::string("quirevale-cli-held/") + qv::cli::kLockedMark, "");
    // flock works on any open descriptor, so opening the folder read-only is enough to lock it.
    const int held = ::open(tmp.Path("quirevale-cli-held").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    // The lock belongs to this open descriptor and not to the process, so a second open of the
    // folder is refused the lock even within the same test.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    qv::cli::RemoveStaleWorkFolders(tmp.Root());
    EXPECT_TRUE(fs::exists(tmp.Path("quirevale-cli-held")));
    ::close(held);
    // Closing the descriptor released the lock. Nothing else changed between the two calls, so the
    // lock alone kept the folder the first time.
    qv::cli::RemoveStaleWorkFolders(tmp.Root());
    EXPECT_FALSE(fs::exists(tmp.Path("quirevale-cli-held")));
}
