// The table of "show --csv" and "edit --metadata": a row per book, its file and every field.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "book/BookFields.h"
#include "book/BookInfo.h"
#include "cli/CliOptions.h"
#include "cli/CsvTable.h"

namespace qv::cli {

// The header row: "file", then the key of every field as "show --json" names it.
CsvRow MetadataHeader();

// The row of a book: file as given, then every field as the command line takes it ("A & B",
// "a, b"); a book that could not be read (info null) has only its file.
CsvRow MetadataRow(const std::string& file, const BookInfo* info);

// The books and fields a table gives.
struct BookMetadata {
    std::string Book;        // the file cell, a relative one taken from the table's folder
    BookFieldValues Fields;  // the cells that are not empty
    bool operator==(const BookMetadata&) const = default;
};
struct MetadataTable {
    std::vector<BookMetadata> Books;
    std::string Error;  // why the table cannot be used; "" when it can
};

// Reads the text of a table whose first row names its columns: "file" and any of the fields'
// keys, in any order. tableFolder ("" for the current folder) is put before a relative file
// cell. Refused: a table that is not well formed, a column that is no field or comes twice, no
// "file" column, a row without a file, a value the field cannot take (FieldValueProblem), and
// a table without any book.
MetadataTable ReadMetadataTable(std::string_view text, const std::string& tableFolder);

// Reads the table options.Metadata names (when given) into options.Books and
// options.TableFields. Returns the usage error, or "" when the table can be used.
std::string TakeMetadataTable(CliOptions& options);

}  // namespace qv::cli
