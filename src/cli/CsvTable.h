// Tables of text as comma-separated values (RFC 4180): what "show --csv" writes and what
// "edit --metadata" reads back after a spreadsheet has had it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qv::cli {

using CsvRow = std::vector<std::string>;

// One row as a line of the table, ending with CR LF. A cell holding a comma, a quote, CR or LF
// is quoted, its quotes doubled; the others are written as they are.
std::string CsvLine(const CsvRow& row);

// A table read from text: its rows when Error is empty.
struct CsvTable {
    std::vector<CsvRow> Rows;
    std::vector<std::size_t> Lines;  // the line each row starts on, from 1
    std::string Error;  // what is wrong and on which line, such as "line 3: a quote ..."
};

// Reads the rows of text as spreadsheets write them: a UTF-8 byte-order mark at the start is
// skipped, rows end with CR LF, LF or CR (the last one may end without), a quoted cell may hold
// commas, doubled quotes and line ends. A line with nothing on it is no row. Refused: a quote
// inside a cell that does not start with one, text after a cell's closing quote, a quoted cell
// that never ends, and rows with another number of cells than the first.
CsvTable ReadCsv(std::string_view text);

}  // namespace qv::cli
