/*
 * Loads companies and projects in one read, then answers lookups, labels and name checks from
 * those lists without querying the database again. Lookups by id or by taken name return null when
 * nothing fits, while lookups of typed text throw. Returned pointers aim into the catalogue's own
 * vectors, so they hold only while it lives and those vectors stay unchanged.
 */
#include "cli/lookup/Catalogue.hpp"

#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CLIError.hpp"
#include "cli/lookup/Lookup.hpp"
#include "model/ProjectProgress.hpp"
#include "services/RecordQueries.hpp"

namespace quib::cli {

namespace {

using Level = LevelNames::Level;

}  // namespace

Company Catalogue::placeholderCompany(const Uuid& id, Instant now) {
    Company company;
    company.id = id;
    company.name = "?";
    company.colorHex = std::string(Company::clientPalette[0]);
    company.currencyCode = "USD";
    company.sortOrder = 0;
    company.isArchived = false;
    company.createdAt = now;
    company.updatedAt = now;
    return company;
}

Catalogue Catalogue::load(const CLIContext& context) {
    // Wrapping all three fetches in one read keeps the totals in step with the listed projects.
    // The overload called here opens no read of its own, which lets a caller already holding one
    // use it directly.
    return context.db->read([&] { return load(context.db->writer(), context); });
}

Catalogue Catalogue::loadWithoutTotals(const CLIContext& context) {
    return context.db->read([&] {
        Database& db = context.db->writer();
        Catalogue catalogue;
        catalogue.companies = RecordQueries::activeCompanies(db, true);
        catalogue.projects = RecordQueries::activeProjects(db, true);
        return catalogue;
    });
}

Catalogue Catalogue::load(Database& db, const CLIContext& context) {
    Catalogue catalogue;
    catalogue.companies = RecordQueries::activeCompanies(db, true);
    catalogue.projects = RecordQueries::activeProjects(db, true);
    catalogue.totals = TrackedTotals::fetch(db, context.now, context.calendar,
                                            static_cast<int>(context.billingIncrementMinutes));
    return catalogue;
}

const Company* Catalogue::company(const Uuid& id) const {
    for (const Company& c : companies) {
        if (c.id == id) return &c;
    }
    return nullptr;
}

const Project* Catalogue::project(const Uuid& id) const {
    for (const Project& p : projects) {
        if (p.id == id) return &p;
    }
    return nullptr;
}

// Gives copies, so the result does not depend on the catalogue's lifetime; an id without projects
// gives an empty list.
std::vector<Project> Catalogue::projectsOf(const Uuid& companyId) const {
    std::vector<Project> found;
    for (const Project& p : projects) {
        if (p.companyId == companyId) found.push_back(p);
    }
    return found;
}

// The verb goes only to the title step, so the whole-name rule does not restrict an id prefix. A
// title is tried only when no id prefix matched.
Project Catalogue::resolveProject(std::string_view typed, const std::vector<Project>& candidates,
                                  const LevelNames& names,
                                  const std::optional<std::string>& verb) const {
    // Labels carry the company name so that projects of the same name in two companies can be told
    // apart in messages.
    const auto labelOf = [this](const Project& p) { return projectLabel(p); };
    IdPrefixMatch<Project> byId;
    byId.id = [](const Project& p) { return p.id; };
    byId.name = [](const Project& p) { return p.name; };
    byId.label = labelOf;
    if (auto found = Lookup::byIdPrefix(typed, candidates, Level::project, names, byId)) {
        return *found;
    }
    NameMatch<Project> byName;
    byName.id = [](const Project& p) { return p.id; };
    byName.exactFor = verb;
    byName.label = labelOf;
    return Lookup::byTitle(typed, candidates, Level::project, names, byName);
}

Project Catalogue::project(std::string_view typed, const std::optional<std::string>& companyText,
                           const LevelNames& names, const std::optional<std::string>& verb,
                           bool excludeAgentProjects) const {
    // A typed company settles the scope by itself: the agent filtering below is skipped, so an
    // agent's projects can be reached by naming their company.
    if (companyText) {
        const Company found = Lookup::company(*companyText, companies, names);
        return resolveProject(typed, projectsOf(found.id), names, verb);
    }

    bool anyAgent = false;
    for (const Company& c : companies) anyAgent = anyAgent || c.isAgent();
    // Without an agent's company the filtered list would equal the full one, so the copy is
    // skipped.
    if (!anyAgent) return resolveProject(typed, projects, names, verb);

    std::vector<Project> own;
    for (const Project& p : projects) {
        const Company* owner = company(p.companyId);
        // A project whose company is not in the catalogue counts as the user's own.
        if (owner == nullptr || !owner->isAgent()) own.push_back(p);
    }
    if (excludeAgentProjects) return resolveProject(typed, own, names, verb);
    // The user's own projects take precedence: if "Website" names one of them and also an agent's
    // project, the own one is returned without an ambiguity error.
    try {
        return resolveProject(typed, own, names, verb);
    } catch (const CLIError& error) {
        // Only a miss widens the search. An ambiguity among the user's own projects is passed on,
        // because adding the agent's projects could not settle it.
        if (error.kind() != CLIError::Case::notFound) throw;
    }
    return resolveProject(typed, projects, names, verb);
}

std::string Catalogue::projectLabel(const Project& p) const {
    const Company* owner = company(p.companyId);
    std::string label = owner ? owner->name : std::string("?");
    label += " \u00B7 ";
    label += p.name;
    // One suffix covers both cases, so an active project in an archived company is marked as well.
    if (p.isArchived || (owner && owner->isArchived)) label += " (archived)";
    return label;
}

ProjectDTO Catalogue::projectDTO(const Project& p, const CLIContext& context) const {
    const Company* stored = company(p.companyId);
    // The placeholder lets a project with no company in the catalogue still produce a record.
    const Company owner = stored ? *stored : placeholderCompany(p.companyId);
    const TrackedSeconds tracked = totals.seconds(p.id, context.now, context.calendar);
    return ProjectDTO::make(p, owner, context.billingEnabled,
                            ProjectProgress::make(p, tracked, context.now, context.calendar),
                            tracked.lifetime, tracked.month);
}

const Company* Catalogue::activeCompany(std::string_view name,
                                        const std::optional<Uuid>& excluding) const {
    const std::string key = Lookup::matchKey(name);
    for (const Company& c : companies) {
        // Skipping the company being edited lets it keep its name or change only the case, such as
        // "acme" to "Acme". Archived companies are skipped too, so their names are free to use
        // again.
        if (excluding && c.id == *excluding) continue;
        if (c.isArchived) continue;
        if (Lookup::matchKey(c.name) == key) return &c;
    }
    return nullptr;
}

const Project* Catalogue::activeProject(std::string_view name, const Uuid& companyId,
                                        const std::optional<Uuid>& excluding) const {
    const std::string key = Lookup::matchKey(name);
    for (const Project& p : projects) {
        // Names are compared within one company only, so two companies may each have a "Website".
        if (p.companyId != companyId) continue;
        if (excluding && p.id == *excluding) continue;
        if (p.isArchived) continue;
        if (Lookup::matchKey(p.name) == key) return &p;
    }
    return nullptr;
}

void Catalogue::checkCompanyNameFree(std::string_view name, const std::optional<Uuid>& excluding,
                                     const LevelNames& names) const {
    const Company* taken = activeCompany(name, excluding);
    if (taken == nullptr) return;
    throw CLIError::usage("Another " + names.inSentence(Level::company, false) + " is called \"" +
                          taken->name +
                          "\" already; names are matched in any case, so give another.");
}

}  // namespace quib::cli
