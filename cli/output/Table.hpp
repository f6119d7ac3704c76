#pragma once
// Text tables: cells measured in terminal cells, every cell on one line, text columns
// shortened with "…" to fit the terminal, drawn with boxes or as plain columns.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/output/TableStyle.hpp"

namespace quib::cli {

struct Table {
    std::vector<std::string> header;
    // A row may hold fewer cells than there are columns; the rest print empty.
    std::vector<std::vector<std::string>> rows;
    // Columns aligned to the right (header, body and total).
    std::set<std::size_t> right;
    // Columns that may be shortened; the others (numbers, times, money) never are.
    std::set<std::size_t> text;
    // Totals, drawn after a rule of their own.
    std::optional<std::vector<std::string>> total;

    // The text columns shortened, widest first, until the table fits `width` cells in
    // the boxed or the plain layout; headers and totals are never shortened, so the
    // table may stay wider.
    Table fitted(std::size_t width, bool boxed) const;
    // The table drawn, lines joined by "\n", no final line break.
    std::string rendered(bool boxed) const;
    // Every cell in its one-line form.
    Table flattened() const;

    friend bool operator==(const Table&, const Table&) = default;
};

// The --style option's value.
struct TableOptions {
    TableStyle style = TableStyle::automatic;
};

// Draws the tables in one style, one text per table. `columns` is the terminal's width,
// absent when standard output is not a terminal.
std::vector<std::string> renderTable(const std::vector<Table>& tables, std::optional<int> columns,
                                     bool boxDrawing, const TableOptions& options);

// Per column, the widest one-line cell among header, body and total.
std::vector<std::size_t> columnWidths(const std::vector<std::string>& header,
                                      const std::vector<std::vector<std::string>>& rows,
                                      const std::optional<std::vector<std::string>>& total);
std::size_t boxedWidth(const std::vector<std::string>& header,
                       const std::vector<std::vector<std::string>>& rows,
                       const std::optional<std::vector<std::string>>& total);
std::size_t plainWidth(const std::vector<std::string>& header,
                       const std::vector<std::vector<std::string>>& rows,
                       const std::optional<std::vector<std::string>>& total);

// Each cell wider than its column cut to fit, ending in "…".
std::vector<std::string> fitCells(const std::vector<std::string>& row,
                                  const std::vector<std::size_t>& widths);

// Borderless columns separated by two spaces, the last cell of a row unpadded.
std::string alignedColumns(const std::vector<std::vector<std::string>>& rows);

// The floor of a count of seconds, held inside the 64-bit range.
std::int64_t flooredInt(double value);

}  // namespace quib::cli
