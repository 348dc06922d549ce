/*
 * Converts between the fields of books and rows of a table, and loads such a table into the
 * command line's options. Header and rows are both written by walking kBookFields, so their
 * columns line up, while reading goes by the names in the header. ReadMetadataTable settles the
 * header before it looks at a book row and gives up at the first problem. TakeMetadataTable
 * changes the options only after the whole table has passed.
 */
#include "cli/MetadataTable.h"

#include <filesystem>
#include <optional>
#include <set>

#include "platform/Errors.h"
#include "platform/fs/FileIo.h"

namespace qv::cli {

namespace {

constexpr const char* kFileColumn = "file";

// The match is exact: a key in another case or with a space beside it is no field.
std::optional<BookField> FieldOfKey(std::string_view key) {
    for (const BookFieldName& name : kBookFields) {
        if (key == name.JsonKey)
            return name.Field;
    }
    return std::nullopt;
}

std::string Quoted(std::string_view s) {
    return "'" + std::string(s) + "'";
}

std::string ColumnList() {
    std::string list = kFileColumn;
    for (const BookFieldName& name : kBookFields)
        list += std::string(", ") + name.JsonKey;
    return list;
}

}  // namespace

CsvRow MetadataHeader() {
    CsvRow row{kFileColumn};
    for (const BookFieldName& name : kBookFields)
        row.emplace_back(name.JsonKey);
    return row;
}

// Without info the field cells are still written, empty, so the row is as long as the header;
// ReadCsv refuses a table whose rows differ in length.
CsvRow MetadataRow(const std::string& file, const BookInfo* info) {
    CsvRow row{file};
    for (const BookFieldName& name : kBookFields)
        row.push_back(info ? info->GetField(name.Field) : std::string());
    return row;
}

MetadataTable ReadMetadataTable(std::string_view text, const std::string& tableFolder) {
    MetadataTable result;
    // Drops the books read so far, so that an error does not come with part of a list.
    auto fail = [&](const std::string& error) {
        result.Books.clear();
        result.Error = error;
        return result;
    };
    const CsvTable table = ReadCsv(text);
    if (!table.Error.empty())
        return fail(table.Error);
    if (table.Rows.empty())
        return fail("the table is empty; its first row names the columns: " + ColumnList());
    // Which field each column holds; the file column holds none.
    const CsvRow& header = table.Rows.front();
    std::vector<std::optional<BookField>> columns;
    std::optional<std::size_t> fileColumn;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < header.size(); ++i) {
        const std::string& name = header[i];
        if (!seen.insert(name).second)
            return fail("the column " + Quoted(name) + " comes twice");
        if (name == kFileColumn)
            fileColumn = i;
        else if (!FieldOfKey(name))
            return fail("the column " + Quoted(name) + " is no field; the columns are " +
                        ColumnList());
        // Every header cell gets an entry, the file column too, so that columns[c] describes
        // row[c].
        columns.push_back(FieldOfKey(name));
    }
    if (!fileColumn)
        return fail("the table has no 'file' column naming the books");
    namespace fs = std::filesystem;
    // Row 0 is the header. ReadCsv has checked that each row has as many cells as the first, so
    // indexing row by fileColumn and columns by c stays in range.
    for (std::size_t r = 1; r < table.Rows.size(); ++r) {
        const CsvRow& row = table.Rows[r];
        // The line comes from Lines, not from r, since blank lines and line ends inside quoted
        // cells make the two drift apart.
        const std::string at = "line " + std::to_string(table.Lines[r]) + ": ";
        BookMetadata book;
        const std::string& file = row[*fileColumn];
        if (file.empty())
            return fail(at + "no book in the 'file' column");
        book.Book = tableFolder.empty() || fs::path(file).is_absolute()
                        ? file
                        : (fs::path(tableFolder) / file).string();
        for (std::size_t c = 0; c < row.size(); ++c) {
            // An empty cell leaves its field out of book.Fields instead of setting it to empty
            // text.
            if (!columns[c] || row[c].empty())
                continue;
            const std::string problem = FieldValueProblem(*columns[c], row[c]);
            if (!problem.empty())
                return fail(at + "column " + Quoted(header[c]) + ": " + problem);
            book.Fields[*columns[c]] = row[c];
        }
        result.Books.push_back(std::move(book));
    }
    if (result.Books.empty())
        return fail("the table names no book");
    return result;
}

std::string TakeMetadataTable(CliOptions& options) {
    if (!options.Metadata)
        return "";
    std::string text;
    try {
        text = ReadWholeFile(*options.Metadata);
    } catch (const std::exception& e) {
        return "option '--metadata': " + std::string(e.what());
    }
    // A table given by a bare file name has an empty parent path, which leaves its relative file
    // cells as they are.
    MetadataTable table =
        ReadMetadataTable(text, std::filesystem::path(*options.Metadata).parent_path().string());
    if (!table.Error.empty())
        return "option '--metadata': " + *options.Metadata + ": " + table.Error;
    // The table's books replace those already in the options. Both lists are filled in step, so
    // entry i of TableFields belongs to entry i of Books.
    options.Books.clear();
    options.TableFields.clear();
    for (BookMetadata& book : table.Books) {
        options.Books.push_back(std::move(book.Book));
        options.TableFields.push_back(std::move(book.Fields));
    }
    return "";
}

}  // namespace qv::cli
