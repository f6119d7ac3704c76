#pragma once
// A report of a date range under a company filter: made once from the inputs
// of one database read, then only read. Derived members are pure functions of
// the fields, computed on each access.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <functional>
#include <map>
#include <string_view>

#include "model/Calendar.hpp"
#include "model/Company.hpp"
#include "model/Project.hpp"
#include "model/ProjectHistory.hpp"
#include "model/CurrencyTotal.hpp"
#include "model/InstantRange.hpp"
#include "reports/CompanyTotal.hpp"
#include "reports/DayTimeline.hpp"
#include "reports/LiveCopy.hpp"
#include "reports/ProjectSlice.hpp"
#include "reports/ReportBucket.hpp"
#include "reports/ReportBucketUnit.hpp"
#include "reports/ReportColoring.hpp"
#include "reports/ReportDayFormatter.hpp"
#include "reports/ReportEntry.hpp"
#include "reports/ReportProgressItem.hpp"
#include "reports/ReportInputs.hpp"
#include "services/ReportQuestion.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

class Database;
struct HeldPricing;

struct Report {
    InstantRange range{};
    std::vector<ReportEntry> entries{};  // latest start first
    std::vector<CompanyTotal> companies{};
    std::vector<CurrencyTotal> currencies{};  // one per currency, never mixed
    double totalSeconds = 0;
    std::vector<ProjectSlice> projects{};
    std::vector<ReportBucket> buckets{};
    DayTimeline timeline{};
    Instant now{};  // running entries count up to it
    Calendar calendar{};
    std::optional<std::set<Uuid>> companyIds{};  // none: every company
    int billingIncrementMinutes = 0;             // 0: no rounding
    std::vector<ReportProgressItem> progress{};
    bool billingEnabled = true;
    ReportColoring coloring = ReportColoring::automatic;
    std::vector<ReportEntry> agentEntries{};  // latest start first
    std::vector<CompanyTotal> agents{};
    bool countsAgentTime = false;
    std::vector<LiveCopy> liveCopies{};  // only while the buckets are hours
    std::vector<ReportQuestion> openQuestions{};

    // Holds no entry and no money; flat money alone is not empty.
    bool isEmpty() const;
    std::optional<Uuid> soleCompanyId() const;
    bool isOneCompany() const { return soleCompanyId().has_value(); }
    // The one company of a one-company filter.
    std::optional<Uuid> companyId() const;
    bool isSingleDay() const {
        return !buckets.empty() && buckets.front().unit == ReportBucketUnit::hour;
    }
    ReportBucketUnit bucketUnit() const {
        return buckets.empty() ? ReportBucketUnit::day : buckets.front().unit;
    }
    bool includesNow() const { return range.contains(now); }
    bool billsInIncrements() const { return billingIncrementMinutes > 0; }
    std::optional<std::string> roundingNote() const;
    std::optional<double> billedSeconds() const;
    double agentSeconds() const;
    bool hasRunning() const { return runningCount() > 0; }
    long long runningCount() const;
    std::vector<CurrencyTotal> flatCurrencies() const;
    std::vector<CurrencyTotal> timeCurrencies() const;
    std::optional<std::string> openQuestionsNote() const;
    const ProjectSlice* slice(const Uuid& projectId) const;
    std::string colorHex(const Uuid& projectId, const std::string& plain) const;
    std::string colorHex(const ReportEntry& entry) const;
    std::string colorHex(const ReportProgressItem& item) const;
    bool colorsByProject() const;
    // A copy recoloured: slices and timeline made again, live copies dropped.
    Report colored(ReportColoring by) const;

    // The seconds of the agent entries that still wait to be copied.
    double agentUncopiedSeconds() const;
    // False only for the sole company of a one-company report: its rows
    // leave the company out.
    bool namesCompany(const Uuid& companyId) const;
    // Whether a timeline lane's label names its company: the same rule for the lane's company.
    bool namesCompany(const TimelineLane& lane) const;

    // "1 time entry", "1,204 time entries" (grouped as the locale groups).
    static std::string timeEntriesText(long long count, std::string_view locale);
    // The own entries counted, with how many of them run; agent time never counts.
    std::string timelineSummaryText(std::string_view locale) const;

    // Reads everything a report of the range needs, inside the caller's read
    // on `db`; fails with the first read that fails. With `held`, the projects it keeps
    // take their pricing figures from it instead of from a walk of their past.
    static ReportInputs loadInputs(Database& db, const InstantRange& range, Instant now,
                                   const Calendar& calendar,
                                   const std::optional<std::set<Uuid>>& companyIds,
                                   int billingIncrementMinutes, bool billingEnabled,
                                   bool countsAgentTime, bool entriesOnly = false,
                                   const HeldPricing* held = nullptr);
    // Pure: the same inputs and now always give the same report.
    static Report compute(const ReportInputs& inputs, Instant now);
    static Report build(Database& db, const InstantRange& range, Instant now,
                        const Calendar& calendar, const std::optional<std::set<Uuid>>& companyIds,
                        int billingIncrementMinutes, bool billingEnabled, bool countsAgentTime);
    // A report that holds only its entries (and agent entries), priced as `build` prices
    // them: what a list of entries shows, without the reads and figures of everything else.
    static Report buildEntries(Database& db, const InstantRange& range, Instant now,
                               const Calendar& calendar,
                               const std::optional<std::set<Uuid>>& companyIds,
                               int billingIncrementMinutes, bool billingEnabled,
                               bool countsAgentTime);
    static Report build(Database& db, const InstantRange& range, Instant now,
                        const Calendar& calendar, const std::optional<Uuid>& companyId,
                        int billingIncrementMinutes, bool billingEnabled, bool countsAgentTime);

    // A new "yyyy-MM-dd" formatter in the calendar's zone, for report file names.
    static ReportDayFormatter dayFormatter(const Calendar& calendar) {
        return ReportDayFormatter(calendar);
    }

    // Every sum of money saturates at the 64-bit bounds.
    static std::int64_t addClamped(std::int64_t a, std::int64_t b);
    using FlatMoney = std::function<std::int64_t(const Project&, const Company&)>;
    static std::vector<CompanyTotal> companyTotals(const std::vector<Company>& companies,
                                                   const std::vector<Project>& projects,
                                                   const std::vector<ReportEntry>& entries,
                                                   bool billingEnabled, const FlatMoney& flat);
    static std::vector<CompanyTotal> companyTotals(
        const std::vector<Company>& companies, const std::vector<Project>& projects,
        const std::vector<ReportEntry>& entries, bool billingEnabled,
        const std::map<Uuid, std::int64_t>& flatByProject);
    static std::vector<CompanyTotal> companyTotals(const std::vector<Company>& companies,
                                                   const std::vector<Project>& projects,
                                                   const std::vector<ReportEntry>& entries,
                                                   bool billingEnabled);
    static std::vector<CurrencyTotal> currencyTotals(const std::vector<CompanyTotal>& companies,
                                                     bool billingEnabled);
    // A retainer's or fixed fee's money in the range, ended by an archive date.
    static std::int64_t flatMinor(const Project& project, const Company& company,
                                  const InstantRange& range,
                                  const std::map<Uuid, ProjectHistory>& histories,
                                  const Calendar& calendar);

    friend bool operator==(const Report&, const Report&) = default;
};

}  // namespace quib
