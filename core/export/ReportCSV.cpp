#include "export/ReportCSV.hpp"

#include <bit>
#include <chrono>
#include <cstdint>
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

bool needsQuotes(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char b = bytes[i];
        if (b == ',' || b == '"' || (b >= 0x0A && b <= 0x0D)) return true;
        // U+0085 is C2 85; U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
        if (b == 0xC2 && i + 1 < size && bytes[i + 1] == 0x85) return true;
        if (b == 0xE2 && i + 2 < size && bytes[i + 1] == 0x80 &&
            (bytes[i + 2] == 0xA8 || bytes[i + 2] == 0xA9)) {
            return true;
        }
    }
    return false;
}

class Rows {
public:
    explicit Rows(std::size_t reserve) { out_.reserve(reserve); }

    void add(std::string_view text) {
        if (!first_) out_ += ',';
        first_ = false;
        if (!needsQuotes(text)) {
            out_ += text;
            return;
        }
        out_ += '"';
        for (char c : text) {
            if (c == '"') out_ += '"';
            out_ += c;
        }
        out_ += '"';
    }
    void empty(std::size_t count = 1) {
        for (std::size_t i = 0; i < count; ++i) add({});
    }
    void end() {
        out_ += '\n';
        first_ = true;
    }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
    bool first_ = true;
};

std::string hours(double seconds) {
    return DurationFormat::decimalHours(seconds);
}

// Decimal hours of the lengths a year of rows repeats, each text made once.
class CSVHours {
public:
    const std::string& text(double seconds) {
        // By the bits: 0 and -0 compare equal but are written apart.
        const auto bits = std::bit_cast<std::uint64_t>(seconds);
        auto found = texts_.find(bits);
        if (found == texts_.end()) found = texts_.emplace(bits, hours(seconds)).first;
        return found->second;
    }

private:
    std::unordered_map<std::uint64_t, std::string> texts_;
};

}  // namespace

std::string ReportCSV::cell(std::string_view text) {
    Rows rows(text.size() + 2);
    rows.add(text);
    return rows.take();
}

std::string ReportCSV::guarded(std::string_view text) {
    if (text.empty()) return {};
    switch (text.front()) {
        case '=':
        case '+':
        case '-':
        case '@':
        case '\t':
        case '\r':
            return "'" + std::string(text);
        default:
            return std::string(text);
    }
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
    // Room for every row at once (room never written costs no memory): growing by doubling
    // would copy the text and hold both copies at the peak.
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
    CSVHours hourTexts;
    for (const ReportEntry& entry : report.entries) {
        wall.read(entry.startedAt);
        rows.add(wall.date());
        rows.add(wall.time());
        if (entry.endedAt) {
            wall.read(*entry.endedAt);
            rows.add(wall.time());
            rows.add(wall.date());
        } else {
            rows.empty(2);
        }
        rows.add(DurationFormat::clock(entry.seconds));
        rows.add(hourTexts.text(entry.seconds));
        if (money) {
            if (entry.billedSeconds) {
                rows.add(DurationFormat::clock(*entry.billedSeconds));
                rows.add(hourTexts.text(*entry.billedSeconds));
            } else {
                rows.empty(2);
            }
        }
        rows.add(guarded(entry.companyName));
        rows.add(guarded(entry.projectName));
        rows.add(guarded(entry.planItemTitle.value_or("")));
        if (money) {
            rows.add(rawName(entry.billingType));
            rows.add(entry.billingType == BillingType::nonBillable
                         ? std::string()
                         : decimal(entry.amountMinor, entry.currency));
            rows.add(entry.currency.code());
        }
        rows.add(guarded(entry.note.value_or("")));
        const bool running = entry.isRunning();
        const bool partial = entry.spanSeconds(report.now) > entry.seconds;
        rows.add(running && partial ? "running partial"
                 : running          ? "running"
                 : partial          ? "partial"
                                    : "");
        rows.add(zone);
        if (copySource) rows.add(guarded(entry.copySourceName(false).value_or("")));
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
