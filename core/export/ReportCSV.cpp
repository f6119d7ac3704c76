#include "export/ReportCSV.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "export/ReportWallTexts.hpp"
#include "model/BillingType.hpp"
#include "model/CaseMapping.hpp"
#include "model/DurationFormat.hpp"
#include "model/PlainDecimal.hpp"
#include "support/Instant.hpp"

namespace quib {
namespace {

using Level = LevelNames::Level;

bool moneyOn(const Report& report, bool billingEnabled) {
    return billingEnabled && report.billingEnabled;
}

// Bytes that may make a cell need quotes: a comma, a double quote, a line break, or the
// first byte of U+0085 (C2 85), U+2028 or U+2029 (E2 80 A8/A9), looked at closer.
constexpr std::array<bool, 256> kMaybeQuoted = [] {
    std::array<bool, 256> maybe{};
    for (const char c : {',', '"', '\x0A', '\x0B', '\x0C', '\x0D'}) {
        maybe[static_cast<unsigned char>(c)] = true;
    }
    maybe[0xC2] = true;
    maybe[0xE2] = true;
    return maybe;
}();

bool needsQuotes(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char b = bytes[i];
        if (!kMaybeQuoted[b]) continue;
        if (b == 0xC2) {
            if (i + 1 < size && bytes[i + 1] == 0x85) return true;
            continue;
        }
        if (b == 0xE2) {
            if (i + 2 < size && bytes[i + 1] == 0x80 &&
                (bytes[i + 2] == 0xA8 || bytes[i + 2] == 0xA9)) {
                return true;
            }
            continue;
        }
        return true;
    }
    return false;
}

// A spreadsheet reads a cell starting with one of these as a formula.
bool startsAFormula(std::string_view text) {
    if (text.empty()) return false;
    switch (text.front()) {
        case '=':
        case '+':
        case '-':
        case '@':
        case '\t':
        case '\r':
            return true;
        default:
            return false;
    }
}

// Copies a short text with a few plain moves rather than a call; a longer one with memcpy.
// Reads and writes only the bytes given.
[[gnu::always_inline]] inline void copyBytes(char* to, const char* from, std::size_t size) {
    if (size > 32) {
        std::memcpy(to, from, size);
        return;
    }
    if (size > 16) {
        std::uint64_t head[2] = {};
        std::uint64_t tail[2] = {};
        std::memcpy(head, from, 16);
        std::memcpy(tail, from + size - 16, 16);
        std::memcpy(to, head, 16);
        std::memcpy(to + size - 16, tail, 16);
    } else if (size >= 8) {
        std::uint64_t head = 0;
        std::uint64_t tail = 0;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + size - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + size - 8, &tail, 8);
    } else if (size >= 4) {
        std::uint32_t head = 0;
        std::uint32_t tail = 0;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + size - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + size - 4, &tail, 4);
    } else if (size > 0) {
        to[0] = from[0];
        to[size / 2] = from[size / 2];
        to[size - 1] = from[size - 1];
    }
}

// The two texts hold the same bytes; short ones compared without a call.
[[gnu::always_inline]] inline bool sameText(std::string_view a, std::string_view b) {
    const std::size_t size = a.size();
    if (size != b.size()) return false;
    if (size > 32) return std::memcmp(a.data(), b.data(), size) == 0;
    if (size > 16) {
        std::uint64_t x[4] = {};
        std::uint64_t y[4] = {};
        std::memcpy(x, a.data(), 16);
        std::memcpy(x + 2, a.data() + size - 16, 16);
        std::memcpy(y, b.data(), 16);
        std::memcpy(y + 2, b.data() + size - 16, 16);
        return ((x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2]) | (x[3] ^ y[3])) == 0;
    }
    if (size >= 8) {
        std::uint64_t x[2] = {};
        std::uint64_t y[2] = {};
        std::memcpy(&x[0], a.data(), 8);
        std::memcpy(&x[1], a.data() + size - 8, 8);
        std::memcpy(&y[0], b.data(), 8);
        std::memcpy(&y[1], b.data() + size - 8, 8);
        return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
    }
    if (size >= 4) {
        std::uint32_t x[2] = {};
        std::uint32_t y[2] = {};
        std::memcpy(&x[0], a.data(), 4);
        std::memcpy(&x[1], a.data() + size - 4, 4);
        std::memcpy(&y[0], b.data(), 4);
        std::memcpy(&y[1], b.data() + size - 4, 4);
        return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
    }
    // One to three bytes: the first, middle and last cover them all.
    return size == 0 || (a[0] == b[0] && a[size / 2] == b[size / 2] && a[size - 1] == b[size - 1]);
}

// The cell of `prefix` and `text` together, appended: quoted when the whole needs it.
void appendCell(std::string& out, std::string_view prefix, std::string_view text) {
    if (!needsQuotes(text) && !needsQuotes(prefix)) {
        out.append(prefix);
        out.append(text);
        return;
    }
    out += '"';
    for (std::string_view part : {prefix, text}) {
        // Runs between double quotes copied whole, each quote doubled.
        for (std::size_t quote = part.find('"'); quote != std::string_view::npos;
             quote = part.find('"')) {
            out.append(part.substr(0, quote + 1));
            out += '"';
            part.remove_prefix(quote + 1);
        }
        out.append(part);
    }
    out += '"';
}

class Rows {
public:
    // Room for `reserve` bytes is taken at once (room never written costs no memory):
    // growing by doubling would copy the text and hold both copies at the peak.
    explicit Rows(std::size_t reserve) { out_.reserve(reserve); }

    void add(std::string_view text) { add({}, text); }
    // The cell of `prefix` and `text` together, quoted when the whole needs it.
    void add(std::string_view prefix, std::string_view text) {
        separate();
        if (!needsQuotes(text) && !needsQuotes(prefix)) {
            put(prefix);
            put(text);
            return;
        }
        quoted_.clear();
        appendCell(quoted_, prefix, text);
        put(quoted_);
    }
    // Text a user typed, guarded as ReportCSV::guarded guards it, without a copy of it.
    void addGuarded(std::string_view text) {
        add(startsAFormula(text) ? std::string_view("'") : std::string_view(), text);
    }
    // One column's last cell, kept for the next row: a year of rows repeats a company,
    // project, to-do and note many rows running.
    // The text is held as a view: what it views must last while the rows are written, as a
    // report's entries do.
    struct Repeat {
        bool known = false;
        std::string_view text;
        std::string cell;
    };
    // addGuarded(text), with the column's last cell copied whole when the text is its text.
    void addGuarded(std::string_view text, Repeat& last) { addRepeat(text, last, true); }
    // add(text), the same way.
    void addRepeated(std::string_view text, Repeat& last) { addRepeat(text, last, false); }
    // A text this writer made that holds nothing a cell quotes: digits, "-", ":", ".",
    // letters and spaces.
    [[gnu::always_inline]] void addPlain(std::string_view text) {
        separate();
        put(text);
    }
    // Room for a cell of at most `size` bytes (no more than a few dozen) made in place:
    // write it from the pointer given, then hand its end to wrote().
    char* plainCell(std::size_t size) {
        separate();
        if (kStage - used_ < size) [[unlikely]]
            flush();
        return stage_.data() + used_;
    }
    void wrote(const char* end) { used_ = static_cast<std::size_t>(end - stage_.data()); }
    void empty(std::size_t count = 1) {
        for (std::size_t i = 0; i < count; ++i) separate();
    }
    void end() {
        put('\n');
        first_ = true;
    }
    std::string take() {
        flush();
        return std::move(out_);
    }
    // Room for a whole row of at most `size` bytes, written in place from the pointer given
    // and handed back, ended, to rowWritten(); null where a row that long is written cell
    // by cell.
    char* rowRoom(std::size_t size) {
        if (kStage - used_ < size) [[unlikely]] {
            if (size > kStage) return nullptr;
            flush();
        }
        return stage_.data() + used_;
    }
    void rowWritten(const char* end) { used_ = static_cast<std::size_t>(end - stage_.data()); }

    // The column's cell made again for a text that is not its last.
    [[gnu::noinline]] static void remake(std::string_view text, Repeat& last, bool guarded) {
        last.cell.clear();
        appendCell(last.cell,
                   guarded && startsAFormula(text) ? std::string_view("'") : std::string_view(),
                   text);
        last.known = true;
        last.text = text;
    }

private:
    // Rows are made in a few kilobytes that stay in cache and are appended to the text
    // when full: the text is never filled ahead of what is written.
    static constexpr std::size_t kStage = 3968;

    void addRepeat(std::string_view text, Repeat& last, bool guarded) {
        separate();
        if (!last.known || !sameText(last.text, text)) remake(text, last, guarded);
        put(last.cell);
    }

    [[gnu::always_inline]] void separate() {
        if (!first_) put(',');
        first_ = false;
    }
    [[gnu::noinline]] void flush() {
        out_.append(stage_.data(), used_);
        used_ = 0;
    }
    [[gnu::always_inline]] void put(char c) {
        if (used_ == kStage) [[unlikely]]
            flush();
        stage_[used_++] = c;
    }
    [[gnu::always_inline]] void put(std::string_view text) {
        if (kStage - used_ < text.size()) [[unlikely]] {
            putLong(text);
            return;
        }
        copyBytes(stage_.data() + used_, text.data(), text.size());
        used_ += text.size();
    }
    [[gnu::noinline]] void putLong(std::string_view text) {
        flush();
        if (text.size() > kStage) {
            out_.append(text);
            return;
        }
        copyBytes(stage_.data(), text.data(), text.size());
        used_ = text.size();
    }

    std::string out_;
    // Left unfilled: only what is written before `used_` is ever read.
    std::array<char, kStage> stage_;
    std::size_t used_ = 0;
    bool first_ = true;
    std::string quoted_;
};

// One row written straight into room made for all of it (Rows::rowRoom): each cell is
// followed by a comma, the last one by the line feed, with no check of room per cell.
class RowWriter {
public:
    explicit RowWriter(char* at) : at_(at) {}

    [[gnu::always_inline]] void addPlain(std::string_view text) {
        copyBytes(at_, text.data(), text.size());
        at_ += text.size();
        *at_++ = ',';
    }
    [[gnu::always_inline]] void empty(std::size_t count = 1) {
        for (std::size_t i = 0; i < count; ++i) *at_++ = ',';
    }
    char* plainCell(std::size_t) { return at_; }
    void wrote(const char* end) {
        at_ += end - at_;
        *at_++ = ',';
    }
    [[gnu::always_inline]] void addGuarded(std::string_view text, Rows::Repeat& last) {
        repeat(text, last, true);
    }
    [[gnu::always_inline]] void addRepeated(std::string_view text, Rows::Repeat& last) {
        repeat(text, last, false);
    }
    // The row's end: its last comma becomes the line feed.
    char* end() {
        at_[-1] = '\n';
        return at_;
    }

private:
    [[gnu::always_inline]] void repeat(std::string_view text, Rows::Repeat& last, bool guarded) {
        if (!last.known || !sameText(last.text, text)) Rows::remake(text, last, guarded);
        copyBytes(at_, last.cell.data(), last.cell.size());
        at_ += last.cell.size();
        *at_++ = ',';
    }

    char* at_;
};

std::string hours(double seconds) {
    return DurationFormat::decimalHours(seconds);
}

// The clock and decimal-hour texts of the lengths a year of rows repeats, each made once.
class CSVLengths {
public:
    struct Texts {
        std::string clock;
        std::string hours;
    };

    const Texts& of(double seconds) {
        // By the bits: 0 and -0 compare equal but are written apart.
        const auto bits = std::bit_cast<std::uint64_t>(seconds);
        if (known_ && bits == lastBits_) return *last_;
        auto found = texts_.find(bits);
        if (found == texts_.end()) {
            found =
                texts_.emplace(bits, Texts{DurationFormat::clock(seconds), hours(seconds)}).first;
        }
        known_ = true;
        lastBits_ = bits;
        last_ = &found->second;
        return found->second;
    }

private:
    std::unordered_map<std::uint64_t, Texts> texts_;
    bool known_ = false;
    std::uint64_t lastBits_ = 0;
    const Texts* last_ = nullptr;
};

// Amounts with their currency's minor digits, as plainDecimal writes them: the digits
// looked up once per run of one currency and the figures written by hand.
// "00" to "99", each figure pair in a row.
constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (std::size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

class CSVAmounts {
public:
    // The currency's amounts are written by hand, in at most 48 bytes.
    [[gnu::always_inline]] bool byHand(const Currency& currency) {
        if (!known_ || !sameText(code_, currency.code())) {
            code_ = currency.code();
            digits_ = currency.minorUnitDigits();
            known_ = true;
        }
        return digits_ >= 0 && digits_ <= 18;
    }
    template <class Sink>
    void add(Sink& rows, std::int64_t minorUnits, const Currency& currency) {
        if (!byHand(currency)) {
            rows.addPlain(plainDecimal(minorUnits, currency));
            return;
        }
        const std::uint64_t magnitude = minorUnits < 0 ? 0 - static_cast<std::uint64_t>(minorUnits)
                                                       : static_cast<std::uint64_t>(minorUnits);
        // Room for 20 digits, a padding of 18 zeros, the point and the sign.
        std::array<char, 48> text{};
        char* const end = text.data() + text.size();
        char* at = end;
        std::uint64_t rest = magnitude;
        int written = 0;
        // Two figures at a time, then the last one where it is odd.
        while (rest >= 100) {
            const auto pair = static_cast<std::size_t>(rest % 100) * 2;
            rest /= 100;
            at -= 2;
            at[0] = kDigitPairs[pair];
            at[1] = kDigitPairs[pair + 1];
            written += 2;
        }
        if (rest >= 10) {
            const auto pair = static_cast<std::size_t>(rest) * 2;
            at -= 2;
            at[0] = kDigitPairs[pair];
            at[1] = kDigitPairs[pair + 1];
            written += 2;
        } else {
            *--at = static_cast<char>('0' + rest);
            ++written;
        }
        if (digits_ > 0) {
            while (written < digits_ + 1) {
                *--at = '0';
                ++written;
            }
            // The point goes before the last `digits_` figures.
            const auto places = static_cast<std::size_t>(digits_);
            char* const point = end - places;
            std::copy(at, point, at - 1);
            --at;
            *(point - 1) = '.';
        }
        if (minorUnits < 0) *--at = '-';
        const auto size = static_cast<std::size_t>(end - at);
        char* cell = rows.plainCell(size);
        copyBytes(cell, at, size);
        rows.wrote(cell + size);
    }

private:
    bool known_ = false;
    std::string code_;
    int digits_ = 0;
};

}  // namespace

std::string ReportCSV::cell(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    appendCell(out, {}, text);
    return out;
}

std::string ReportCSV::guarded(std::string_view text) {
    if (startsAFormula(text)) return "'" + std::string(text);
    return std::string(text);
}

std::string ReportCSV::decimal(std::int64_t minorUnits, const Currency& currency) {
    return plainDecimal(minorUnits, currency);
}

std::vector<std::uint8_t> ReportCSV::fileData(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() + 3);
    bytes.push_back(0xEF);
    bytes.push_back(0xBB);
    bytes.push_back(0xBF);
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

std::string ReportCSV::fileName(const Report& report, std::string_view kind,
                                std::string_view pathExtension, const Calendar& calendar) {
    const Instant first = report.range.lower;
    const Instant last = report.range.upper - std::chrono::seconds(1);
    return "quib-" + std::string(kind) + "-" + wallDateText(first, calendar.offsetSeconds(first)) +
           "-to-" + wallDateText(last, calendar.offsetSeconds(last)) + "." +
           std::string(pathExtension);
}

std::string ReportCSV::entries(const Report& report, const Calendar& calendar, bool billingEnabled,
                               const LevelNames& levelNames, bool copySource,
                               const std::optional<std::string>& timeZone) {
    const bool money = moneyOn(report, billingEnabled);
    const std::string& zone = timeZone ? *timeZone : calendar.zoneId();
    Rows rows(256 + report.entries.size() * 384);
    for (const char* title : {"Date", "Start", "End", "End date", "Duration", "Hours"}) {
        rows.add(title);
    }
    if (money) {
        rows.add("Billed");
        rows.add("Billed hours");
    }
    for (Level level : {Level::company, Level::project, Level::todo}) {
        rows.add(levelNames.words(level).singular);
    }
    if (money) {
        rows.add("Billing");
        rows.add("Amount");
        rows.add("Currency");
    }
    rows.add("Note");
    rows.add("Status");
    rows.add("Time zone");
    if (copySource) rows.add("From");
    rows.end();

    ReportWallTexts wall(calendar);
    CSVLengths lengths;
    CSVAmounts amounts;
    Rows::Repeat companies;
    Rows::Repeat projects;
    Rows::Repeat todos;
    Rows::Repeat notes;
    Rows::Repeat currencies;
    // The zone's cell is the same on every row: checked for quotes once.
    const std::string zoneCell = cell(zone);
    // Made part of the loop: a row writer kept in registers writes each byte with no reload.
    const auto writeRow = [&](auto& row, const ReportEntry& entry, const CSVLengths::Texts& length,
                              const CSVLengths::Texts* billed) __attribute__((always_inline)) {
        wall.read(entry.startedAt);
        row.addPlain(wall.date());
        row.addPlain(wall.time());
        if (entry.endedAt) {
            wall.read(*entry.endedAt);
            row.addPlain(wall.time());
            row.addPlain(wall.date());
        } else {
            row.empty(2);
        }
        row.addPlain(length.clock);
        row.addPlain(length.hours);
        if (money) {
            if (billed) {
                row.addPlain(billed->clock);
                row.addPlain(billed->hours);
            } else {
                row.empty(2);
            }
        }
        row.addGuarded(entry.companyName, companies);
        row.addGuarded(entry.projectName, projects);
        row.addGuarded(
            entry.planItemTitle ? std::string_view(*entry.planItemTitle) : std::string_view(),
            todos);
        if (money) {
            row.addPlain(rawName(entry.billingType));
            if (entry.billingType == BillingType::nonBillable) {
                row.empty();
            } else {
                amounts.add(row, entry.amountMinor, entry.currency);
            }
            // A code is the user's text as stored: checked for quotes as any cell.
            row.addRepeated(entry.currency.code(), currencies);
        }
        row.addGuarded(entry.note ? std::string_view(*entry.note) : std::string_view(), notes);
        const bool running = entry.isRunning();
        const bool partial = entry.spanSeconds(report.now) > entry.seconds;
        row.addPlain(running && partial ? "running partial"
                     : running          ? "running"
                     : partial          ? "partial"
                                        : "");
        row.addPlain(zoneCell);
    };
    // A cell of typed text takes at most twice its bytes and four more (a guard, quotes).
    const auto mostFor = [](std::string_view text) { return 2 * text.size() + 4; };
    for (const ReportEntry& entry : report.entries) {
        const CSVLengths::Texts& length = lengths.of(entry.seconds);
        const CSVLengths::Texts* billed =
            money && entry.billedSeconds ? &lengths.of(*entry.billedSeconds) : nullptr;
        char* room = nullptr;
        if (!copySource && (!money || amounts.byHand(entry.currency))) {
            // Two dates, two clocks, an amount, a billing word, a status and the commas take
            // less than the fixed part; the rest is the texts the row holds.
            std::size_t most = 256 + zoneCell.size() + length.clock.size() + length.hours.size() +
                               mostFor(entry.companyName) + mostFor(entry.projectName) +
                               mostFor(entry.currency.code());
            if (billed) most += billed->clock.size() + billed->hours.size();
            if (entry.planItemTitle) most += mostFor(*entry.planItemTitle);
            if (entry.note) most += mostFor(*entry.note);
            room = rows.rowRoom(most);
        }
        if (room) {
            RowWriter row(room);
            writeRow(row, entry, length, billed);
            rows.rowWritten(row.end());
            continue;
        }
        writeRow(rows, entry, length, billed);
        if (copySource) rows.addGuarded(entry.copySourceName(false).value_or(""));
        rows.end();
    }
    return rows.take();
}

std::string ReportCSV::summary(const Report& report, const Calendar&, bool billingEnabled,
                               const LevelNames& levelNames) {
    const bool money = moneyOn(report, billingEnabled);
    Rows rows(1024);
    rows.add(levelNames.words(Level::company).singular);
    rows.add(levelNames.words(Level::project).singular);
    if (money) {
        for (const char* title :
             {"Billing", "Duration", "Hours", "Billed", "Billed hours", "Amount", "Currency"}) {
            rows.add(title);
        }
    } else {
        rows.add("Duration");
        rows.add("Hours");
    }
    rows.end();

    for (const CompanyTotal& company : report.companies) {
        const std::string code = casemapping::upper(company.company.currencyCode);
        const Currency currency(code);
        for (const ProjectTotal& project : company.projects) {
            if (!money && !(project.seconds > 0)) continue;
            rows.add(guarded(company.company.name));
            rows.add(guarded(project.project.name));
            if (money) rows.add(rawName(project.project.billingType));
            rows.add(DurationFormat::clock(project.seconds));
            rows.add(hours(project.seconds));
            if (!money) {
                rows.end();
                continue;
            }
            if (project.billedSeconds) {
                rows.add(DurationFormat::clock(*project.billedSeconds));
                rows.add(hours(*project.billedSeconds));
            } else {
                rows.empty(2);
            }
            rows.add(project.project.billingType == BillingType::nonBillable
                         ? std::string()
                         : decimal(project.amountMinor, currency));
            rows.add(code);
            rows.end();
        }
    }
    if (money) {
        for (const CurrencyTotal& total : report.currencies) {
            rows.add("Total");
            rows.empty(6);
            rows.add(decimal(total.amountMinor, total.currency));
            rows.add(total.currency.code());
            rows.end();
        }
    }
    return rows.take();
}

}  // namespace quib
