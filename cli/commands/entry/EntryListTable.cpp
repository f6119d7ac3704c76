/*
 * Lays out time entries as a table with a header, one row per entry and a line of totals. Records
 * and report entries are each reduced to RowFacts and passed through listParts, so both sources
 * get the same columns, marks and sums. The cells land in a flat ListCells, which partsTable
 * copies into a Table for later fitting and partsText draws directly. The ListShape must be
 * settled before the first row, because optional columns and the showing of seconds hold for the
 * whole list. RowFacts borrows its texts from the source, so a row must be used up within the
 * visit that delivers it.
 */
#include "cli/commands/entry/EntryListTable.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "cli/lookup/OutputRecordBuilders.hpp"
#include "cli/output/DisplayWidth.hpp"
#include "cli/output/OneLineText.hpp"
#include "model/Agent.hpp"
#include "model/BillingType.hpp"
#include "model/Currency.hpp"
#include "model/DurationFormat.hpp"
#include "model/PlainDecimal.hpp"
#include "model/RecordedZone.hpp"
#include "model/WallClock.hpp"
#include "model/ZoneText.hpp"
#include "reports/Report.hpp"

namespace quib::cli {

namespace {

using Level = LevelNames::Level;

// Floors instead of truncating, so instants before the epoch round down as well: half a second
// before it gives -1, not 0.
std::int64_t listWholeSeconds(Instant instant) {
    return std::chrono::floor<std::chrono::seconds>(instant.time_since_epoch()).count();
}

// Under a minute, measured between whole seconds; a running entry never is.
bool underAMinute(const EntryDTO& record) {
    // Both ends are floored before subtracting: 10:00:00.9 to 10:01:00.1 counts as 60 seconds and
    // so is not under a minute, though 59.2 seconds passed.
    return record.endedAt &&
           listWholeSeconds(*record.endedAt) - listWholeSeconds(record.startedAt) < 60;
}

// Two digits, or four for a year, as "%02d" and "%04d" write them.
void appendNumber(std::string& out, int value, int width) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value < 0 ? -value : value).ptr;
    const int length = static_cast<int>(end - digits);
    // The sign comes before the zeros and counts towards the width: -5 at width 4 becomes -005.
    if (value < 0) out += '-';
    for (int pad = length + (value < 0 ? 1 : 0); pad < width; ++pad) out += '0';
    out.append(digits, end);
}

// Expects 0 to 99 and moves the pointer on by two. Other values would give characters that are not
// digits, so the callers check the range first.
void putTwoDigits(char*& at, int value) {
    *at++ = static_cast<char>('0' + value / 10);
    *at++ = static_cast<char>('0' + value % 10);
}

// The texts of clockText and dateTimeText, from fields already read.
void appendClock(std::string& out, const CivilDateTime& f, bool seconds) {
    // Fields that fit two digits are written straight into a buffer of exactly HH:MM:SS; anything
    // else takes the slower path below, which gives the same form.
    if (f.hour >= 0 && f.hour < 100 && f.minute >= 0 && f.minute < 100 && f.second >= 0 &&
        f.second < 100) {
        char text[8];
        char* at = text;
        putTwoDigits(at, f.hour);
        *at++ = ':';
        putTwoDigits(at, f.minute);
        if (seconds) {
            *at++ = ':';
            putTwoDigits(at, f.second);
        }
        out.append(text, at);
        return;
    }
    appendNumber(out, f.hour, 2);
    out += ':';
    appendNumber(out, f.minute, 2);
    if (seconds) {
        out += ':';
        appendNumber(out, f.second, 2);
    }
}

void appendDateTime(std::string& out, const CivilDateTime& f, bool seconds) {
    if (f.year >= 0 && f.year < 10000 && f.month >= 0 && f.month < 100 && f.day >= 0 &&
        f.day < 100) {
        // Ten characters of date and the space after it. A year such as 2024 is written as the
        // pairs 20 and 24.
        char text[11];
        char* at = text;
        putTwoDigits(at, f.year / 100);
        putTwoDigits(at, f.year % 100);
        *at++ = '-';
        putTwoDigits(at, f.month);
        *at++ = '-';
        putTwoDigits(at, f.day);
        *at++ = ' ';
        out.append(text, at);
    } else {
        appendNumber(out, f.year, 4);
        out += '-';
        appendNumber(out, f.month, 2);
        out += '-';
        appendNumber(out, f.day, 2);
        out += ' ';
    }
    appendClock(out, f, seconds);
}

// Whether a recorded zone shows another clock than the list's, as ZoneText::differs
// answers, with each zone read once for the whole list.
class ZoneNotes {
public:
    // Keeps a reference, so the list's clock must outlive this object.
    explicit ZoneNotes(WallClock& list) : list_(list) {}

    bool differs(const std::optional<std::string>& recorded, Instant at) {
        if (!recorded) return false;
        auto found = zones_.find(*recorded);
        if (found == zones_.end()) {
            // A zone that is not real or cannot be loaded is stored as an empty clock. It then
            // counts as no different, and later rows with the same text do not try to load it
            // again.
            std::optional<WallClock> clock;
            if (RecordedZone::isReal(*recorded)) {
                if (std::optional<Calendar> zone = Calendar::make(*recorded)) clock.emplace(*zone);
            }
            found = zones_.emplace(*recorded, std::move(clock)).first;
        }
        if (!found->second) return false;
        // Offsets at this instant are compared, not names. Paris against a Berlin list gives 3600
        // on both sides in January, so no note is shown. The same pair of zones can differ at one
        // time of year and agree at another.
        return found->second->offsetSeconds(at) != list_.offsetSeconds(at);
    }

private:
    WallClock& list_;
    std::map<std::string, std::optional<WallClock>, std::less<>> zones_;
};

// Whether every byte is printable ASCII, read eight bytes at a time: such a cell is one line
// as it stands and as wide as it is long.
bool printableAscii(std::string_view text) {
    // Multiplying ones by a byte value repeats it in all eight bytes. Each test below leaves its
    // answer in the top bit of a byte, which highs picks out.
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word = 0;
        // Copied instead of read through a cast pointer, since the text need not be aligned for a
        // 64-bit read.
        std::memcpy(&word, text.data() + at, 8);
        // A line feed, 0x0A, less 0x20 wraps to 0xEA with the top bit set, while the letter 0x41
        // gives 0x21 without it. The borrow from a failing byte can mark its neighbour too, but by
        // then the word fails anyway.
        const std::uint64_t below = (word - 0x20 * ones) & ~word;  // a byte under 0x20
        // The exclusive or turns 0x7F into zero, and taking one from zero sets the top bit. Bytes
        // of 0x80 and above are caught by word itself.
        const std::uint64_t del = word ^ (0x7F * ones);
        const std::uint64_t isDel = (del - ones) & ~del;  // a byte of 0x7F
        if ((word | below | isDel) & highs) return false;
    }
    // Takes the last bytes, up to seven, and the whole of a shorter text. An empty text counts as
    // printable.
    for (; at < text.size(); ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c < 0x20 || c >= 0x7F) return false;
    }
    return true;
}

// Cells of a list kept flat: every cell in its one-line form, one after another in one text,
// each with its width, so a year's rows hold a few allocations instead of one per cell.
class ListCells {
public:
    // Cells are filled row by row. Each entry of ends_ is where a cell stops in text_, and the
    // next cell starts there; whatever lies past the last end is the cell still being written.
    explicit ListCells(std::size_t columns) : columns_(columns), widest_(columns, 0) {}

    // Room for the rows' cells; `bytes` is their text's size at most, 0 when not known.
    void reserve(std::size_t rows, std::size_t bytes) {
        ends_.reserve(rows * columns_);
        widths_.reserve(rows * columns_);
        // Without a known size, twelve bytes a cell are assumed; longer texts just make the string
        // grow.
        text_.reserve(bytes > 0 ? bytes : rows * columns_ * 12);
    }
    // The cell being written; `close` measures it.
    std::string& text() { return text_; }
    // Ends the current cell by the cheapest measure that fits: plain ASCII is as wide as its
    // bytes, other one-line text is measured, and text with breaks is first replaced by its
    // flattened form.
    void close() {
        const std::size_t start = ends_.empty() ? 0 : ends_.back();
        std::string_view cell(text_.data() + start, text_.size() - start);
        std::size_t width = 0;
        if (printableAscii(cell)) {
            width = cell.size();
        } else if (isOneLine(cell)) {
            width = displayWidth(cell);
        } else {
            // The flat copy must exist before the resize, because cell is a view into the text
            // being cut.
            std::string flat = oneLineText(cell);
            text_.resize(start);
            text_ += flat;
            width = displayWidth(flat);
        }
        push(width);
    }
    // A cell written as ASCII of known width: nothing to flatten or measure.
    void closePlain() { push(text_.size() - (ends_.empty() ? 0 : ends_.back())); }
    // A one-line cell whose width is known.
    void closeWidth(std::size_t width) { push(width); }
    void add(std::string_view cell) {
        text_ += cell;
        close();
    }

    // Counts complete rows; a row still being filled is left out by the division.
    std::size_t rows() const { return ends_.size() / columns_; }
    std::size_t textSize() const { return text_.size(); }
    // With three columns and ends 2, 5, 9, 11, 14, 20, row 1 holds 20 - 9 = 11 bytes.
    std::size_t rowBytes(std::size_t row) const {
        const std::size_t first = row * columns_;
        return ends_[first + columns_ - 1] - (first == 0 ? 0 : ends_[first - 1]);
    }
    std::size_t columns() const { return columns_; }
    // The view points into text_, so it must not be kept across further writing.
    std::string_view cell(std::size_t row, std::size_t column) const {
        const std::size_t at = row * columns_ + column;
        const std::size_t start = at == 0 ? 0 : ends_[at - 1];
        return {text_.data() + start, ends_[at] - start};
    }
    std::size_t width(std::size_t row, std::size_t column) const {
        return widths_[row * columns_ + column];
    }
    const std::vector<std::size_t>& widest() const { return widest_; }

private:
    void push(std::size_t width) {
        // The number of cells already closed gives the column, so it is read before the new end is
        // added. With seven columns, the tenth cell finds nine before it and falls in column 2.
        const std::size_t column = ends_.size() % columns_;
        widest_[column] = std::max(widest_[column], width);
        ends_.push_back(text_.size());
        // Held at what 32 bits hold: no terminal line comes near it.
        widths_.push_back(static_cast<std::uint32_t>(
            std::min<std::size_t>(width, std::numeric_limits<std::uint32_t>::max())));
    }

    std::size_t columns_;
    std::string text_;
    std::vector<std::size_t> ends_;
    std::vector<std::uint32_t> widths_;  // a year's cells: half the room of std::size_t
    std::vector<std::size_t> widest_;
};

// What one row shows, read from a record or straight from a report's entry.
struct RowFacts {
    // listParts follows the pointers without a null check, so a source must set them all before
    // the visit; id alone may stay null when no Id column shows. An absent to-do, note, zone or
    // agent is a pointer to an empty optional, not a null pointer.
    const Uuid* id = nullptr;
    Instant startedAt{};
    std::optional<Instant> endedAt;
    const std::optional<std::string>* startZone = nullptr;  // a real zone or none
    std::int64_t seconds = 0;
    // The views here and below borrow text that must last until the visit ends.
    std::string_view duration;
    std::optional<std::int64_t> billedSeconds;
    std::string_view billed;
    const std::string* company = nullptr;
    const std::string* project = nullptr;
    bool archived = false;
    const std::optional<std::string>* todo = nullptr;
    bool decide = false;
    // Kept apart from the amount, so an amount of zero is still printed while a row that earns
    // nothing by rate leaves its cell empty.
    bool earns = false;
    std::int64_t earnedMinor = 0;
    std::string_view earnedAmount;
    std::string_view earnedCode;
    const std::optional<std::string>* note = nullptr;
    bool copy = false;
    const std::optional<std::string>* agent = nullptr;
    bool partial = false;
};

// What the whole list decides for every row: which columns show, and seconds or not.
struct ListShape {
    bool ids = false;
    int billingIncrementMinutes = 0;
    bool from = false;
    bool status = false;
    bool seconds = false;
};

// The list's header, body and totals, the body's cells flat.
struct ListParts {
    std::vector<std::string> header;
    std::set<std::size_t> right;
    std::set<std::size_t> text;
    // Zero columns stands only until listParts puts in the real count; a cell cannot be added
    // before that, since push divides by the count.
    ListCells body{0};
    std::vector<std::string> total;
};

// Calls its argument with each row's facts in list order.
using EachRow = std::function<void(const std::function<void(const RowFacts&)>&)>;

// Builds header, cells and totals in a single run over the rows. count must match the number of
// rows visited, because it is printed in the totals as well as used for reserving.
ListParts listParts(const ListShape& shape, const EachRow& each, std::size_t count,
                    std::size_t bytes, const CLIContext& context) {
    const bool seconds = shape.seconds;
    WallClock clock(context.calendar);
    ZoneNotes zones(clock);
    // The Billed column needs both billing and an increment above zero, while Earned needs billing
    // alone.
    const bool billed = context.billingEnabled && shape.billingIncrementMinutes > 0;
    const bool earned = context.billingEnabled;

    ListParts parts;
    // Returns the index of the column just added, so later code does not depend on which optional
    // columns show. Duration is column 3 with ids and column 2 without.
    const auto column = [&](std::string title) {
        parts.header.push_back(std::move(title));
        return parts.header.size() - 1;
    };
    if (shape.ids) column("Id");
    column("Start");
    column("End");
    const std::size_t durationColumn = column("Duration");
    std::optional<std::size_t> billedColumn;
    if (billed) billedColumn = column("Billed");
    const std::size_t placeColumn = column(context.names.words(Level::company).singular + " / " +
                                           context.names.words(Level::project).singular + " / " +
                                           context.names.words(Level::todo).singular);
    std::optional<std::size_t> earnedColumn;
    if (earned) earnedColumn = column("Earned");
    const std::size_t noteColumn = column("Note");
    if (shape.from) column("From");
    if (shape.status) column("Status");

    parts.right.insert(durationColumn);
    if (billedColumn) parts.right.insert(*billedColumn);
    if (earnedColumn) parts.right.insert(*earnedColumn);
    parts.text = {placeColumn, noteColumn};

    ListCells& cells = parts.body;
    cells = ListCells(parts.header.size());
    cells.reserve(count, bytes);
    std::int64_t totalSeconds = 0;
    std::int64_t totalBilled = 0;
    std::size_t partial = 0;
    std::vector<std::pair<std::string, std::int64_t>> money;  // first-seen order
    // Each row must close exactly one cell per column, in header order and empty cells included. A
    // cell missed or closed twice would shift all that follow into the wrong column.
    each([&](const RowFacts& row) {
        // This is the shared text of the whole list, so it may only be appended to; assigning to
        // it would wipe the earlier cells.
        std::string& cell = cells.text();
        if (shape.ids) {
            cell += row.id->text();
            cells.closePlain();
        }
        appendDateTime(cell, clock.fields(row.startedAt), seconds);
        // A city's name may hold more than ASCII, so this form is measured; the bare date and time
        // are not.
        if (*row.startZone && zones.differs(*row.startZone, row.startedAt)) {
            cell += " (";
            cell += ZoneText::city(**row.startZone);
            cell += ')';
            cells.close();
        } else {
            cells.closePlain();
        }
        // The end drops its date when it falls on the start's day in the list's calendar. A start
        // at 23:30 with an end at 00:15 prints the date on both sides.
        if (!row.endedAt) {
            cell += "running";
        } else if (clock.sameDay(row.startedAt, *row.endedAt)) {
            appendClock(cell, clock.fields(*row.endedAt), seconds);
        } else {
            appendDateTime(cell, clock.fields(*row.endedAt), seconds);
        }
        cells.closePlain();
        cells.add(row.duration);
        if (billedColumn) cells.add(row.billed);
        // Printable ASCII names make a place as wide as its bytes, less one for each "·".
        const bool plainPlace = printableAscii(*row.company) && printableAscii(*row.project) &&
                                (!*row.todo || printableAscii(**row.todo));
        const std::size_t placeStart = cell.size();
        cell += *row.company;
        cell += " \u00B7 ";
        cell += *row.project;
        if (row.archived) cell += " (archived)";
        if (*row.todo) {
            cell += " \u00B7 ";
            cell += **row.todo;
        }
        if (row.decide) cell += " (decide)";
        if (plainPlace) {
            // The middle dot takes two bytes in UTF-8 but one column, so "Shop · Site" is 12 bytes
            // and 11 wide. A to-do brings a second dot. The marks in brackets are ASCII and change
            // nothing.
            cells.closeWidth(cell.size() - placeStart - (*row.todo ? 2 : 1));
        } else {
            cells.close();
        }
        if (earnedColumn) {
            if (row.earns) {
                cell += row.earnedAmount;
                cell += ' ';
                cell += row.earnedCode;
            }
            cells.close();
        }
        if (*row.note) cell += **row.note;
        cells.close();
        if (shape.from) {
            // A copy shows its agent's known name, else the stored text as it is, else the plain
            // word. Entries that are not copies leave the cell empty.
            if (row.copy) {
                if (!*row.agent) {
                    cell += "agent";
                } else if (const auto agent = Agent::named(**row.agent)) {
                    cell += agent->name;
                } else {
                    cell += **row.agent;
                }
            }
            cells.close();
        }
        if (shape.status) {
            if (row.partial) cell += "partial";
            cells.closePlain();
        }

        totalSeconds += row.seconds;
        // An entry with no billed time adds nothing to the total.
        totalBilled += row.billedSeconds.value_or(0);
        if (row.partial) ++partial;
        if (row.earns) {
            auto found = std::find_if(money.begin(), money.end(),
                                      [&](const auto& m) { return m.first == row.earnedCode; });
            if (found == money.end()) {
                // The code is copied into a string, because the view in row ends with the visit.
                // Sums stay in minor units and are kept apart by currency.
                money.emplace_back(std::string(row.earnedCode), row.earnedMinor);
            } else {
                found->second = Report::addClamped(found->second, row.earnedMinor);
            }
        }
    });

    std::vector<std::string> total(parts.header.size());
    // The count goes in the first column, whether that is Id or Start.
    total[0] = std::to_string(count) + (count == 1 ? " entry" : " entries");
    if (partial > 0) total[placeColumn] = std::to_string(partial) + " partial";
    total[durationColumn] = DurationFormat::clock(double(totalSeconds));
    if (billedColumn) total[*billedColumn] = DurationFormat::clock(double(totalBilled));
    if (earnedColumn) {
        // One amount for each currency, in the order first met; different currencies are not added
        // together.
        std::string amounts;
        for (const auto& [code, minor] : money) {
            const Currency currency(code);
            if (!amounts.empty()) amounts += " \u00B7 ";
            amounts += plainDecimal(minor, currency) + " " + currency.code();
        }
        total[*earnedColumn] = std::move(amounts);
    }
    parts.total = std::move(total);
    return parts;
}

// Takes the parts by value so that header and totals can be moved out, while each body cell is
// copied into a string of its own.
Table partsTable(ListParts parts) {
    Table table;
    table.header = std::move(parts.header);
    table.right = std::move(parts.right);
    table.text = std::move(parts.text);
    table.total = std::move(parts.total);
    const ListCells& cells = parts.body;
    table.rows.reserve(cells.rows());
    for (std::size_t r = 0; r < cells.rows(); ++r) {
        std::vector<std::string>& row = table.rows.emplace_back();
        row.reserve(cells.columns());
        for (std::size_t c = 0; c < cells.columns(); ++c) row.emplace_back(cells.cell(r, c));
    }
    return table;
}

// The lines Table::rendered draws, written from the flat cells.
std::string partsText(const ListParts& parts, bool boxed) {
    const ListCells& cells = parts.body;
    // Starts from the widest body cells; flat then widens the columns where the header or totals
    // need more.
    std::vector<std::size_t> widths = cells.widest();
    std::vector<std::string> header;
    std::vector<std::size_t> headerWidths;
    std::vector<std::string> total;
    std::vector<std::size_t> totalWidths;
    const auto flat = [&](const std::vector<std::string>& row, std::vector<std::string>& texts,
                          std::vector<std::size_t>& measured) {
        for (std::size_t i = 0; i < widths.size(); ++i) {
            // A header or totals row shorter than the table is filled up with empty cells.
            texts.push_back(i < row.size() ? oneLineText(row[i]) : std::string());
            measured.push_back(displayWidth(texts.back()));
            widths[i] = std::max(widths[i], measured.back());
        }
    };
    flat(parts.header, header, headerWidths);
    flat(parts.total, total, totalWidths);

    std::vector<bool> right(widths.size(), false);
    for (std::size_t column : parts.right) right[column] = true;

    // Written into room made once, never more than every line at its fullest.
    std::size_t widest = 0;
    for (std::size_t width : widths) widest += width;
    const std::size_t columns = widths.size();
    std::size_t fixedBytes = 0;
    for (const std::string& text : header) fixedBytes += text.size();
    for (const std::string& text : total) fixedBytes += text.size();
    // Covers the cells' bytes, the header and totals, a full row's padding and borders for each
    // line, and at most four rules.
    const std::size_t room = cells.textSize() + 2 * fixedBytes +
                             (cells.rows() + 2) * (widest + 5 * columns + 9) +
                             4 * (3 * widest + 9 * columns + 8);
    // Room reserved is never touched until written: each line is sized for its fullest form
    // and cut back to what it holds once written.
    std::string out;
    out.reserve(room);
    char* at = nullptr;
    char* lineStart = nullptr;
    // Opens a line by growing out to the bound given and pointing at into it. write and spaces do
    // not check for room, so the bound must cover the longest form of the line; finish cuts off
    // what was not used.
    const auto begin = [&](std::size_t bound) {
        const std::size_t base = out.size();
        out.resize(base + bound);
        at = lineStart = out.data() + base;
    };
    // Padding is at most widest. A boxed separator takes 5 bytes, the two outer borders 4 each and
    // the line break 1, which makes the 9.
    const std::size_t rowRoom = widest + 5 * columns + 9;
    const auto write = [&](std::string_view text) {
        std::memcpy(at, text.data(), text.size());
        at += text.size();
    };
    const auto spaces = [&](std::size_t count, char fill = ' ') {
        std::memset(at, fill, count);
        at += count;
    };
    const auto finish = [&] {
        // Unboxed lines lose their trailing spaces. Stopping at lineStart keeps a blank line from
        // eating into the one before.
        if (!boxed) {
            while (at > lineStart && at[-1] == ' ') --at;
        }
        *at++ = '\n';
        out.resize(static_cast<std::size_t>(at - out.data()));
    };
    const auto put = [&](std::size_t column, std::string_view text, std::size_t width) {
        // The comparison comes first because the sizes are unsigned: a text wider than its column
        // would otherwise wrap round to a huge pad.
        const std::size_t pad = widths[column] > width ? widths[column] - width : 0;
        if (right[column]) {
            spaces(pad);
            write(text);
        } else {
            write(text);
            spaces(pad);
        }
    };
    const std::string_view separator = boxed ? " \u2502 " : "  ";
    // Draws borders and separators around whatever cellAt writes, so header, body and totals line
    // up.
    const auto row = [&](const auto& cellAt) {
        if (boxed) write("\u2502 ");
        for (std::size_t i = 0; i < columns; ++i) {
            if (i > 0) write(separator);
            cellAt(i);
        }
        if (boxed) write(" \u2502");
        finish();
    };
    const auto fixedRow = [&](const std::vector<std::string>& texts,
                              const std::vector<std::size_t>& measured) {
        begin(fixedBytes + rowRoom);
        row([&](std::size_t i) { put(i, texts[i], measured[i]); });
    };
    const auto rule = [&](std::string_view left, std::string_view middle, std::string_view end) {
        // In a boxed rule each stroke takes 3 bytes. A column has its width plus two strokes and
        // at most one joint, so 3 times the width plus 9; the two corners and the line break need
        // 7 of the last 8.
        begin(3 * widest + 9 * columns + 8);
        if (boxed) {
            write(left);
            for (std::size_t i = 0; i < columns; ++i) {
                if (i > 0) write(middle);
                // Two strokes more than the width cover the space on either side of a boxed cell:
                // a column 5 wide gets 7.
                for (std::size_t n = 0; n < widths[i] + 2; ++n) write("\u2500");
            }
            write(end);
        } else {
            for (std::size_t i = 0; i < columns; ++i) {
                if (i > 0) write("  ");
                spaces(widths[i], '-');
            }
        }
        finish();
    };

    // Unboxed text has no top or bottom rule; the two inner rules are drawn as dashes.
    if (boxed) rule("\u256D", "\u252C", "\u256E");
    fixedRow(header, headerWidths);
    rule("\u251C", "\u253C", "\u2524");
    for (std::size_t r = 0; r < cells.rows(); ++r) {
        begin(cells.rowBytes(r) + rowRoom);
        row([&](std::size_t i) { put(i, cells.cell(r, i), cells.width(r, i)); });
    }
    rule("\u251C", "\u253C", "\u2524");
    fixedRow(total, totalWidths);
    if (boxed) rule("\u2570", "\u2534", "\u256F");
    // Lines are joined, with no break after the last.
    out.pop_back();
    return out;
}

// The facts point into the record, so it must outlive them. Optional flags that are absent read as
// false, and a list of questions that is empty asks for no decision.
RowFacts recordFacts(const EntryDTO& record) {
    RowFacts row;
    row.id = &record.id;
    row.startedAt = record.startedAt;
    row.endedAt = record.endedAt;
    row.startZone = &record.startZone;
    row.seconds = record.seconds;
    row.duration = record.duration;
    row.billedSeconds = record.billedSeconds;
    if (record.billed) row.billed = *record.billed;
    row.company = &record.company;
    row.project = &record.project;
    row.archived = record.archived.value_or(false);
    row.todo = &record.todo;
    row.decide = record.questions && !record.questions->empty();
    if (record.earned) {
        row.earns = true;
        row.earnedMinor = record.earned->amountMinor;
        row.earnedAmount = record.earned->amount;
        row.earnedCode = record.earned->currency;
    }
    row.note = &record.note;
    row.copy = record.copiedFromId.has_value();
    row.agent = &record.agent;
    row.partial = record.partial.value_or(false);
    return row;
}

ListShape recordsShape(const EntryListTable& list, const std::vector<EntryDTO>& records) {
    ListShape shape{list.ids, list.billingIncrementMinutes};
    shape.from = std::any_of(records.begin(), records.end(),
                             [](const EntryDTO& r) { return r.copiedFromId.has_value(); });
    shape.status = std::any_of(records.begin(), records.end(),
                               [](const EntryDTO& r) { return r.partial.value_or(false); });
    // A single entry under a minute turns on seconds for every row, so the times keep one form
    // down the column.
    shape.seconds = std::any_of(records.begin(), records.end(), underAMinute);
    return shape;
}

// The parts of the report's entries, with what a record would show read straight from each
// entry: no record is made.
ListParts entryParts(const EntryListTable& list, const std::vector<ReportEntry>& entries,
                     bool billingOn, Instant now, const CLIContext& context) {
    // The columns and the room needed are found in this first pass, before any row is written.
    // Each flag stays on once one entry has set it.
    ListShape shape{list.ids, list.billingIncrementMinutes};
    std::size_t bytes = 0;
    for (const ReportEntry& entry : entries) {
        shape.from = shape.from || entry.isCopy();
        shape.status = shape.status || entry.isPartial(now);
        // Growing the cells' text would copy it and hold both copies at the peak: room for
        // the named texts and the most the fixed cells and marks write, a city's name among
        // them. Room never written costs no memory.
        bytes += 256 + entry.companyName.size() + entry.projectName.size() +
                 (entry.planItemTitle ? entry.planItemTitle->size() : 0) +
                 (entry.note ? entry.note->size() : 0) +
                 (entry.startZone ? entry.startZone->size() : 0) +
                 (entry.agent ? entry.agent->size() : 0);
        shape.seconds = shape.seconds ||
                        (entry.endedAt &&
                         listWholeSeconds(*entry.endedAt) - listWholeSeconds(entry.startedAt) < 60);
    }
    // Money is written by its currency, looked up once per code.
    std::vector<std::pair<std::string, Currency>> currencies;
    // RowFacts needs the address of an optional, so a zone that is not real is replaced by this
    // empty one, which outlives the rows.
    const std::optional<std::string> noZone;
    return listParts(
        shape,
        [&](const auto& visit) {
            // duration, billed and amount are declared outside the loop so their storage is
            // reused. The row's views point into them until visit returns, and the next entry
            // overwrites them.
            std::string duration;
            std::string billed;
            std::string amount;
            std::optional<std::string> zone;
            for (const ReportEntry& entry : entries) {
                RowFacts row;
                row.id = &entry.id;
                row.startedAt = entry.startedAt;
                row.endedAt = entry.endedAt;
                row.startZone = entry.startZone && RecordedZone::isReal(*entry.startZone)
                                    ? &entry.startZone
                                    : &noZone;
                // Shown duration and total both use the floored value, so the column adds up: two
                // entries of 90.7 seconds count as 90 each and total 180, not 181.
                row.seconds = flooredInt(entry.seconds);
                duration = DurationFormat::clock(double(row.seconds));
                row.duration = duration;
                row.company = &entry.companyName;
                row.project = &entry.projectName;
                row.archived = entry.isArchived;
                row.todo = &entry.planItemTitle;
                row.decide = !entry.questionIds.empty();
                row.note = &entry.note;
                row.copy = entry.isCopy();
                row.agent = &entry.agent;
                row.partial = entry.isPartial(now);
                // With billing off, the row keeps no billed time and earns nothing, whatever the
                // entry holds.
                if (billingOn) {
                    if (entry.billedSeconds) {
                        row.billedSeconds = flooredInt(*entry.billedSeconds);
                        billed = DurationFormat::clock(double(*row.billedSeconds));
                        row.billed = billed;
                    }
                    if (usesHourlyRate(entry.billingType)) {
                        const std::string& code = entry.currency.code();
                        auto found = std::find_if(currencies.begin(), currencies.end(),
                                                  [&](const auto& c) { return c.first == code; });
                        if (found == currencies.end()) {
                            currencies.emplace_back(code, Currency(code));
                            // Adding may move the vector's storage and leave the earlier iterator
                            // invalid, so it is taken anew.
                            found = currencies.end() - 1;
                        }
                        amount = plainDecimal(entry.amountMinor, found->second);
                        row.earns = true;
                        row.earnedMinor = entry.amountMinor;
                        row.earnedAmount = amount;
                        row.earnedCode = code;
                    }
                }
                visit(row);
            }
        },
        entries.size(), bytes, context);
}

}  // namespace

// Rows keep the order of the records. The size passed is 0, so the cells' room is estimated from
// the number of cells.
Table EntryListTable::make(const std::vector<EntryDTO>& records, const CLIContext& context) const {
    return partsTable(listParts(
        recordsShape(*this, records),
        [&](const auto& visit) {
            for (const EntryDTO& record : records) visit(recordFacts(record));
        },
        records.size(), 0, context));
}

// Reads the report's entries directly and yields a Table, for a caller that still has to fit it to
// a width.
Table EntryListTable::make(const std::vector<ReportEntry>& entries, bool billingOn, Instant now,
                           const CLIContext& context) const {
    return partsTable(entryParts(*this, entries, billingOn, now, context));
}

// Draws from the same parts but skips the Table, so each column is as wide as its widest cell and
// nothing is shortened to fit a terminal.
std::string EntryListTable::text(const std::vector<ReportEntry>& entries, bool billingOn,
                                 Instant now, const CLIContext& context, bool boxed) const {
    return partsText(entryParts(*this, entries, billingOn, now, context), boxed);
}

}  // namespace quib::cli
