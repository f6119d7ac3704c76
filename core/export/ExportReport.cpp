/*
 * Rebuilds a report so that it holds what the options let a PDF or HTML document show, then serves
 * captions and the HTML page from the result. The three-argument constructor does the work in
 * steps that depend on each other: choose entries, learn names, word the scope, take or copy the
 * entries, blank what is hidden, and recompute every total from what is left. Whatever needs the
 * source's entries must happen before they are taken, because that empties the source's list. The
 * later methods only read the members, except the html overload for an expiring document, which
 * gives the report away.
 */
#include "export/ExportReport.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "export/ExportAnonymiser.hpp"
#include "export/ExportNames.hpp"
#include "export/ReportHTML.hpp"

namespace quib {

namespace {

// Billed time replaces measured time only if money is shown and the entry has a billed length. An
// entry of 40 seconds billed as 900 is judged by 900 with money and by 40 without. A length equal
// to the limit is kept.
bool isKept(const ReportEntry& entry, bool showsMoney) {
    const double length = showsMoney && entry.billedSeconds ? *entry.billedSeconds : entry.seconds;
    return length >= ExportReport::shortEntrySeconds;
}

}  // namespace

ExportReport::ExportReport(const Report& source, const ExportOptions& options)
    : ExportReport(source, options, nullptr) {}

// Only the entries are given up. The other parts of the source are still read, and copied where
// needed, after the entries have gone.
ExportReport::ExportReport(Report&& source, const ExportOptions& options)
    : ExportReport(source, options, &source.entries) {}

ExportReport::ExportReport(const Report& source, const ExportOptions& options,
                           std::vector<ReportEntry>* taken) {
    const ExportContext& context = options.context();
    levelNames = context.levelNames;
    timeZone = context.timeZoneName();
    format = options.format;
    title = std::string(ExportPresets::documentTitle(options.preset()));
    period = options.period;

    // Both the options and the report must allow money. This one flag later decides whether
    // amounts, rates, billed lengths and progress survive.
    showsMoney = options.money() && source.billingEnabled;
    showsEntries = options.timeEntries();
    showsTodos = options.todos();
    namesReplaced = options.replaceNames;
    todoTitlesHidden = options.hideTodoTitles;
    showsCopySource = options.showsCopySource();

    // Short entries.
    std::vector<const ReportEntry*> kept;
    kept.reserve(source.entries.size());
    std::unordered_set<Uuid> skipped;
    for (const ReportEntry& entry : source.entries) {
        if (!options.skipShortEntries || isKept(entry, showsMoney)) {
            // Points into the source's own list, so that list must not grow or be reordered until
            // the kept entries have been taken or copied.
            kept.push_back(&entry);
        } else {
            // The ids are needed at the end, to find questions that concern skipped entries only.
            skipped.insert(entry.id);
        }
    }
    skippedCount = static_cast<long long>(source.entries.size() - kept.size());

    // Names: the tables learn in the order that decides the placeholders.
    const LevelNames& words = levelNames;
    // The function refers to this object's level names through `words`, so the name tables are
    // meant to live no longer than this constructor.
    ExportNames companyNames(namesReplaced, [&words](long long position) {
        return ExportAnonymiser::companyName(position, words);
    });
    ExportNames projectNames(namesReplaced, [&words](long long position) {
        return ExportAnonymiser::projectName(position, words);
    });
    // The totals go first, so placeholders follow the report's company order. Moving one of these
    // loops would change which placeholder a company gets.
    for (const CompanyTotal& total : source.companies) {
        companyNames.learn(total.company.id, total.company.name);
    }
    // A year's entries come in runs of one project: an id just learnt is known already.
    const Uuid* lastCompany = nullptr;
    // Goes through all entries and not just the kept ones, so switching the skipping of short
    // entries doesn't shift the placeholders.
    for (const ReportEntry& entry : source.entries) {
        // Only neighbours are compared: the run A, A, B, A learns A, B and A again.
        if (lastCompany && *lastCompany == entry.companyId) continue;
        companyNames.learn(entry.companyId, entry.companyName);
        lastCompany = &entry.companyId;
    }
    for (const ReportProgressItem& item : source.progress) {
        companyNames.learn(item.companyId, item.companyName);
    }
    // Covers chosen areas with no time in the report, which the scope still has to name.
    for (const ExportArea& area : context.areas) companyNames.learn(area.id, area.name);
    for (const CompanyTotal& total : source.companies) {
        for (const ProjectTotal& project : total.projects) {
            projectNames.learn(project.project.id, project.project.name);
        }
    }
    const Uuid* lastProject = nullptr;
    for (const ReportEntry& entry : source.entries) {
        if (lastProject && *lastProject == entry.projectId) continue;
        projectNames.learn(entry.projectId, entry.projectName);
        lastProject = &entry.projectId;
    }
    for (const ReportProgressItem& item : source.progress) {
        projectNames.learn(item.projectId, item.projectName);
    }

    // Scope.
    const std::string singularCompany = levelNames.singular(LevelNames::Level::company);
    const auto& areaIds = options.areaIds();
    if (!areaIds) {
        auto agents = options.agentAreas();
        // The agents' names are used as they are, without the name table, so they are listed only
        // when names aren't replaced.
        if (options.agentTime && !agents.empty() && !namesReplaced) {
            std::vector<std::string> agentNames;
            for (const ExportArea& agent : agents) agentNames.push_back(agent.name);
            scope = ExportScope::allAnd(std::move(agentNames));
        } else {
            scope = ExportScope::all();
        }
    } else if (areaIds->size() == 1) {
        scope = ExportScope::one(companyNames.name(*areaIds->begin(), singularCompany));
    } else {
        std::vector<std::string> names;
        // An area can be in the context and in the totals; this keeps it from being named twice.
        // The context's order wins, and the totals add chosen companies the context doesn't list.
        // An empty choice also comes this way and gives an empty list of names.
        std::set<Uuid> named;
        for (const ExportArea& area : context.areas) {
            if (areaIds->contains(area.id) && named.insert(area.id).second) {
                names.push_back(companyNames.name(area.id, singularCompany));
            }
        }
        for (const CompanyTotal& total : source.companies) {
            if (areaIds->contains(total.company.id) && named.insert(total.company.id).second) {
                names.push_back(companyNames.name(total.company.id, singularCompany));
            }
        }
        scope = ExportScope::several(std::move(names));
    }

    // Entries: a report the caller is done with gives up its own, kept ones closed up in
    // place; otherwise the kept ones are copied.
    std::vector<ReportEntry> entries;
    if (taken) {
        // Moving a vector hands over its storage, so the pointers in `kept` now point into
        // `entries`.
        entries = std::move(*taken);
        if (kept.size() != entries.size()) {
            // `kept` still points into the same storage, in order: each one moves down.
            std::size_t next = 0;
            for (const ReportEntry* original : kept) {
                // The distance from the start is the entry's index. With five entries and index 1
                // skipped, the kept indexes 0, 2, 3, 4 move to 0, 1, 2, 3. A target never lies
                // behind its source, so no kept entry is overwritten before it has moved.
                const auto at = static_cast<std::size_t>(original - entries.data());
                // The check avoids moving an entry onto itself, which could empty its strings.
                if (at != next) entries[next] = std::move(entries[at]);
                ++next;
            }
            // What remains past `next` is surplus: skipped entries or ones already moved from.
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(next), entries.end());
        }
    } else {
        entries.reserve(kept.size());
        for (const ReportEntry* original : kept) entries.push_back(*original);
    }
    // Runs before anything is summed, so totals, buckets and timeline are built from entries
    // already renamed and stripped.
    for (ReportEntry& entry : entries) {
        companyNames.rename(entry.companyId, entry.companyName);
        projectNames.rename(entry.projectId, entry.projectName);
        if (!showsTodos) {
            entry.planItemTitle.reset();
            entry.planItemId.reset();
        }
        // A note is free text that may hold a real name or a title, so either switch removes it.
        if (namesReplaced || todoTitlesHidden) entry.note.reset();
        if (!showsMoney) {
            entry.amountMinor = 0;
            entry.billedSeconds.reset();
        }
    }

    // Companies and projects, then the totals over what is left.
    std::vector<Company> companies;
    std::vector<Project> projects;
    // Carries each project's flat amount over from the old totals, since it isn't part of the
    // companies, projects and entries handed to companyTotals.
    std::map<Uuid, std::int64_t> flatByProject;
    for (const CompanyTotal& total : source.companies) {
        Company company = total.company;
        company.name = companyNames.name(company.id, company.name);
        companies.push_back(std::move(company));
        for (const ProjectTotal& projectTotal : total.projects) {
            Project project = projectTotal.project;
            project.name = projectNames.name(project.id, project.name);
            // The project brings its own rate and amounts, so clearing the entries alone would
            // leave money in the document.
            if (!showsMoney) {
                project.rateMinor = 0;
                project.amountMinor = 0;
                project.prepaidSeconds = 0;
            }
            projects.push_back(std::move(project));
            flatByProject[projectTotal.project.id] = projectTotal.flatMinor;
        }
    }
    std::vector<CompanyTotal> totals =
        Report::companyTotals(companies, projects, entries, showsMoney, flatByProject);

    std::vector<ReportProgressItem> progress;
    if (showsMoney) {
        std::unordered_set<Uuid> shownProjects;
        for (const CompanyTotal& total : totals) {
            for (const ProjectTotal& project : total.projects)
                shownProjects.insert(project.project.id);
        }
        for (const ReportProgressItem& original : source.progress) {
            // Progress follows the new totals: an item whose project has no place there is left
            // out.
            if (!shownProjects.contains(original.projectId)) continue;
            ReportProgressItem item = original;
            item.companyName = companyNames.name(item.companyId, item.companyName);
            item.projectName = projectNames.name(item.projectId, item.projectName);
            progress.push_back(std::move(item));
        }
    }

    // The rebuilt report.
    report.range = source.range;
    // Must be read before the totals are moved into the report on the next line.
    report.currencies = Report::currencyTotals(totals, showsMoney);
    report.companies = std::move(totals);
    report.totalSeconds = 0;
    // Sums measured seconds of the kept entries, so skipped ones are missing from the total too.
    for (const ReportEntry& entry : entries) report.totalSeconds += entry.seconds;
    report.coloring = options.coloring();
    report.projects = ProjectSlice::build(report.companies, report.coloring);
    std::unordered_map<Uuid, std::int64_t> projectOrder;
    std::unordered_map<Uuid, Uuid> projectCompanies;
    // A project's place among the slices becomes its order in the buckets, so the slices have to
    // be built first.
    for (std::size_t i = 0; i < report.projects.size(); ++i) {
        projectOrder.emplace(report.projects[i].projectId, static_cast<std::int64_t>(i));
        projectCompanies.emplace(report.projects[i].projectId, report.projects[i].companyId);
    }
    // Each bucket sums whole seconds, which a double adds exactly in any order: the entries
    // are spread as they stand. A day's timeline packs them earliest first, so its few are
    // turned round for it and back.
    report.buckets = ReportBucket::build(entries, source.range, source.now, projectOrder,
                                         projectCompanies, source.calendar);
    // Only a day's document draws its timeline; a longer one draws bars of its buckets.
    if (report.isSingleDay()) {
        std::reverse(entries.begin(), entries.end());
        report.timeline = DayTimeline::build(entries, report.projects, source.range, source.now);
        std::reverse(entries.begin(), entries.end());
    }
    report.now = source.now;
    report.calendar = source.calendar;
    report.companyIds = source.companyIds;
    report.billingIncrementMinutes = showsMoney ? source.billingIncrementMinutes : 0;
    report.progress = std::move(progress);
    // The rebuilt report counts as billed only if money is shown, whatever the source said.
    report.billingEnabled = showsMoney;
    report.countsAgentTime = false;
    for (const ReportQuestion& question : source.openQuestions) {
        // A question goes only when every entry it concerns was skipped; if one of two was kept,
        // it stays. The check for empty is needed because all_of is true for an empty list, which
        // would drop questions tied to no entry.
        const bool allSkipped = !question.entries.empty() &&
                                std::all_of(question.entries.begin(), question.entries.end(),
                                            [&](const Uuid& id) { return skipped.contains(id); });
        if (!allSkipped) report.openQuestions.push_back(question);
    }

    if (showsCopySource) {
        // Has to run while `entries` is still filled, before it is moved into the report below.
        for (const ReportEntry& entry : entries) {
            if (auto name = entry.copySourceName(namesReplaced)) {
                copySources.emplace(entry.id, "From " + *name);
            }
        }
    }
    report.entries = std::move(entries);
}

bool ExportReport::showsTodoTitles() const {
    if (!showsTodos) return false;
    if (format == ExportFormat::pdf && !showsEntries) return false;
    return std::any_of(report.entries.begin(), report.entries.end(),
                       [](const ReportEntry& e) { return e.planItemTitle.has_value(); });
}

// Starts in lower case because the PDF caption appends it; htmlCaption raises the first letter.
std::optional<std::string> ExportReport::skippedCaption() const {
    if (skippedCount < 1) return std::nullopt;
    return "entries under a minute skipped (" + std::to_string(skippedCount) + ")";
}

std::optional<std::string> ExportReport::provisionalNote() const {
    // Questions about skipped entries are already gone, so they don't cause a note.
    if (report.openQuestions.empty()) return std::nullopt;
    return std::string(ReportQuestion::provisionalLine);
}

ReportHTMLInput ExportReport::htmlInput(const ExportBranding& branding, Instant generatedAt,
                                        std::string_view locale) const {
    ReportHTMLInput input;
    // Copies the whole report, so this document can be used again.
    input.report = report;
    fillHTMLInput(input, branding, generatedAt, locale);
    return input;
}

// Sets everything but the report, so each caller can choose to copy it or move it.
void ExportReport::fillHTMLInput(ReportHTMLInput& input, const ExportBranding& branding,
                                 Instant generatedAt, std::string_view locale) const {
    input.title = title;
    input.generatedAt = generatedAt;
    input.levelNames = levelNames;
    input.showMoney = showsMoney;
    input.showTodos = showsTodos;
    input.showEntries = showsEntries;
    input.anonymised = namesReplaced;
    input.branding = branding;
    input.calendar = report.calendar;
    input.locale = std::string(locale);
    input.copySources = copySources;
    input.scopeAgents = scope.agents();
    input.timeZone = timeZone;
    input.provisionalNote = provisionalNote();
}

std::string ExportReport::html(const ExportBranding& branding, Instant generatedAt,
                               std::string_view locale) const& {
    return ReportHTML::render(htmlInput(branding, generatedAt, locale));
}

std::string ExportReport::html(const ExportBranding& branding, Instant generatedAt,
                               std::string_view locale) && {
    ReportHTMLInput input;
    fillHTMLInput(input, branding, generatedAt, locale);
    // Moved only after the other fields are filled, as they read the calendar and the open
    // questions from this report. The document has no usable report afterwards.
    input.report = std::move(report);
    return ReportHTML::render(input);
}

}  // namespace quib
