#include "cli/CsvTable.h"

namespace qv::cli {

std::string CsvLine(const CsvRow& row) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
        const std::string& cell = row[i];
        if (i > 0)
            line += ',';
        if (cell.find_first_of(",\"\r\n") == std::string::npos) {
            line += cell;
            continue;
        }
        line += '"';
        for (char c : cell) {
            if (c == '"')
                line += '"';
            line += c;
        }
        line += '"';
    }
    return line + "\r\n";
}

CsvTable ReadCsv(std::string_view text) {
    CsvTable table;
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    std::size_t line = 1;     // the line the reading is on, for the messages
    std::size_t rowLine = 1;  // the line the current row started on
    CsvRow row;
    std::string cell;
    bool cellQuoted = false;  // the cell started with a quote...
    bool inQuotes = false;    // ...and its closing quote has not come yet
    bool rowHasText = false;  // anything but the line end was read for this row
    auto fail = [&](std::size_t at, const std::string& what) {
        table.Rows.clear();
        table.Lines.clear();
        table.Error = "line " + std::to_string(at) + ": " + what;
        return table;
    };
    // Ends the row at a line end: takes it unless nothing was on its line. Returns why the row
    // cannot be taken, "" when it can.
    auto endRow = [&]() -> std::string {
        row.push_back(std::move(cell));
        cell.clear();
        cellQuoted = false;
        if (rowHasText) {
            if (!table.Rows.empty() && row.size() != table.Rows.front().size())
                return std::to_string(row.size()) + " cells where the first row has " +
                       std::to_string(table.Rows.front().size());
            table.Rows.push_back(std::move(row));
            table.Lines.push_back(rowLine);
        }
        row.clear();
        rowHasText = false;
        return "";
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inQuotes) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    cell += '"';
                    ++i;
                } else {
                    inQuotes = false;
                }
                continue;
            }
            if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')))
                ++line;
            cell += c;
            continue;
        }
        if (c == ',') {
            row.push_back(std::move(cell));
            cell.clear();
            cellQuoted = false;
            rowHasText = true;
            continue;
        }
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            if (const std::string problem = endRow(); !problem.empty())
                return fail(rowLine, problem);
            ++line;
            rowLine = line;
            continue;
        }
        if (cellQuoted)
            return fail(line, "text after the closing quote of a cell");
        rowHasText = true;
        if (c == '"') {
            if (!cell.empty())
                return fail(line, "a quote inside a cell that does not start with one");
            cellQuoted = inQuotes = true;
            continue;
        }
        cell += c;
    }
    if (inQuotes)
        return fail(rowLine, "a quoted cell that never ends");
    if (const std::string problem = endRow(); !problem.empty())
        return fail(rowLine, problem);
    return table;
}

}  // namespace qv::cli
