/*
 * Checks the path of a metadata table from CSV text to the edits of an Edit command, and the rows
 * written in the other direction. CSV text is first split into rows with their line numbers, then
 * the header row maps columns to book fields, and last the books and their fields are put into the
 * command's options. Errors travel as text in the result, where an empty string means success, and
 * the tests pin their exact wording. A refused table yields no rows or books at all.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/CsvTable.h"
#include "cli/MetadataTable.h"
#include "support/TempDir.h"

using qv::BookField;
using qv::cli::CsvLine;
using qv::cli::CsvRow;
using qv::cli::ReadCsv;

namespace {

// The order of these 13 columns also fixes the position of each cell in the rows expected from
// MetadataRow below.
const char kHeader[] =
    "file,title,titleSort,authors,authorSort,series,seriesIndex,language,"
    "publisher,date,comments,tags,identifiers\r\n";

}  // namespace

// A comma, a quote, CR or LF makes a cell quoted, and quotes inside it are doubled; blanks and "&"
// alone do not. A row of one empty cell becomes a bare CR LF, the same bytes as a blank line.
TEST(CsvLine, QuotesOnlyCellsThatNeedItAndEndsWithCrLf) {
    struct Case {
        CsvRow row;
        std::string line;
    } cases[] = {
        {{"a", "b c", ""}, "a,b c,\r\n"},
        {{"A & B", "x, y"}, "A & B,\"x, y\"\r\n"},
        {{"say \"hi\""}, "\"say \"\"hi\"\"\"\r\n"},
        {{"two\nlines", "cr\rhere", "crlf\r\nhere"},
         "\"two\nlines\",\"cr\rhere\",\"crlf\r\nhere\"\r\n"},
        {{"中文, 書"}, "\"中文, 書\"\r\n"},
        {{""}, "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(CsvLine(c.row), c.line);
    }
}

TEST(ReadCsv, ReadsWhatSpreadsheetsWrite) {
    using Rows = std::vector<CsvRow>;
    struct Case {
        const char* what;
        std::string text;
        Rows rows;
        std::vector<std::size_t> lines;
    } cases[] = {
        {"crlf", "a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}, {1, 2}},
        {"lf without last end", "a,b\n1,2", {{"a", "b"}, {"1", "2"}}, {1, 2}},
        {"cr alone", "a,b\r1,2\r", {{"a", "b"}, {"1", "2"}}, {1, 2}},
        {"utf-8 mark",
         "\xEF\xBB\xBF"
         "file,title\n",
         {{"file", "title"}},
         {1}},
        {"empty cells", ",\n,x\n", {{"", ""}, {"", "x"}}, {1, 2}},
        {"quoted comma, quote and line ends",
         "a,b\n\"x, \"\"y\"\"\",\"one\r\ntwo\nthree\"\nlast,row\n",
         {{"a", "b"}, {"x, \"y\"", "one\r\ntwo\nthree"}, {"last", "row"}},
         {1, 2, 5}},
        {"quoted empty cell", "\"\"\n", {{""}}, {1}},
        {"blank lines are no rows", "a\n\n\r\nb\n\n", {{"a"}, {"b"}}, {1, 4}},
        {"nothing", "", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const qv::cli::CsvTable table = ReadCsv(c.text);
        EXPECT_EQ(table.Error, "");
        EXPECT_EQ(table.Rows, c.rows);
        EXPECT_EQ(table.Lines, c.lines);
    }
}

TEST(ReadCsv, WhatItWritesReadsBack) {
    // The last row has two empty cells, so it is written as "," and is not mistaken for a blank
    // line.
    const std::vector<CsvRow> rows{{"file", "title"}, {"a \"b\".epub", "x,\r\ny"}, {"", ""}};
    std::string text;
    for (const CsvRow& row : rows)
        text += CsvLine(row);
    EXPECT_EQ(ReadCsv(text).Rows, rows);
}

TEST(ReadCsv, RefusesTablesThatAreNotWellFormed) {
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {"a,b\n1,2,3\n", "line 2: 3 cells where the first row has 2"},
        {"a,b\n1\n", "line 2: 1 cells where the first row has 2"},
        {"a,b\nx\"y\",2\n", "line 2: a quote inside a cell that does not start with one"},
        {"a,b\n\"x\"y,2\n", "line 2: text after the closing quote of a cell"},
        {"a,b\n\"x\" ,2\n", "line 2: text after the closing quote of a cell"},
        {"a,b\n1,\"never\nends\n", "line 2: a quoted cell that never ends"},
        {"a,b\n\"two\nlines\",2,3\n", "line 2: 3 cells where the first row has 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const qv::cli::CsvTable table = ReadCsv(c.text);
        EXPECT_EQ(table.Error, c.error);
        // The first row was well-formed in these cases, yet it is not handed out either.
        EXPECT_TRUE(table.Rows.empty());
    }
}

TEST(MetadataRow, IsTheFileThenEveryFieldInTheHeadersOrder) {
    EXPECT_EQ(CsvLine(qv::cli::MetadataHeader()), kHeader);
    qv::BookInfo info;
    // Fields that are not set here, such as the sort title and the series, must come out as empty
    // cells, so that later values stay under their columns.
    info.SetTitle("T");
    info.SetField(BookField::Authors, "A & B");
    info.SetField(BookField::SeriesIndex, "2");
    info.SetField(BookField::Tags, "x, y");
    info.SetField(BookField::Identifiers, "isbn:1, uuid:u");
    EXPECT_EQ(qv::cli::MetadataRow("b/a.epub", &info),
              (CsvRow{"b/a.epub", "T", "", "A & B", "", "", "2", "", "", "", "", "x, y",
                      "isbn:1, uuid:u"}));
    // Without book information the row keeps its full width: the file name and 12 empty cells.
    EXPECT_EQ(qv::cli::MetadataRow("gone.epub", nullptr),
              (CsvRow{"gone.epub", "", "", "", "", "", "", "", "", "", "", "", ""}));
}

// Columns may come in any order and may be a subset. An empty cell means that the field is not
// given, so it is missing from the book's fields instead of being set to empty text. A row with
// only a file still yields a book, with no fields.
TEST(ReadMetadataTable, TakesTheCellsGivenAndTheBooksFromTheTablesFolder) {
    const std::string text =
        "\xEF\xBB\xBF"
        "tags,file,seriesIndex,title,identifiers\n"
        "\"a, b\",one.epub,,New,\n"
        ",/abs/two.epub,1.5,,isbn:9780306406157\n"
        ",sub/three.epub,,,\n";
    struct Case {
        // The folder is put before relative names only: with "tables", "one.epub" becomes
        // "tables/one.epub", while "/abs/two.epub" stays as it is. An empty folder leaves every
        // name unchanged.
        std::string folder;
        std::vector<std::string> books;
    } cases[] = {
        {"", {"one.epub", "/abs/two.epub", "sub/three.epub"}},
        {"tables", {"tables/one.epub", "/abs/two.epub", "tables/sub/three.epub"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const qv::cli::MetadataTable table = qv::cli::ReadMetadataTable(text, c.folder);
        ASSERT_EQ(table.Error, "");
        const std::vector<qv::cli::BookMetadata> expected{
            {c.books[0], {{BookField::Tags, "a, b"}, {BookField::Title, "New"}}},
            {c.books[1],
             {{BookField::SeriesIndex, "1.5"}, {BookField::Identifiers, "isbn:9780306406157"}}},
            {c.books[2], {}},
        };
        EXPECT_EQ(table.Books, expected);
    }
}

// Column names must match exactly, including case, and may not repeat. Values are checked while
// the table is read, and the message then names line and column. Errors of the CSV layer, as in
// the last case, come through unchanged.
TEST(ReadMetadataTable, RefusesATableThatCannotBeApplied) {
    const std::string columns =
        "the columns are file, title, titleSort, authors, authorSort, "
        "series, seriesIndex, language, publisher, date, comments, tags, "
        "identifiers";
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {"",
         "the table is empty; its first row names the columns: file, title, titleSort, "
         "authors, authorSort, series, seriesIndex, language, publisher, date, comments, "
         "tags, identifiers"},
        {"file,title\n", "the table names no book"},
        {"title,series\nT,S\n", "the table has no 'file' column naming the books"},
        {"file,Title\na.epub,T\n", "the column 'Title' is no field; " + columns},
        {"file,cover\na.epub,c.jpg\n", "the column 'cover' is no field; " + columns},
        {"file,title-sort\na.epub,T\n", "the column 'title-sort' is no field; " + columns},
        {"file,title,title\na.epub,T,U\n", "the column 'title' comes twice"},
        {"file,title\na.epub,T\n,U\n", "line 3: no book in the 'file' column"},
        {"file,date\na.epub,2024\nb.epub,May\n",
         "line 3: column 'date': The date \"May\" is no date such as 2024-05-01"},
        {"file,language\na.epub,not a tag\n",
         "line 2: column 'language': The language \"not a tag\" is no language tag such as en, "
         "zh-Hans or pt-BR"},
        {"file,seriesIndex\na.epub,two\n",
         "line 2: column 'seriesIndex': The series index \"two\" is no number such as 2 or 1.5"},
        {"file,identifiers\na.epub,9780306406157\n",
         "line 2: column 'identifiers': The identifiers \"9780306406157\" are not written as "
         "scheme:value, such as isbn:9780306406157"},
        {"file,title\na.epub,\"T\n", "line 2: a quoted cell that never ends"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const qv::cli::MetadataTable table = qv::cli::ReadMetadataTable(c.text, "");
        EXPECT_EQ(table.Error, c.error);
        EXPECT_TRUE(table.Books.empty());
    }
}

TEST(TakeMetadataTable, FillsTheBooksAndFieldsOrNamesTheTable) {
    qv::test::TempDir dir;
    const std::string good = dir.Write("t/good.csv", "file,series\na.epub,S\n/b.epub,\n");
    const std::string bad = dir.Write("bad.csv", "file,colour\na.epub,red\n");
    qv::cli::CliOptions options;
    options.Command = qv::cli::CliCommand::Edit;
    // With no table named, the call succeeds and adds no books.
    EXPECT_EQ(qv::cli::TakeMetadataTable(options), "");
    EXPECT_TRUE(options.Books.empty());

    options.Metadata = good;
    EXPECT_EQ(qv::cli::TakeMetadataTable(options), "");
    // Relative books are found from the folder of the table, here "t", and not from the working
    // folder.
    EXPECT_EQ(options.Books, (std::vector<std::string>{dir.Path("t/a.epub"), "/b.epub"}));
    // One entry per book, in the same order as Books. The empty series cell of "/b.epub" gives an
    // empty entry, which keeps the two lists aligned.
    EXPECT_EQ(options.TableFields,
              (std::vector<qv::BookFieldValues>{{{BookField::Series, "S"}}, {}}));

    options.Metadata = bad;
    // Only the start is compared, since the message goes on to list the columns. The option and
    // the table's path come before the reader's own error.
    EXPECT_TRUE(qv::cli::TakeMetadataTable(options).starts_with(
        "option '--metadata': " + bad + ": the column 'colour' is no field"));
    // A table that cannot be opened is reported in the returned text as well, with the system's
    // reason at the end.
    options.Metadata = dir.Path("none.csv");
    EXPECT_EQ(qv::cli::TakeMetadataTable(options), "option '--metadata': Cannot open file \"" +
                                                       dir.Path("none.csv") +
                                                       "\". No such file or directory");
}
