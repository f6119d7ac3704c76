#include "reports/ReportMaking.hpp"

#include <algorithm>
#include <iterator>
#include <type_traits>
#include <utility>

#include "model/Agent.hpp"
#include "model/AgentAmounts.hpp"
#include "model/Earnings.hpp"
#include "model/PriorTimeLedger.hpp"
#include "model/ProjectProgress.hpp"
#include "reports/AgentUncopied.hpp"
#include "reports/BilledTime.hpp"
#include "reports/ReportBucketUnit.hpp"

namespace quib {

namespace {

// An agent company's projects are never billed.
Project nonBillableCopy(const Project& project) {
    if (project.billingType == BillingType::nonBillable) return project;
    Project copy = project;
    copy.assignBillingType(BillingType::nonBillable);
    copy.rateMinor = 0;
    copy.amountMinor = 0;
    copy.prepaidSeconds = 0;
    return copy;
}

// Hands `emplace_back` the value its function makes, so that the value is made in the slot
// itself rather than made elsewhere and moved in: a year's report makes tens of thousands.
template <class Make>
struct MadeInPlace {
    Make make;
    operator std::invoke_result_t<Make&>() { return make(); }
};

template <class Make>
MadeInPlace(Make) -> MadeInPlace<Make>;

}  // namespace

ReportMaking::ReportMaking(const ReportInputs& inputs, Instant now) : inputs_(inputs), now_(now) {
    // Companies shown, and the agents' own companies, whatever the filter.
    for (const Company& company : inputs.companies) {
        if (company.agent) {
            agentCompanies_.push_back(company);
            agentIds_.insert(company.id);
        }
        const bool filtered = !inputs.companyIds || inputs.companyIds->count(company.id) > 0;
        if (!filtered) continue;
        if (inputs.companyIds || !company.agent || inputs.countsAgentTime) {
            shownCompanies_.push_back(company);
            shownIds_.insert(company.id);
        }
    }
    for (const Project& source : inputs.projects) {
        const Project project =
            agentIds_.count(source.companyId) ? nonBillableCopy(source) : source;
        if (shownIds_.count(project.companyId)) shownProjects_.push_back(project);
        if (agentIds_.count(project.companyId)) agentProjects_.push_back(project);
        ownColors_.emplace(project.id, project.ownColorHex());
        projectsById_.emplace(project.id, project);
    }
    for (const Company& company : inputs.companies) {
        companiesById_.emplace(company.id, company);
        // Worked out once per company, not once per entry.
        companyCurrencies_.emplace(company.id, company.currency());
    }
    for (const Company& company : agentCompanies_)
        agentNames_.try_emplace(*company.agent, company.name);
    for (const auto& [id, project] : projectsById_) {
        const auto company = companiesById_.find(project.companyId);
        if (company == companiesById_.end()) continue;
        owners_.emplace(id,
                        Owner{&project, &company->second, &companyCurrencies_.at(company->first),
                              &ownColors_.at(id), shownIds_.count(company->first) > 0});
    }

    increment_ = inputs.billingEnabled && inputs.billingIncrementMinutes >= 1
                     ? inputs.billingIncrementMinutes
                     : 0;
    singleDay_ =
        !inputs.entriesOnly &&
        ReportBucketUnits::forRange(inputs.range, inputs.calendar) == ReportBucketUnit::hour;
}

void ReportMaking::expect(std::size_t count) {
    pending_.reserve(count);
    blocks_.reserve(count / blockSize + 1);
}

template <class Make>
void ReportMaking::makeOne(Make&& make) {
    if (madeCount_ % blockSize == 0) {
        blocks_.emplace_back();
        blocks_.back().reserve(blockSize);
    }
    ++madeCount_;
    blocks_.back().emplace_back(std::forward<Make>(make));
}

std::optional<std::string> ReportMaking::agentNameOf(
    const std::optional<std::string>& agent) const {
    if (!agent) return std::nullopt;
    if (const auto named = agentNames_.find(*agent); named != agentNames_.end())
        return named->second;
    if (const std::optional<Agent> known = Agent::named(*agent)) return known->name;
    return *agent;
}

ReportEntry ReportMaking::build(Draft&& draft) const {
    const Owner& owner = *draft.owner;
    const Project& project = *owner.project;
    const Company& company = *owner.company;
    std::optional<std::string> agentName = agentNameOf(draft.agent);
    std::optional<double> billedSeconds;
    if (inputs_.billingEnabled && Earnings::ticks(project.billingType))
        billedSeconds = BilledTime::seconds(draft.seconds, increment_);
    // Every field given here, in its order, so that none is made by default and then replaced:
    // a year's report makes tens of thousands.
    return ReportEntry{
        .id = draft.id,
        .companyId = company.id,
        .projectId = project.id,
        .companyName = company.name,
        .companyColorHex = company.colorHex,
        .projectName = project.name,
        .billingType = project.billingType,
        .currency = *owner.currency,
        .planItemTitle = std::nullopt,
        .note = std::move(draft.note),
        .startedAt = draft.startedAt,
        .endedAt = draft.endedAt,
        .seconds = draft.seconds,
        .billedSeconds = billedSeconds,
        .amountMinor = 0,
        .isArchived = project.isArchived || company.isArchived,
        .projectColorHex = *owner.ownColor,
        .planItemId = draft.planItemId,
        .isAgentTime = company.agent.has_value(),
        .agent = std::move(draft.agent),
        .agentName = std::move(agentName),
        .agentSession = std::move(draft.agentSession),
        .copiedFromId = draft.copiedFromId,
        .amounts = std::move(draft.amounts),
        .unattendedSpans = std::move(draft.unattendedSpans),
        .waitingSpans = std::move(draft.waitingSpans),
        .copiedTo = {},
        .isUncopied = false,
        .startZone = std::move(draft.startZone),
        .questionIds = {},
    };
}

void ReportMaking::add(const TimeEntry& entry, std::int64_t order) {
    take(entry, order);
}

void ReportMaking::add(TimeEntry&& entry, std::int64_t order) {
    take(std::move(entry), order);
}

template <class Entry>
void ReportMaking::take(Entry&& entry, std::int64_t order) {
    if (singleDay_) rows_.push_back(KeptRow{entry, order});
    const InstantRange& range = inputs_.range;
    // Rows by start mostly follow one another on one project.
    if (lastOwner_ == nullptr || lastOwnerId_ != entry.projectId) {
        const auto found = owners_.find(entry.projectId);
        if (found == owners_.end()) return;
        lastOwnerId_ = entry.projectId;
        lastOwner_ = &found->second;
    }
    const Owner& owner = *lastOwner_;
    const Project& project = *owner.project;
    const Company& company = *owner.company;
    const bool isAgent = company.agent.has_value();
    const bool shown = owner.shown;
    if (!isAgent && !shown) return;
    if (entry.isRunning() && !(now_ > range.lower)) return;

    Pending pending;
    pending.startedAt = entry.startedAt;
    pending.id = entry.id;
    pending.order = order;
    pending.project = &project;
    if (isAgent) {
        hasAgentTime_ = true;
        pending.place = shown ? Place::agentShown : Place::agentOnly;
        pending.agentRow = static_cast<std::int32_t>(agentRows_.size());
        agentRows_.push_back(entry);
    }

    std::optional<AgentAmounts> amounts;
    AgentSpans spans;
    if (entry.stretches) {
        amounts = agentAmounts(entry, range, now_);
        spans = stretchSpans(entry, range, now_);
    }
    // What the row alone holds is moved when the row is not kept.
    const auto own = [](auto& text) -> std::optional<std::string> {
        if constexpr (std::is_rvalue_reference_v<Entry&&>) {
            return std::move(text);
        } else {
            return text;
        }
    };
    // Drafted where it stays until it is put in order, every field given at once.
    makeOne(MadeInPlace{[&] {
        return Draft{
            .id = entry.id,
            .owner = &owner,
            .startedAt = entry.startedAt,
            .endedAt = entry.endedAt,
            .seconds = entry.duration(range, now_),
            .planItemId = entry.planItemId,
            .copiedFromId = entry.copiedFromId,
            .agent = isAgent ? company.agent : entry.agent,
            .note = own(entry.note),
            .agentSession = own(entry.agentSession),
            .startZone = own(entry.startZone),
            .amounts = std::move(amounts),
            .unattendedSpans = std::move(spans.unattended),
            .waitingSpans = std::move(spans.waiting),
        };
    }});
    pending_.push_back(pending);
}

void ReportMaking::putInOrder() {
    // The report's order is latest start first; priced from the back, earliest first, equal
    // starts by id, so that every machine prices and lists them alike. Rows read by start
    // come earliest first, with at most a few (those without a span) after them, so the
    // order is found by putting the run of rows by start in order where starts are equal,
    // and merging a sorted tail into it.
    const auto before = [&](std::size_t a, std::size_t b) {
        const Pending& x = pending_[a];
        const Pending& y = pending_[b];
        if (x.startedAt != y.startedAt) return x.startedAt < y.startedAt;
        if (x.id != y.id) return x.id < y.id;
        return x.order < y.order;
    };
    const std::size_t count = pending_.size();
    std::vector<std::size_t> from(count);
    for (std::size_t i = 0; i < count; ++i) from[i] = i;
    const auto sortTies = [&](std::size_t first, std::size_t end) {
        if (end - first < 2) return;
        std::sort(from.begin() + static_cast<std::ptrdiff_t>(first),
                  from.begin() + static_cast<std::ptrdiff_t>(end), before);
    };
    std::size_t run = count == 0 ? 0 : 1;
    std::size_t ties = 0;  // where the starts equal to the last one's begin
    for (; run < count; ++run) {
        const Instant last = pending_[run - 1].startedAt;
        const Instant next = pending_[run].startedAt;
        if (next < last) break;
        if (last < next) {
            sortTies(ties, run);
            ties = run;
        }
    }
    sortTies(ties, run);
    if (run < count) {
        const auto middle = from.begin() + static_cast<std::ptrdiff_t>(run);
        std::stable_sort(middle, from.end(), before);
        std::inplace_merge(from.begin(), middle, from.end(), before);
    }

    made_.clear();
    made_.reserve(count);
    std::vector<Pending> pending;
    pending.reserve(count);
    // Each block is given back once its last entry is moved: read in order, that is one
    // block after another, so a year's entries are never held twice.
    std::vector<std::size_t> left(blocks_.size());
    for (std::size_t b = 0; b < blocks_.size(); ++b) left[b] = blocks_[b].size();
    for (std::size_t k = count; k-- > 0;) {
        const std::size_t at = from[k];
        made_.emplace_back(MadeInPlace{[&] { return build(std::move(madeAt(at))); }});
        pending.push_back(pending_[at]);
        if (--left[at / blockSize] == 0) std::vector<Draft>().swap(blocks_[at / blockSize]);
    }
    blocks_ = {};
    madeCount_ = 0;
    pending_ = std::move(pending);
}

Report ReportMaking::finish() {
    const ReportInputs& inputs = inputs_;
    const InstantRange& range = inputs.range;
    const Instant now = now_;
    putInOrder();

    // The to-dos are looked up where they stand; only the live copies need a map of their own.
    std::unordered_map<Uuid, const PlanItem*> itemsById;
    itemsById.reserve(inputs.items.size());
    for (const PlanItem& item : inputs.items) itemsById.emplace(item.id, &item);
    std::unordered_map<Uuid, std::vector<Uuid>> questionIndex;
    for (const ReportQuestion& question : inputs.questions)
        for (const Uuid& entry : question.entries) questionIndex[entry].push_back(question.id);
    std::unordered_map<Uuid, Uuid> targets;
    if (hasAgentTime_ && !inputs.entriesOnly)
        targets = AgentUncopied::targets(inputs.links, projectsById_, companiesById_);

    // Priced in the order of their starts, so that caps and banks are charged across entries.
    std::optional<PriorTimeLedger> ledger;
    if (inputs.billingEnabled) {
        std::unordered_map<Uuid, ProjectHistory> histories(inputs.histories.begin(),
                                                           inputs.histories.end());
        ledger.emplace(std::move(histories), range.lower, inputs.calendar);
    }
    static const std::vector<ExistingAgentCopy> noCopies;
    TimeEntry timing;
    std::optional<Uuid> lastItemId;
    const PlanItem* lastItem = nullptr;
    for (std::size_t i = made_.size(); i-- > 0;) {
        ReportEntry& made = made_[i];
        const Pending& pending = pending_[i];
        // Only time billed by the hour has money of its own: a retainer's, a fixed fee's or
        // unbilled time is priced at nothing whatever came before it, and no other entry's
        // price reads the time of those projects. Its billed seconds are those `build` gave it.
        if (ledger && pending.place == Place::own && Earnings::ticks(made.billingType)) {
            timing.startedAt = made.startedAt;
            timing.endedAt = made.endedAt;
            made.amountMinor =
                ledger->price(timing, *pending.project, range, now, made.billedSeconds);
        }
        if (made.planItemId) {
            // Entries in order mostly follow one another on one to-do.
            if (!lastItemId || *lastItemId != *made.planItemId) {
                const auto item = itemsById.find(*made.planItemId);
                lastItemId = made.planItemId;
                lastItem = item == itemsById.end() ? nullptr : item->second;
            }
            if (lastItem) made.planItemTitle = lastItem->title;
        }
        if (!questionIndex.empty()) {
            if (const auto questions = questionIndex.find(made.id);
                questions != questionIndex.end())
                made.questionIds = questions->second;
        }
        if (pending.place != Place::own && !inputs.entriesOnly) {
            const TimeEntry& row = agentRows_[static_cast<std::size_t>(pending.agentRow)];
            const auto copies = inputs.copies.find(made.id);
            made.copiedTo = copies == inputs.copies.end() ? noCopies : copies->second;
            const auto target = targets.find(row.projectId);
            made.isUncopied =
                !inputs.skippedSources.contains(row.id) &&
                AgentUncopied::waits(
                    row, made.copiedTo,
                    target == targets.end() ? std::nullopt : std::optional<Uuid>(target->second),
                    inputs.linkCover, inputs.sessionCopies, now);
        }
    }

    // Own time and the agents' apart, in place: a second vector of a year's entries would
    // hold the process's peak memory.
    std::vector<ReportEntry> entries;
    std::vector<ReportEntry> agentEntries;
    if (hasAgentTime_) {
        // Agent time listed nowhere else is moved, not copied.
        for (std::size_t i = 0; i < made_.size(); ++i) {
            if (pending_[i].place == Place::agentOnly) {
                agentEntries.push_back(std::move(made_[i]));
            } else if (pending_[i].place == Place::agentShown) {
                agentEntries.push_back(made_[i]);
            }
        }
        std::size_t kept = 0;
        for (std::size_t i = 0; i < made_.size(); ++i) {
            if (pending_[i].place == Place::agentOnly) continue;
            if (kept != i) made_[kept] = std::move(made_[i]);
            ++kept;
        }
        made_.erase(made_.begin() + static_cast<std::ptrdiff_t>(kept), made_.end());
    }
    entries = std::move(made_);
    pending_ = {};
    agentRows_ = {};

    Report report;
    report.range = range;
    report.now = now;
    report.calendar = inputs.calendar;
    report.companyIds = inputs.companyIds;
    report.billingIncrementMinutes = increment_;
    report.billingEnabled = inputs.billingEnabled;
    report.countsAgentTime = inputs.countsAgentTime;

    // The entries stay latest start first from here on: every sum below adds whole seconds,
    // which come to the same in any order.
    if (inputs.entriesOnly) {
        for (const ReportEntry& entry : entries) report.totalSeconds += entry.seconds;
        report.entries = std::move(entries);
        report.agentEntries = std::move(agentEntries);
        return report;
    }

    report.companies = Report::companyTotals(
        shownCompanies_, shownProjects_, entries, inputs.billingEnabled,
        [&](const Project& project, const Company& company) {
            return Report::flatMinor(project, company, range, inputs.histories, inputs.calendar);
        });

    if (inputs.billingEnabled && inputs.tracked) {
        for (const CompanyTotal& company : report.companies) {
            for (const ProjectTotal& total : company.projects) {
                const TrackedSeconds tracked =
                    inputs.tracked->seconds(total.project.id, now, inputs.calendar);
                const std::optional<ProjectProgress> progress =
                    ProjectProgress::make(total.project, tracked, now, inputs.calendar);
                if (!progress) continue;
                report.progress.push_back(ReportProgressItem{
                    company.company.id, company.company.name, company.company.colorHex,
                    total.project.id, total.project.name, company.company.currency(), *progress,
                    total.project.ownColorHex()});
            }
        }
    }
    report.currencies = Report::currencyTotals(report.companies, inputs.billingEnabled);

    report.projects = ProjectSlice::build(report.companies, ReportColoring::automatic);
    std::unordered_map<Uuid, std::int64_t> positions;
    std::unordered_map<Uuid, Uuid> slicesCompany;
    for (std::size_t i = 0; i < report.projects.size(); ++i) {
        positions.emplace(report.projects[i].projectId, static_cast<std::int64_t>(i));
        slicesCompany.emplace(report.projects[i].projectId, report.projects[i].companyId);
    }
    report.buckets =
        ReportBucket::build(entries, range, now, positions, slicesCompany, inputs.calendar);
    // Only a report of a day lays its entries out on a time axis, packed earliest first.
    if (report.isSingleDay()) {
        std::vector<ReportEntry> own;
        for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry)
            if (!entry->isAgentTime) own.push_back(*entry);
        report.timeline = DayTimeline::build(own, report.projects, range, now);
    }

    for (const ReportEntry& entry : entries) report.totalSeconds += entry.seconds;
    report.agents = Report::companyTotals(agentCompanies_, agentProjects_, agentEntries, false);
    report.buckets = AgentUncopied::spread(agentEntries, std::move(report.buckets), range);

    for (const ReportQuestion& question : inputs.questions) {
        if (question.table == "plan_item") {
            const bool held =
                std::any_of(entries.begin(), entries.end(),
                            [&](const ReportEntry& e) { return e.planItemId == question.record; });
            if (!held) continue;
        }
        bool taken = question.companies.empty();
        if (!taken) {
            taken = std::any_of(question.companies.begin(), question.companies.end(),
                                [&](const Uuid& id) { return shownIds_.count(id) > 0; });
        }
        if (!taken && !inputs.companyIds) {
            taken = !std::all_of(question.companies.begin(), question.companies.end(),
                                 [&](const Uuid& id) { return agentIds_.count(id) > 0; });
        }
        if (taken) report.openQuestions.push_back(question);
    }

    report.entries = std::move(entries);
    report.agentEntries = std::move(agentEntries);

    // Only a report of less than two calendar days looks for live copies.
    if (report.bucketUnit() == ReportBucketUnit::hour) {
        std::stable_sort(rows_.begin(), rows_.end(), [](const KeptRow& a, const KeptRow& b) {
            if (a.entry.startedAt != b.entry.startedAt)
                return a.entry.startedAt < b.entry.startedAt;
            if (a.entry.id != b.entry.id) return a.entry.id < b.entry.id;
            return a.order < b.order;
        });
        std::vector<TimeEntry> rows;
        rows.reserve(rows_.size());
        for (KeptRow& row : rows_) rows.push_back(std::move(row.entry));
        std::unordered_map<Uuid, PlanItem> items;
        for (const PlanItem& item : inputs.items) items.emplace(item.id, item);
        report.liveCopies = LiveCopy::build(range, now, rows, projectsById_, companiesById_, items,
                                            inputs.links, inputs.linkedToDos, inputs.companyIds);
        report.timeline.taskLanes = TimelineLane::placing(
            report.liveCopies, std::move(report.timeline.taskLanes), projectsById_, companiesById_);
    }
    return report;
}

}  // namespace quib
