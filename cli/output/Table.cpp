/*
 * Measures, narrows and draws tables as text, boxed or plain, and also writes aligned columns
 * without a header. renderTable drives it: given a terminal width it shrinks tables through
 * Table::fitted, picks one style for the whole list, then has Table::rendered draw each into one
 * string. Widths count the terminal columns of a cell's one-line form, not bytes, and fitting,
 * choosing the style and drawing must measure alike, or a table judged to fit would overflow. Rows
 * may be shorter or longer than the header. flooredInt stands apart and turns doubles into whole
 * numbers without overflow.
 */
#include "cli/output/Table.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <string_view>
#include <limits>

#include "cli/output/DisplayWidth.hpp"
#include "cli/output/OneLineText.hpp"

namespace quib::cli {

namespace {

using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

std::size_t columnCount(const Row& header, const Rows& rows, const std::optional<Row>& total) {
    std::size_t count = header.size();
    for (const Row& row : rows) count = std::max(count, row.size());
    if (total) count = std::max(count, total->size());
    return count;
}

std::size_t sum(const std::vector<std::size_t>& widths) {
    std::size_t total = 0;
    for (std::size_t width : widths) total += width;
    return total;
}

// Each column brings a bar and a space on either side, and one last bar closes the line: widths 5
// and 8 take 13 + 6 + 1 = 20.
std::size_t boxedWidthOf(const std::vector<std::size_t>& widths) {
    return sum(widths) + 3 * widths.size() + 1;
}

std::size_t plainWidthOf(const std::vector<std::size_t>& widths) {
    // Without columns, size() - 1 would wrap round to a huge unsigned number.
    if (widths.empty()) return 0;
    return sum(widths) + 2 * (widths.size() - 1);
}

Row flattenedRow(const Row& row) {
    Row out;
    out.reserve(row.size());
    for (const std::string& cell : row) out.push_back(oneLineText(cell));
    return out;
}

std::string padded(const std::string& cell, std::size_t width, bool alignRight) {
    const std::size_t used = displayWidth(cell);
    // A cell wider than its column gets no padding; the unsigned difference would wrap otherwise.
    const std::string spaces(width > used ? width - used : 0, ' ');
    return alignRight ? spaces + cell : cell + spaces;
}

// The piece is a string rather than a char because a box-drawing character takes several bytes in
// UTF-8.
std::string repeated(std::string_view piece, std::size_t count) {
    std::string out;
    out.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i) out += piece;
    return out;
}

void trimTrailingSpaces(std::string& line) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
}

std::size_t oneLineWidth(std::string_view cell) {
    return isOneLine(cell) ? displayWidth(cell) : displayWidth(oneLineText(cell));
}

// A row's cells in their one-line form, each with its width: the cells are measured once,
// and copied only where the one-line form differs.
struct FlatCell {
    // Borrowed from the table's own cell or from the FlatRows that made it, so both must outlive
    // this.
    std::string_view text;
    std::size_t width = 0;
};

class FlatRows {
public:
    std::vector<FlatCell> row(const Row& cells) {
        std::vector<FlatCell> out;
        out.reserve(cells.size());
        for (const std::string& cell : cells) {
            if (isOneLine(cell)) {
                out.push_back({cell, displayWidth(cell)});
            } else {
                const std::string& flat = rewritten_.emplace_back(oneLineText(cell));
                out.push_back({flat, displayWidth(flat)});
            }
        }
        return out;
    }

private:
    // A deque leaves its elements in place as it grows at the end, so views handed out earlier
    // stay valid. A vector would move the strings, and short ones carry their characters with
    // them.
    std::deque<std::string> rewritten_;
};

}  // namespace

// Table::rendered measures again from its flat cells and must reach the same widths, since fitting
// and the choice of a box rest on these.
std::vector<std::size_t> columnWidths(const Row& header, const Rows& rows,
                                      const std::optional<Row>& total) {
    std::vector<std::size_t> widths(columnCount(header, rows, total), 0);
    const auto measure = [&](const Row& row) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], oneLineWidth(row[i]));
        }
    };
    measure(header);
    for (const Row& row : rows) measure(row);
    if (total) measure(*total);
    return widths;
}

std::size_t boxedWidth(const Row& header, const Rows& rows, const std::optional<Row>& total) {
    return boxedWidthOf(columnWidths(header, rows, total));
}

std::size_t plainWidth(const Row& header, const Rows& rows, const std::optional<Row>& total) {
    return plainWidthOf(columnWidths(header, rows, total));
}

// Expects cells already in their one-line form, since it measures them as they stand. Cells beyond
// the given widths are left alone.
std::vector<std::string> fitCells(const Row& row, const std::vector<std::size_t>& widths) {
    Row out = row;
    for (std::size_t i = 0; i < out.size() && i < widths.size(); ++i) {
        const std::size_t width = widths[i];
        if (displayWidth(out[i]) <= width) continue;
        // One column is kept for the ellipsis. A cell of double-width characters cut to 4 has room
        // for 3, keeps one character (2 columns) and ends at 3; drawing pads the rest.
        const std::size_t room = width > 0 ? width - 1 : 0;
        std::string kept;
        std::size_t used = 0;
        // Cutting between whole clusters keeps a base character together with its combining marks.
        for (std::string_view cluster : graphemeClusters(out[i])) {
            const std::size_t next = used + clusterWidth(cluster);
            if (next > room) break;
            kept += cluster;
            used = next;
        }
        out[i] = kept + "\u2026";
    }
    return out;
}

Table Table::flattened() const {
    Table out = *this;
    out.header = flattenedRow(header);
    for (Row& row : out.rows) row = flattenedRow(row);
    if (out.total) out.total = flattenedRow(*out.total);
    return out;
}

// Only the columns listed in `text` give way, and none is cut below its header or total cell, so
// the result can still be wider than asked. With nothing to cut, the table comes back as it was,
// line breaks in cells included.
Table Table::fitted(std::size_t width, bool boxed) const {
    std::vector<std::size_t> widths = columnWidths(header, rows, total);
    const std::size_t needed = boxed ? boxedWidthOf(widths) : plainWidthOf(widths);
    if (needed <= width) return *this;
    std::size_t excess = needed - width;

    // At least 1 even under an empty header, so that a cut cell has a column for its ellipsis.
    std::vector<std::size_t> minimum(widths.size(), 1);
    for (std::size_t i = 0; i < widths.size(); ++i) {
        if (i < header.size()) {
            minimum[i] = std::max(minimum[i], displayWidth(oneLineText(header[i])));
        }
        if (total && i < total->size()) {
            minimum[i] = std::max(minimum[i], displayWidth(oneLineText((*total)[i])));
        }
    }

    bool changed = false;
    // Each round lowers the widest columns to the next width. With text widths 30, 20 and 10, low
    // minimums and an excess of 16, the first round cuts 10 (20, 20, 10) and the second cuts 3
    // from each of two (17, 17, 10).
    while (excess > 0) {
        std::vector<std::size_t> candidates;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            if (text.count(i) > 0 && widths[i] > minimum[i]) candidates.push_back(i);
        }
        // What was cut so far is kept even though the table still does not fit.
        if (candidates.empty()) break;
        std::size_t widest = 0;
        for (std::size_t i : candidates) widest = std::max(widest, widths[i]);
        std::size_t runnerUp = 0;
        std::vector<std::size_t> widestColumns;
        for (std::size_t i : candidates) {
            if (widths[i] == widest) {
                widestColumns.push_back(i);
            } else {
                runnerUp = std::max(runnerUp, widths[i]);
            }
        }
        // Level the widest columns down together, never below the next width or a minimum.
        std::size_t step = (excess + widestColumns.size() - 1) / widestColumns.size();
        // A candidate is above its minimum and the widest is above the runner-up, so the step
        // stays at least 1 and the loop ends.
        for (std::size_t i : widestColumns) {
            step = std::min(step, widest - std::max(minimum[i], runnerUp));
        }
        // The step was rounded up, so the last columns may take less: an excess of 5 over two
        // columns is cut as 3 and 2.
        for (std::size_t i : widestColumns) {
            if (excess == 0) break;
            const std::size_t cut = std::min(step, excess);
            widths[i] -= cut;
            excess -= cut;
            if (cut > 0) changed = true;
        }
    }
    if (!changed) return *this;

    // Flattened first because fitCells measures raw cells. The header needs no cutting, as no
    // column went below its width.
    Table out = flattened();
    for (Row& row : out.rows) row = fitCells(row, widths);
    if (out.total) out.total = fitCells(*out.total, widths);
    return out;
}

std::string Table::rendered(bool boxed) const {
    FlatRows flatRows;
    const std::vector<FlatCell> flatHeader = flatRows.row(header);
    std::vector<std::vector<FlatCell>> flatBody;
    flatBody.reserve(rows.size());
    for (const Row& row : rows) flatBody.push_back(flatRows.row(row));
    std::optional<std::vector<FlatCell>> flatTotal;
    if (total) flatTotal = flatRows.row(*total);

    std::vector<std::size_t> widths(columnCount(header, rows, total), 0);
    const auto measure = [&](const std::vector<FlatCell>& row) {
        for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].width);
    };
    measure(flatHeader);
    for (const auto& row : flatBody) measure(row);
    if (flatTotal) measure(*flatTotal);
    // Past this point at least the header line and a rule are written, so there is a last line
    // break to remove.
    if (widths.empty()) return "";

    std::string out;
    std::string line;
    const auto finish = [&] {
        // Boxed lines end in a bar and need their padding; plain ones would only carry invisible
        // spaces.
        if (!boxed) trimTrailingSpaces(line);
        out += line;
        out += '\n';
        line.clear();
    };
    const auto cells = [&](const std::vector<FlatCell>& row, std::string_view separator) {
        for (std::size_t i = 0; i < widths.size(); ++i) {
            if (i > 0) line += separator;
            // A short row is filled with empty cells so that later separators stay in line.
            const FlatCell cell = i < row.size() ? row[i] : FlatCell{};
            const std::size_t spaces = widths[i] > cell.width ? widths[i] - cell.width : 0;
            if (right.count(i) > 0) {
                line.append(spaces, ' ');
                line += cell.text;
            } else {
                line += cell.text;
                line.append(spaces, ' ');
            }
        }
    };

    if (boxed) {
        const auto rule = [&](std::string_view left, std::string_view middle,
                              std::string_view end) {
            line += left;
            for (std::size_t i = 0; i < widths.size(); ++i) {
                if (i > 0) line += middle;
                // The 2 covers the space on each side of a cell, which keeps the rule's joints
                // under the bars.
                line += repeated("\u2500", widths[i] + 2);
            }
            line += end;
            finish();
        };
        const auto row = [&](const std::vector<FlatCell>& cellsOfRow) {
            line += "\u2502 ";
            cells(cellsOfRow, " \u2502 ");
            line += " \u2502";
            finish();
        };
        rule("\u256D", "\u252C", "\u256E");
        row(flatHeader);
        rule("\u251C", "\u253C", "\u2524");
        for (const auto& body : flatBody) row(body);
        if (flatTotal) {
            rule("\u251C", "\u253C", "\u2524");
            row(*flatTotal);
        }
        rule("\u2570", "\u2534", "\u256F");
    } else {
        const auto rule = [&] {
            for (std::size_t i = 0; i < widths.size(); ++i) {
                if (i > 0) line += "  ";
                line.append(widths[i], '-');
            }
            finish();
        };
        const auto row = [&](const std::vector<FlatCell>& cellsOfRow) {
            cells(cellsOfRow, "  ");
            finish();
        };
        row(flatHeader);
        rule();
        for (const auto& body : flatBody) row(body);
        if (flatTotal) {
            rule();
            row(*flatTotal);
        }
    }
    // Lines are joined, with no break after the last.
    out.pop_back();
    return out;
}

std::vector<std::string> renderTable(const std::vector<Table>& tables,
                                     std::optional<int> terminalColumns, bool boxDrawing,
                                     const TableOptions& options) {
    if (tables.empty()) return {};
    std::optional<std::size_t> columns;
    // A negative count becomes 0 before the cast, which would otherwise make it enormous.
    if (terminalColumns) columns = static_cast<std::size_t>(std::max(*terminalColumns, 0));
    // Fitted copies only where there is a terminal to fit.
    std::vector<Table> fittedTables;
    std::vector<const Table*> ready;
    ready.reserve(tables.size());
    if (columns) {
        fittedTables.reserve(tables.size());
        for (const Table& table : tables) {
            // The automatic style is fitted to the plain width, so cells are not cut just to make
            // room for a box.
            fittedTables.push_back(
                table.fitted(*columns, options.style == TableStyle::boxed));
        }
        // Pointers are taken only once the vector has stopped growing.
        for (const Table& table : fittedTables) ready.push_back(&table);
    } else {
        for (const Table& table : tables) ready.push_back(&table);
    }
    const auto widest = [&] {
        std::size_t most = 0;
        for (const Table* table : ready) {
            most = std::max(most, boxedWidth(table->header, table->rows, table->total));
        }
        return most;
    };
    bool boxed = false;
    switch (options.style) {
        case TableStyle::boxed:
            boxed = true;
            break;
        case TableStyle::plain:
            boxed = false;
            break;
        case TableStyle::automatic:
            // One table too wide for a box makes them all plain. Two columns that need 77 plain
            // need 82 boxed, so at 80 they print plain and uncut. Without a known terminal width
            // there is no box either.
            boxed = boxDrawing && columns && *columns >= widest();
            break;
    }
    std::vector<std::string> texts;
    texts.reserve(ready.size());
    for (const Table* table : ready) texts.push_back(table->rendered(boxed));
    return texts;
}

std::string alignedColumns(const Rows& rows) {
    Rows flat;
    flat.reserve(rows.size());
    for (const Row& row : rows) flat.push_back(flattenedRow(row));
    std::size_t count = 0;
    for (const Row& row : flat) count = std::max(count, row.size());
    if (count == 0) return "";
    std::vector<std::size_t> widths(count, 0);
    for (const Row& row : flat) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], displayWidth(row[i]));
        }
    }
    std::string out;
    for (std::size_t r = 0; r < flat.size(); ++r) {
        std::string line;
        const Row& row = flat[r];
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0) line += "  ";
            // A row's last cell is not padded, but its width still counts for the column, so a
            // long one pushes the next column right in longer rows.
            line += i + 1 < row.size() ? padded(row[i], widths[i], false) : row[i];
        }
        trimTrailingSpaces(line);
        if (r > 0) out += '\n';
        out += line;
    }
    return out;
}

// Rounds towards negative infinity, so 59.9 gives 59 and -0.5 gives -1. Out-of-range values and
// infinities are clamped before the cast, which is undefined for them.
std::int64_t flooredInt(double value) {
    // 2^63 itself is the first double that no int64_t holds.
    constexpr double limit = 9223372036854775808.0;
    if (std::isnan(value)) return 0;
    const double floored = std::floor(value);
    // This is 2^63 - 1024, the largest double below the limit, not the largest int64_t.
    if (floored >= limit) return 9223372036854774784;
    if (floored <= -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(floored);
}

}  // namespace quib::cli
