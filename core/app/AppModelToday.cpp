// Today's seconds and money, worked out at each call from the snapshot's lists: nothing is
// cached and nothing is read. Money stays in integer minor units; its texts come from an
// exact decimal, never from a floating-point amount.
#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "app/AppModel.hpp"
#include "model/Earnings.hpp"
#include "model/FormatterCache.hpp"
#include "model/MoneyMath.hpp"
#include "timers/TodayTotals.hpp"

namespace quib {

namespace {

std::unordered_set<Uuid> todayProjectIds(const std::vector<Project>& projects,
                                         const Uuid& companyId) {
    std::unordered_set<Uuid> ids;
    for (const Project& project : projects) {
        if (project.companyId == companyId) ids.insert(project.id);
    }
    return ids;
}

}  // namespace

InstantRange AppModel::todayRange() const {
    const int weekStart = defaults_->weekStart();
    const std::optional<std::string>& dayZone = defaults_->dayTimeZone();
    if (!dayRange_ || dayRange_->day != today_.string() ||
        dayRange_->zone != baseCalendar_.zoneId() || dayRange_->weekStart != weekStart ||
        dayRange_->dayZone != dayZone) {
        dayRange_ = DayRangeMemo{today_.string(), baseCalendar_.zoneId(), weekStart, dayZone,
                                 today_.range(calendar())};
    }
    return dayRange_->range;
}

template <class Keep>
double AppModel::summedSeconds(const std::vector<TimeEntry>& entries, Clock clock,
                               Keep&& keep) const {
    const InstantRange range = todayRange();
    // A finished entry never looks at the clock.
    const Instant at = clock == Clock::app ? now_ : popoverNow_;
    double total = 0;
    for (const TimeEntry& entry : entries) {
        if (keep(entry)) total += entry.duration(range, at);
    }
    return total;
}

double AppModel::todaySeconds(const Company& of, Clock clock) const {
    const std::unordered_set<Uuid> ids = todayProjectIds(projects_, of.id);
    if (ids.empty()) return 0;
    return summedSeconds(todayEntries_, clock,
                         [&](const TimeEntry& entry) { return ids.count(entry.projectId) > 0; });
}

double AppModel::todaySeconds(const Project& of, Clock clock) const {
    return summedSeconds(todayEntries_, clock,
                         [&](const TimeEntry& entry) { return entry.projectId == of.id; });
}

double AppModel::todaySeconds(const PlanItem& of, Clock clock) const {
    return summedSeconds(todayEntries_, clock,
                         [&](const TimeEntry& entry) { return entry.planItemId == of.id; });
}

double AppModel::agentTodaySeconds(Clock clock) const {
    std::unordered_set<Uuid> ids;
    for (const Project& project : agentProjects_) ids.insert(project.id);
    if (ids.empty()) return 0;
    return summedSeconds(agentEntries_, clock,
                         [&](const TimeEntry& entry) { return ids.count(entry.projectId) > 0; });
}

double AppModel::todayTotalSeconds(Clock clock) const {
    // The companies' figures added up: each entry on a listed project of a listed company
    // counts once (project and company ids are unique in the lists the snapshot reads).
    // Read every second, so no set of the hundreds of projects is built for it: the few
    // projects today's entries name are found in one walk, each by its first match as
    // project(_:) finds it.
    std::unordered_map<Uuid, std::optional<bool>> listed;
    for (const TimeEntry& entry : todayEntries_) listed.try_emplace(entry.projectId);
    std::size_t unresolved = listed.size();
    for (auto each = projects_.begin(); unresolved > 0 && each != projects_.end(); ++each) {
        const auto found = listed.find(each->id);
        if (found == listed.end() || found->second) continue;
        found->second = company(each->companyId) != nullptr;
        --unresolved;
    }
    double total = summedSeconds(todayEntries_, clock, [&](const TimeEntry& entry) {
        return listed.at(entry.projectId).value_or(false);
    });
    if (defaults_->countsAgentTime()) total += agentTodaySeconds(clock);
    return total;
}

ProjectHistory AppModel::history(const Project& of) const {
    const auto found = histories_.find(of.id);
    return found == histories_.end() ? ProjectHistory::none() : found->second;
}

std::int64_t AppModel::todayEarningsMinor(const Project& of, Clock clock) const {
    const Calendar days = calendar();
    // No archive date shortens the day's flat part.
    return Earnings::minor(of, todaySeconds(of, clock), todayRange(), history(of), days,
                           std::nullopt);
}

std::int64_t AppModel::todayEarningsMinor(const Company& of, Clock clock) const {
    // Each project as todayEarningsMinor(Project) prices it, the calendar made once.
    const Calendar days = calendar();
    const InstantRange range = todayRange();
    std::int64_t total = 0;
    for (const Project& each : projects_) {
        if (each.companyId != of.id) continue;
        total = money::saturatingAdd(total, Earnings::minor(each, todaySeconds(each, clock), range,
                                                            history(each), days, std::nullopt));
    }
    return total;
}

std::optional<std::int64_t> AppModel::todayEarningsMinor(const PlanItem& of, Clock clock) const {
    // The projects the to-do's entries ran under today, else its own.
    std::vector<Uuid> ids;
    for (const TimeEntry& entry : todayEntries_) {
        if (entry.planItemId == of.id &&
            std::find(ids.begin(), ids.end(), entry.projectId) == ids.end()) {
            ids.push_back(entry.projectId);
        }
    }
    if (ids.empty()) ids.push_back(of.projectId);
    std::vector<const Project*> priced;
    for (const Uuid& id : ids) {
        const Project* found = project(id);
        if (found && Earnings::ticks(found->billingType)) priced.push_back(found);
    }
    if (priced.empty()) return std::nullopt;

    const InstantRange range = todayRange();
    const Instant at = clock == Clock::app ? now_ : popoverNow_;
    std::int64_t total = 0;
    for (const Project* each : priced) {
        const Project& p = *each;
        const double prior = std::max(history(p).priorSecondsFor(p), 0.0);
        std::vector<const TimeEntry*> on;
        for (const TimeEntry& entry : todayEntries_) {
            if (entry.projectId == p.id) on.push_back(&entry);
        }
        // Equal starts go by the id's text, whose order is the bytes' order.
        std::stable_sort(on.begin(), on.end(), [](const TimeEntry* a, const TimeEntry* b) {
            if (a->startedAt != b->startedAt) return a->startedAt < b->startedAt;
            return a->id < b->id;
        });
        // Each entry priced at the margin, after everything the project recorded before it.
        double before = 0;
        for (const TimeEntry* entry : on) {
            const double seconds = entry->duration(range, at);
            if (entry->planItemId == of.id) {
                total = money::saturatingAdd(total,
                                             Earnings::timeBasedMinor(p, before + seconds, prior) -
                                                 Earnings::timeBasedMinor(p, before, prior));
            }
            before += seconds;
        }
    }
    return total;
}

std::string AppModel::moneyText(std::int64_t minor, const Currency& currency) const {
    const Decimal amount = currency.toMajor(minor);
    if (auto text = FormatterCache::string(amount, currency.code(), locale_)) return *text;
    return amount.text() + " " + currency.code();
}

std::optional<std::string> AppModel::earningsText(const Company& of, Clock clock) const {
    if (!defaults_->billingEnabled()) return std::nullopt;
    const bool billable = std::any_of(projects_.begin(), projects_.end(), [&](const Project& p) {
        return p.companyId == of.id && p.billingType != BillingType::nonBillable;
    });
    if (!billable) return std::nullopt;
    const std::int64_t minor = todayEarningsMinor(of, clock);
    if (minor == 0) return std::nullopt;
    return moneyText(minor, Currency(of.currencyCode));
}

std::optional<std::string> AppModel::earningsText(const PlanItem& of, Clock clock) const {
    if (!defaults_->billingEnabled()) return std::nullopt;
    const std::optional<std::int64_t> minor = todayEarningsMinor(of, clock);
    if (!minor || *minor == 0) return std::nullopt;
    const Project* current = project(of.projectId);
    const Company* owner = current ? company(current->companyId) : nullptr;
    if (!owner) return std::nullopt;
    // In the current company's currency, even for money earned under another company.
    return moneyText(*minor, Currency(owner->currencyCode));
}

std::vector<CurrencyTotal> AppModel::todayBillableTotals(Clock clock) const {
    // Made once for the call: each project's seconds and history, found in one small table
    // of the projects today's entries and histories name (history(_:) would search the
    // histories for each of the hundreds of projects).
    struct Figures {
        double seconds = 0;
        const ProjectHistory* history = nullptr;
    };
    const InstantRange range = todayRange();
    const Instant at = clock == Clock::app ? now_ : popoverNow_;
    std::unordered_map<Uuid, Figures> figures;
    for (const TimeEntry& entry : todayEntries_) {
        figures[entry.projectId].seconds += entry.duration(range, at);
    }
    for (const auto& [id, past] : histories_) figures[id].history = &past;
    const Calendar days = calendar();
    const auto figuresOf = [&](const Project& p) -> const Figures* {
        const auto found = figures.find(p.id);
        return found == figures.end() ? nullptr : &found->second;
    };
    const auto secondsOf = [&](const Project& p) {
        const Figures* found = figuresOf(p);
        return found ? found->seconds : 0.0;
    };
    const auto priced = [&](const Project& p) {
        const Figures* found = figuresOf(p);
        const double tracked = found ? found->seconds : 0.0;
        const ProjectHistory past =
            found && found->history ? *found->history : ProjectHistory::none();
        return Earnings::minor(p, tracked, range, past, days, std::nullopt);
    };
    // A retainer created before today earns the same share of the day for the same monthly
    // amount: the calendar work is done once per amount.
    std::unordered_map<std::int64_t, std::int64_t> retainerShares;
    const auto earnedOf = [&](const Project& p) {
        if (p.billingType == BillingType::monthlyRetainer && p.createdAt < range.lower) {
            const auto [share, added] = retainerShares.try_emplace(p.amountMinor, 0);
            if (added) share->second = priced(p);
            return share->second;
        }
        return priced(p);
    };
    return TodayTotals::billable(companies_, projects_, secondsOf, earnedOf);
}

std::vector<std::string> AppModel::todayBillableTexts(Clock clock) const {
    std::vector<std::string> texts;
    if (!defaults_->billingEnabled()) return texts;
    for (const CurrencyTotal& total : todayBillableTotals(clock)) {
        texts.push_back(moneyText(total.amountMinor, total.currency));
    }
    return texts;
}

std::optional<std::string> AppModel::todayMoneyShortText(std::string_view locale) const {
    if (!defaults_->billingEnabled()) return std::nullopt;
    std::string text;
    for (const CurrencyTotal& total : todayBillableTotals(Clock::app)) {
        // Halves away from zero: 49 cents are left out, 50 show as one unit.
        if (total.currency.wholeUnits(total.amountMinor).isZero()) continue;
        if (!text.empty()) text += " · ";
        text += total.currency.formatMinorWhole(total.amountMinor, locale);
    }
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace quib
