/*
 * Puts companies, or the projects of one company, in a new order. Each body resolves the typed
 * names to ids, refusing repeats, and newOrder places those ids ahead of the others to give a full
 * list. If that list equals the present order, nothing is written and the records are marked
 * unchanged. Otherwise the service stores the full list and the catalogue is read again, so that
 * the reply shows the stored order. Text and JSON are built from the same catalogue view.
 */
#include "cli/commands/levels/Reordering.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/frame/CLIError.hpp"
#include "cli/frame/CommandBuilders.hpp"
#include "cli/frame/OptionGroups.hpp"
#include "cli/lookup/Catalogue.hpp"
#include "cli/lookup/Lookup.hpp"
#include "cli/output/OutputRecords.hpp"
#include "services/CompanyService.hpp"
#include "services/ProjectService.hpp"

namespace quib::cli {

namespace {

using Level = LevelNames::Level;

// Starts with a space because it is appended directly to a name, as in "Baker (archived)".
constexpr const char* archivedMark = " (archived)";

// Only a change to the reply; a failing read falls back to the view from before the write
// rather than failing an order that has been stored.
Catalogue reread(const CLIContext& context, const Catalogue& before) {
    try {
        return Catalogue::load(context);
    } catch (const std::exception&) {
        return before;
    }
}

// Compares ids, not names, so a record typed once by name and once by id is still recognised as
// the same one.
bool contains(const std::vector<Uuid>& ids, const Uuid& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The named ids first, in the order typed, then every other id in its present order.
template <class Record>
std::vector<Uuid> newOrder(const std::vector<Uuid>& named, const std::vector<Record>& present) {
    // With A, B, C present and C named, the result is C, A, B. It holds each present id once only
    // if `named` has no repeats and takes its ids from `present`; the callers refuse repeats and
    // resolve names from the same catalogue before calling.
    std::vector<Uuid> order = named;
    for (const Record& record : present) {
        if (!contains(named, record.id)) order.push_back(record.id);
    }
    return order;
}

// Gives the present order in the form newOrder returns, so the two can be compared directly to
// detect a request that changes nothing.
template <class Record>
std::vector<Uuid> idsOf(const std::vector<Record>& records) {
    std::vector<Uuid> ids;
    ids.reserve(records.size());
    for (const Record& record : records) ids.push_back(record.id);
    return ids;
}

// The records are encoded only when printed, in the zone of the command's calendar.
template <class DTO>
CommandOutput reorderingReply(std::string text, std::vector<DTO> records, bool didWrite) {
    CommandOutput output;
    output.text = std::move(text);
    // The closure takes ownership of the records, so it stays valid after the body's catalogue is
    // gone. An empty list still encodes as an array.
    output.json = JSONOutput([records = std::move(records)](std::string_view zoneId) {
        Json list = Json::array();
        for (const DTO& record : records) list.push_back(record.toJson(zoneId));
        return list;
    });
    output.didWrite = didWrite;
    return output;
}

// Keeps the catalogue's order and builds each company's record together with its projects. The
// unchanged mark is set only when asked for; otherwise the field keeps whatever CompanyDTO::make
// gave it.
std::vector<CompanyDTO> companyList(const Catalogue& catalogue, bool billingOn, bool unchanged) {
    std::vector<CompanyDTO> list;
    for (const Company& company : catalogue.companies) {
        CompanyDTO dto = CompanyDTO::make(company, catalogue.projectsOf(company.id), billingOn);
        if (unchanged) dto.unchanged = true;
        list.push_back(std::move(dto));
    }
    return list;
}

}  // namespace

std::string companyOrderText(const std::vector<Company>& companies) {
    std::string text;
    for (const Company& company : companies) {
        if (!text.empty()) text += ", ";
        text += company.name;
        if (company.isArchived) text += archivedMark;
    }
    return text;
}

std::string projectOrderText(const std::vector<Project>& projects, const Company& company) {
    std::string text = company.name;
    if (company.isArchived) text += archivedMark;
    text += ": ";
    // The text already holds the company's name, so an emptiness test like the one in
    // companyOrderText could not tell the first project from later ones.
    bool first = true;
    for (const Project& project : projects) {
        if (!first) text += ", ";
        first = false;
        text += project.name;
        if (project.isArchived) text += archivedMark;
    }
    return text;
}

CommandSpec companyReorderSpec() {
    auto spec =
        database("reorder", "Put companies in a new order.",
                 {positional("companies", "Names (or ids) of companies, in the order wanted.",
                             false, true)});
    spec.discussion =
        "The companies you name go first, in the order given. The rest keep their order after "
        "them. The lists follow this order.\n\n" +
        examples({" company reorder Acme          # Acme first, the rest as they were",
                  " company list                  # shows the order they are in"});
    return spec;
}

// Resolves every typed name before writing, so one unknown or repeated company stops the command
// with the order untouched.
CommandOutput companyReorderBody(CLIContext& context, const ParsedCommand& command) {
    const std::vector<std::string> typed = command.list("companies");
    // An empty list would give back the present order and be reported as unchanged, so it is
    // refused here as a usage error instead.
    if (typed.empty()) {
        throw CLIError::usage("Name at least one " +
                              context.names.inSentence(Level::company, false) + ".");
    }

    const Catalogue before = Catalogue::load(context);
    std::vector<Uuid> named;
    for (const std::string& text : typed) {
        const Company company = Lookup::company(text, before.companies, context.names);
        // Tested on the resolved id and before it is added, so the second mention is the one that
        // throws.
        if (contains(named, company.id)) throw CLIError::usage(company.name + " is named twice.");
        named.push_back(company.id);
    }

    const std::vector<Uuid> order = newOrder(named, before.companies);
    // With Acme, Baker, Carter stored, `company reorder Acme Baker` yields the same three ids in
    // the same order and stops here without a write.
    if (order == idsOf(before.companies)) {
        return reorderingReply("Unchanged: " + companyOrderText(before.companies),
                               companyList(before, context.billingEnabled, true), false);
    }

    // The service gets the full order, including the companies that were not typed.
    CompanyService(context.db).reorder(order, context.now);
    const Catalogue after = reread(context, before);
    // Lists the companies as the reread catalogue holds them, not as `order` was computed.
    return reorderingReply("Reordered: " + companyOrderText(after.companies),
                           companyList(after, context.billingEnabled, false), true);
}

CommandSpec projectReorderSpec() {
    auto spec = database(
        "reorder", "Put a company's projects in a new order.",
        {positional("projects", "Names (or ids) of projects of one company, in the order wanted.",
                    false, true),
         option("company", {"company"}, {'c'},
                "Name (or id) of the company, to narrow the matches.")});
    spec.discussion =
        "The projects you name go first in their company's list, in the order given. The rest "
        "keep their order after them. All of them must belong to one company.\n\n" +
        examples({" project reorder Website -c Acme", " project reorder Website General -c Acme"});
    return spec;
}

// Works like companyReorderBody, with one more rule: the named projects must share a company,
// because only that company's list is put in order.
CommandOutput projectReorderBody(CLIContext& context, const ParsedCommand& command) {
    const LevelNames& names = context.names;
    const std::vector<std::string> typed = command.list("projects");
    if (typed.empty()) {
        throw CLIError::usage("Name at least one " + names.inSentence(Level::project, false) + ".");
    }

    const Catalogue before = Catalogue::load(context);
    const std::optional<std::string> companyText = command.value("company");
    std::vector<Project> named;
    std::vector<Uuid> namedIds;
    for (const std::string& text : typed) {
        const Project project = before.project(text, companyText, names);
        if (contains(namedIds, project.id)) {
            throw CLIError::usage(project.name + " is named twice.");
        }
        // Comparing with the first project is enough, since each one already accepted has passed
        // the same test. Without it, newOrder would mix ids of another company into this company's
        // list.
        if (!named.empty() && project.companyId != named.front().companyId) {
            throw CLIError::usage(before.projectLabel(named.front()) + " and " +
                                  before.projectLabel(project) + " belong to different " +
                                  names.inSentence(Level::company, true) + "; reorder one " +
                                  names.inSentence(Level::company, false) + "'s " +
                                  names.inSentence(Level::project, true) + " at a time.");
        }
        named.push_back(project);
        namedIds.push_back(project.id);
    }

    // There is a first element here: `typed` was not empty, and each pass of the loop either adds
    // a project or throws.
    const Uuid companyId = named.front().companyId;
    // A project whose company row is gone still has its siblings; the text names it "?".
    Company company;
    if (const Company* found = before.company(companyId)) {
        company = *found;
    } else {
        // The real id is kept, so only the displayed name is a substitute.
        company.id = companyId;
        company.name = "?";
    }

    // Only the siblings are taken, so the projects of other companies are not part of the order
    // sent to the service.
    const std::vector<Project> present = before.projectsOf(companyId);
    const std::vector<Uuid> order = newOrder(namedIds, present);
    const bool unchanged = order == idsOf(present);
    if (!unchanged) ProjectService(context.db).reorder(order, context.now);

    // Without a write the first view is still the one to show, and the second read is skipped.
    const Catalogue after = unchanged ? before : reread(context, before);
    const std::vector<Project> shown = after.projectsOf(companyId);
    std::vector<ProjectDTO> list;
    for (const Project& project : shown) {
        ProjectDTO dto = after.projectDTO(project, context);
        // The mark goes on each project listed, including those that were not named.
        if (unchanged) dto.unchanged = true;
        list.push_back(std::move(dto));
    }
    return reorderingReply(
        (unchanged ? "Unchanged: " : "Reordered: ") + projectOrderText(shown, company),
        std::move(list), !unchanged);
}

}  // namespace quib::cli
