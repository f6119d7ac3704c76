/*
 * Turns a finished report into the texts, shares and positions of the summary block, without
 * drawing anything. The constructor first collects plain lines with numeric totals, folds those
 * beyond the limit into one, and formats them only then, so the folded line can still be summed.
 * The baselines are computed from the number of billable and item lines, and effortBarTop and
 * height build on them. maxItems and maxBillable run the same geometry backwards; their results
 * suit the constructor's two limits, so they are needed before a summary is built.
 */
#include "export/pdf/ReportPDFSummary.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "export/pdf/ReportPDFLayout.hpp"
#include "model/DurationFormat.hpp"
#include "model/MoneyMath.hpp"

namespace quib {

namespace {

using L = ReportPDFLayout;

// Height on page 1 between the header and the table's bottom edge, which the summary shares with
// the chart.
constexpr double pageOneRoom = L::tableBottom - L::headerHeight;

// Lines that fit when the first one is already paid for: callers take its baseline off the room,
// hence the + 1. A room of 50 with a step of 20 gives 2 + 1 = 3 lines.
int capacity(double room, double step) {
    const double q = room / step;
    // Truncation toward zero; a negative room still leaves one line.
    return std::max(1, static_cast<int>(q) + 1);
}

// One candidate line of the item list before it is limited and written out.
struct Line {
    Uuid id;
    std::string colorHex;
    std::string name;
    std::string detail;
    // Time and money stay numeric here so that an overflow line can add them up before any text is
    // made.
    double seconds = 0;
    std::int64_t amountMinor = 0;
    // Empty means there is no amount to show, and the item gets a dash instead of a zero.
    std::optional<Currency> currency;
};

// Text of nothing but whitespace becomes empty, so a blank colour counts as no colour.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\n\r");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\n\r");
    return text.substr(first, last - first + 1);
}

// One line per project across the companies, in report order. Each project takes its currency from
// its company.
std::vector<Line> projectLines(const Report& report, std::string_view locale) {
    std::vector<Line> lines;
    for (const CompanyTotal& company : report.companies) {
        const Currency currency(company.company.currencyCode);
        for (const ProjectTotal& total : company.projects) {
            const Project& project = total.project;
            Line line;
            line.id = project.id;
            line.name = project.name;
            // The slice's colour comes first, then the project's own if it is not blank, then the
            // company's.
            if (const ProjectSlice* slice = report.slice(project.id)) {
                line.colorHex = slice->colorHex;
            } else if (const std::string own = trimmed(project.colorHex.value_or("")); !own.empty()) {
                line.colorHex = own;
            } else {
                line.colorHex = company.company.colorHex;
            }
            if (report.billingEnabled) {
                line.detail = ReportPDFSummary::billingText(project, currency, locale);
            }
            line.seconds = total.seconds;
            line.amountMinor = total.amountMinor;
            // A non-billable project keeps its amount but no currency, which is what turns its
            // figure into a dash.
            if (project.billingType != BillingType::nonBillable) line.currency = currency;
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

// One line per company, with its project names joined by commas as the detail.
std::vector<Line> companyLines(const Report& report) {
    std::vector<Line> lines;
    for (const CompanyTotal& company : report.companies) {
        Line line;
        line.id = company.company.id;
        line.colorHex = company.company.colorHex;
        line.name = company.company.name;
        for (const ProjectTotal& total : company.projects) {
            if (!line.detail.empty()) line.detail += ", ";
            line.detail += total.project.name;
        }
        line.seconds = company.seconds;
        line.amountMinor = company.amountMinor;
        if (company.isBillable()) line.currency = Currency(company.company.currencyCode);
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace

std::string ReportPDFSummary::billingText(const Project& project, const Currency& currency,
                                          std::string_view locale) {
    // A rate below one minor unit counts as no rate, so the billing kind is named instead of
    // printing a zero rate.
    const auto hourly = [&](const char* plain) {
        return project.rateMinor >= 1 ? currency.formatMinorCompact(project.rateMinor, locale) + "/hr"
                                      : std::string(plain);
    };
    switch (project.billingType) {
        case BillingType::monthlyRetainer:
            return "Monthly retainer";
        case BillingType::fixedFee:
            return "Fixed fee";
        case BillingType::nonBillable:
            return "Non-billable";
        case BillingType::hourly:
            return hourly("Hourly");
        case BillingType::cappedHourly:
            return hourly("Capped hourly");
        case BillingType::prepaidHours:
            return hourly("Prepaid hours");
    }
    // Reached only by a value outside the enum, which is then worded as plain hourly.
    return hourly("Hourly");
}

std::string ReportPDFSummary::byLabel(LevelNames::Level level, const LevelNames& levelNames) {
    return "BY " + leveltext::uppercased(levelNames.words(level).singular);
}

// Rounds to whole percent, then corrects the two ends so rounding never claims all or nothing
// wrongly. 399 of 400 seconds is 99.75%, which rounds to 100 and is shown as "99%"; 1 of 400 is
// 0.25% and is shown as "<1%". A total of zero counts as a share of zero, which avoids the
// division.
std::string ReportPDFSummary::shareText(double seconds, double totalSeconds) {
    const double share = totalSeconds > 0 ? seconds / totalSeconds : 0;
    const double percent = std::round(share * 100);
    if (percent == 100 && share < 1) return "99%";
    if (percent == 0 && seconds > 0) return "<1%";
    return std::to_string(static_cast<long long>(percent)) + "%";
}

ReportPDFSummary::ReportPDFSummary(const Report& report, int itemLimit, int billableLimit,
                                   std::string_view locale, const LevelNames& levelNames) {
    tracked = DurationFormat::shortText(report.totalSeconds);

    if (report.billingEnabled) {
        for (const CurrencyTotal& total : report.currencies) {
            // Currencies that net to zero are dropped. If none is left, showsAmounts is false and
            // the view leaves out the amount column.
            if (total.amountMinor != 0) billable.push_back(total.currency.formatMinor(total.amountMinor, locale));
        }
        // The overflow text takes one of the allowed lines. With a limit of 3 and 5 currencies, 2
        // stay and the third line says "3 more currencies". At least two are always hidden, so the
        // plural fits.
        const std::size_t limit = static_cast<std::size_t>(std::max(1, billableLimit));
        if (billable.size() > limit) {
            const std::size_t hidden = billable.size() - (limit - 1);
            billable.resize(limit - 1);
            billable.push_back(std::to_string(hidden) + " more currencies");
        }
    }

    if (report.billingIncrementMinutes >= 1) {
        roundingNote = "Billed time rounded up to " + std::to_string(report.billingIncrementMinutes) +
                       " min per entry";
    }

    // This choice sets both the label and the kind of line, so the two have to be made from the
    // same flag.
    const bool oneCompany = report.isOneCompany();
    itemsLabel = byLabel(oneCompany ? LevelNames::Level::project : LevelNames::Level::company, levelNames);
    std::vector<Line> lines = oneCompany ? projectLines(report, locale) : companyLines(report);

    // How many currencies an overflow line holds when it holds more than one.
    std::optional<std::size_t> mixedCurrencies;
    const std::size_t limit = static_cast<std::size_t>(std::max(1, itemLimit));
    // The overflow line counts towards the limit: 8 lines with a limit of 5 leave 4 and a fifth
    // named "4 more".
    if (lines.size() > limit) {
        Line more;
        // The overflow line borrows the id of the first line it replaces, which none of the kept
        // lines uses.
        more.id = lines[limit - 1].id;
        more.colorHex = std::string(moreColorHex);
        more.name = std::to_string(lines.size() - (limit - 1)) + " more";
        std::set<std::string> codes;
        for (std::size_t i = limit - 1; i < lines.size(); ++i) {
            more.seconds += lines[i].seconds;
            more.amountMinor = money::saturatingAdd(more.amountMinor, lines[i].amountMinor);
            // Lines without a currency add their time but do not count towards the number of
            // currencies.
            if (lines[i].currency) {
                codes.insert(lines[i].currency->code());
                if (!more.currency) more.currency = lines[i].currency;
            }
        }
        // Minor units of different currencies make no meaningful sum, so the currency is cleared
        // and the item shows how many there are. With a single currency the sum stands and is
        // formatted in it.
        if (codes.size() > 1) {
            more.currency.reset();
            mixedCurrencies = codes.size();
        }
        lines.resize(limit - 1);
        lines.push_back(std::move(more));
    }

    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        ReportPDFSummaryItem item;
        item.id = line.id;
        item.colorHex = line.colorHex;
        item.name = line.name;
        item.detail = line.detail;
        item.share = shareText(line.seconds, report.totalSeconds);
        item.duration = DurationFormat::shortText(line.seconds);
        // The overflow line is pushed last, so the count of currencies belongs to the final item
        // and to no other.
        if (mixedCurrencies && i + 1 == lines.size()) {
            item.amount = std::to_string(*mixedCurrencies) + " currencies";
        } else {
            item.amount = line.currency ? line.currency->formatMinor(line.amountMinor, locale) : "\u2014";
        }
        items.push_back(std::move(item));
        // Lines without time get an item but no segment, so effort can be shorter than items and
        // the two must not be matched by index.
        if (line.seconds > 0) {
            effort.push_back({line.id, line.colorHex,
                              report.totalSeconds > 0 ? line.seconds / report.totalSeconds : 0});
        }
    }
}

// Mirrors the right column of effortBarTop: the chart, the bar, the first item's baseline and the
// gap under the last item come off the room. A change to the spacing there has to be made here
// too.
int ReportPDFSummary::maxItems(double chartHeight) {
    return capacity(pageOneRoom - chartHeight - L::effortBarHeight -
                        (L::summaryItemFirstBaseline + L::summaryBarAfterItem),
                    L::summaryItemStep);
}

// The same for the left column. A rounding note takes its own step and a different gap before the
// bar, which leaves less room for currencies.
int ReportPDFSummary::maxBillable(double chartHeight, bool hasRoundingNote) {
    const double column = hasRoundingNote ? L::summaryBillableFirstBaseline + L::summaryNoteStep +
                                                L::summaryBarAfterNote
                                          : L::summaryBillableFirstBaseline + L::summaryBarAfterLine;
    return capacity(pageOneRoom - chartHeight - L::effortBarHeight - column,
                    L::summaryBillableLineStep);
}

std::vector<double> ReportPDFSummary::billableBaselines() const {
    std::vector<double> result;
    for (std::size_t i = 0; i < billable.size(); ++i) {
        result.push_back(L::summaryBillableFirstBaseline +
                         static_cast<double>(i) * L::summaryBillableLineStep);
    }
    return result;
}

// The note hangs under the last billable line, or under the tracked figure when there is no money
// to show.
double ReportPDFSummary::roundingNoteBaseline() const {
    const auto lines = billableBaselines();
    return (lines.empty() ? L::summaryTrackedBaseline : lines.back()) + L::summaryNoteStep;
}

std::vector<double> ReportPDFSummary::itemBaselines() const {
    std::vector<double> result;
    for (std::size_t i = 0; i < items.size(); ++i) {
        result.push_back(L::summaryItemFirstBaseline + static_cast<double>(i) * L::summaryItemStep);
    }
    return result;
}

// The bar lies under the longer of the two columns. Each column has a fallback for when its list
// is empty: the tracked figure on the left, the items label on the right.
double ReportPDFSummary::effortBarTop() const {
    const auto lines = billableBaselines();
    double left = 0;
    if (roundingNote) {
        left = roundingNoteBaseline() + L::summaryBarAfterNote;
    } else {
        left = lines.empty() ? L::summaryBarAfterTracked : lines.back() + L::summaryBarAfterLine;
    }
    const auto itemLines = itemBaselines();
    const double right =
        (itemLines.empty() ? L::summaryItemsLabelBaseline : itemLines.back()) + L::summaryBarAfterItem;
    return std::max(left, right);
}

double ReportPDFSummary::height() const { return effortBarTop() + L::effortBarHeight; }

}  // namespace quib
