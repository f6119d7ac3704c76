/*
 * Adds a project to a company, or edits an existing one, from the command line. Each command has a
 * spec that declares its arguments and a body that reads them back by the same keys. A body first
 * runs checks that need only the command, then loads the catalogue, resolves the records, runs the
 * checks that depend on them, and writes through ProjectService. The catalogue is then read again
 * for the reply, with the first read as the fallback. An edit that changes nothing returns before
 * the write.
 */
#include "cli/commands/levels/ProjectAddEdit.hpp"

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/frame/CLIError.hpp"
#include "cli/frame/CommandBuilders.hpp"
#include "cli/frame/OptionGroups.hpp"
#include "cli/input/NameChecks.hpp"
#include "cli/lookup/Catalogue.hpp"
#include "cli/lookup/Lookup.hpp"
#include "cli/output/OutputRecords.hpp"
#include "model/CaseMapping.hpp"
#include "model/Currency.hpp"
#include "services/ProjectService.hpp"

namespace quib::cli {

namespace {

using Level = LevelNames::Level;

// Shared by both specs: add requires the company, edit takes it only to narrow the match. The key
// "company" is what the bodies ask the parsed command for, so it has to stay the same in both
// places.
ArgumentSpec companyOption(std::string help, bool required) {
    auto company = option("company", {"company"}, {'c'}, std::move(help));
    company.required = required;
    return company;
}

// The words a reply puts in parentheses after the project: a new hourly project has no rate
// yet, which reads better than "hourly 0.00 USD/h".
std::string billingWords(const Project& project, const Company& company) {
    // Only an hourly project with a rate of exactly 0 gets the short wording; other types, and
    // hourly ones with a rate, go to billingLine.
    if (project.billingType == BillingType::hourly && project.rateMinor == 0) {
        return "hourly, no rate";
    }
    return billingLine(project, company);
}

// The verb brings its own colon and space, so "Added: " with Acme and a new hourly Website gives
// "Added: Acme · Website (hourly, no rate)". With billing off the parentheses are left out.
std::string reply(std::string_view verb, const Company& company, const Project& project,
                  const CLIContext& context) {
    std::string text = std::string(verb) + company.name + " · " + project.name;
    if (context.billingEnabled) text += " (" + billingWords(project, company) + ")";
    return text;
}

// Throws a usage error when the lookup finds a holder of the name, and quotes that holder's stored
// spelling rather than the typed one. Add passes no exclusion; edit passes the project's own id,
// so changing "website" to "Website" on the same project is not a clash with itself.
void checkProjectNameFree(const Catalogue& catalogue, std::string_view name, const Company& company,
                          const std::optional<Uuid>& excluding, const LevelNames& names) {
    if (const Project* taken = catalogue.activeProject(name, company.id, excluding)) {
        throw CLIError::usage(company.name + " already has a " +
                              names.inSentence(Level::project, false) + " called \"" + taken->name +
                              "\"; names are matched in any case, so give another.");
    }
}

// The catalogue after a write; the one read before stands in when the second read fails,
// since the write itself has already succeeded.
Catalogue projectReread(const CLIContext& context, const Catalogue& before) {
    try {
        return Catalogue::load(context);
    } catch (const std::exception&) {
        // This older view does not know a project that was just added, so projectAddBody has to
        // cope with a lookup that finds nothing.
        return before;
    }
}

// The record is moved into the closure, which therefore owns it after the body has returned.
// Encoding waits until the printer supplies a time zone.
CommandOutput output(std::string text, ProjectDTO dto, bool didWrite) {
    CommandOutput out;
    out.text = std::move(text);
    out.json = [dto = std::move(dto)](std::string_view zoneId) { return dto.toJson(zoneId); };
    out.didWrite = didWrite;
    return out;
}

}  // namespace

void checkAgentBilling(const Company& company, const ProjectFieldOptions& fields) {
    if (!company.isAgent() || !fields.touchesBilling()) return;
    // A bare `--billing non-billable` restates what an agent's project already is, so it passes.
    // `--billing non-billable --rate 90` throws because of the extra figure, and `--rate 90` alone
    // throws because no non-billable type was given.
    if (fields.billing == BillingType::nonBillable && !fields.rate && !fields.amount &&
        !fields.capResets && !fields.prepaidHours) {
        return;
    }
    throw CLIError::usage(company.name +
                          " is an agent's record of its own time: its projects are never "
                          "billable. Time copied to one of your projects is billed there.");
}

CommandSpec projectAddSpec() {
    std::vector<ArgumentSpec> arguments = {
        positional("name", "The project's name.", true),
        companyOption("Name (or id) of the company it belongs to.", true),
    };
    // The billing and colour options come from one shared list, which ProjectFieldOptions::read
    // turns back into fields in both bodies.
    append(arguments, ProjectFieldOptions::arguments());
    auto spec = database("add", "Add a project to a company.", std::move(arguments));
    spec.discussion =
        "With no billing options the project is hourly with no rate yet. --billing picks another "
        "type, and each type takes its own figures: --rate, --amount or --prepaid-hours. Amounts "
        "are in the company's currency and are never rounded for you.\n\n" +
        examples({" project add Website -c Acme                 # hourly, no rate yet",
                  " project add Website -c Acme --rate 90",
                  " project add Website -c Acme --billing monthly-retainer --amount 2000"});
    return spec;
}

// Builds a draft to work out the billing terms, then passes the resulting figures to
// ProjectService, whose returned project is the one reported.
CommandOutput projectAddBody(CLIContext& context, const ParsedCommand& command) {
    const std::string name = command.value("name").value_or("");
    const std::string companyText = command.value("company").value_or("");
    const ProjectFieldOptions fields = ProjectFieldOptions::read(command);

    // These two checks need nothing from the catalogue, so a command that fails them stops before
    // it is loaded.
    if (fields.touchesBilling()) requireBilling(context, "billing terms");
    checkName(name, "The name");

    // Kept until the end: it serves the lookups and checks now, and the reply later if the second
    // read fails.
    const Catalogue before = Catalogue::load(context);
    const Company company = Lookup::company(companyText, before.companies, context.names);
    checkAgentBilling(company, fields);
    checkProjectNameFree(before, name, company, std::nullopt, context.names);

    // The draft only gives ProjectFieldOptions something to apply to. Its random id is not handed
    // to the service, so code after the write must use the id of the stored project.
    Project draft;
    draft.id = Uuid::random();
    draft.companyId = company.id;
    draft.name = name;
    // An agent's project starts non-billable whether or not billing is enabled; for other
    // companies the starting type depends on that setting.
    draft.billingType = company.isAgent()
                            ? BillingType::nonBillable
                            : ProjectService::newProjectBilling(context.billingEnabled);
    draft.currencyCode = company.currencyCode;
    draft.createdAt = context.now;
    draft.updatedAt = context.now;

    // Without billing options the draft is its own saved state, so the new project's empty
    // figures are not held against it.
    const std::optional<Project> saved =
        fields.touchesBilling() ? std::nullopt : std::optional<Project>(draft);
    const Project applied = fields.apply(draft, saved, company.currency().code());
    // The colour goes to the service as an argument of its own, not as part of the applied
    // project.
    const std::optional<std::string> color = fields.parsedColor();

    const Project stored =
        ProjectService(context.db)
            .add(company.id, name, applied.billingType, applied.rateMinor, applied.amountMinor,
                 applied.prepaidSeconds, applied.capReset, color, context.now);

    const Catalogue after = projectReread(context, before);
    const Project* listed = after.project(stored.id);
    // The reference points into either `after` or `stored`, and both live until the reply has been
    // built. `stored` is used when the catalogue does not list the new id, as happens when the
    // reread fell back to `before`.
    const Project& project = listed ? *listed : stored;
    return output(reply("Added: ", company, project, context), after.projectDTO(project, context),
                  true);
}

CommandSpec projectEditSpec() {
    std::vector<ArgumentSpec> arguments = {
        positional("project", "Name (or id) of the project.", true),
        companyOption("Name (or id) of the company, to narrow the match.", false),
        option("name", {"name"}, {}, "A new name."),
    };
    append(arguments, ProjectFieldOptions::arguments());
    // Clears the colour that --color would set, so projectEditBody refuses the two together.
    arguments.push_back(flag("companyColor", {"company-color"}, {},
                             "Use the company's colour again, dropping the project's own."));
    auto spec = database("edit", "Rename a project, or change its billing terms or colour.",
                         std::move(arguments));
    spec.discussion =
        "Only what you name changes. --billing switches the type, and an option the type does "
        "not use is refused. Amounts are in the company's currency and are never rounded for "
        "you.\n\n" +
        examples({" project edit Website --rate 95",
                  " project edit Website -c Acme --name \"Website 2\"",
                  " project edit Website --billing fixed-fee --amount 5000",
                  " project edit Website --color \"#3B82F6\""});
    return spec;
}

// Edits a copy of the project and compares it with the one found, so a command whose options
// repeat the present values ends as "Unchanged" without a write.
CommandOutput projectEditBody(CLIContext& context, const ParsedCommand& command) {
    const std::string projectText = command.value("project").value_or("");
    const std::optional<std::string> companyText = command.value("company");
    const std::optional<std::string> newName = command.value("name");
    const bool companyColor = command.flag("companyColor");
    const ProjectFieldOptions fields = ProjectFieldOptions::read(command);

    // The company option does not count here, since it only helps to find the project. A new
    // option that can change something must be added both to this condition and to the list in the
    // message.
    if (!newName && !fields.touchesBilling() && !fields.color && !companyColor) {
        throw giveAtLeastOne({"--name", "--billing", "--rate", "--amount", "--cap-resets",
                              "--prepaid-hours", "--color", "--company-color"});
    }
    if (fields.color && companyColor) {
        throw CLIError::usage("Give either --color or --company-color, not both.");
    }
    if (fields.touchesBilling()) requireBilling(context, "billing terms");
    if (newName) checkName(*newName, "The name");

    const Catalogue before = Catalogue::load(context);
    const Project found = before.project(projectText, companyText, context.names);
    const Company* listedCompany = before.company(found.companyId);
    // A project can refer to a company the catalogue does not list. The placeholder keeps its id,
    // so the later checks and the reply still have a company to work with.
    const Company company = listedCompany
                                ? *listedCompany
                                : Catalogue::placeholderCompany(found.companyId, context.now);
    checkAgentBilling(company, fields);

    // The project found is both the starting point and the saved state, unlike in add, where the
    // saved state is left out once billing options are given.
    Project copy = fields.apply(found, found, company.currency().code());
    if (newName) {
        checkProjectNameFree(before, *newName, company, found.id, context.names);
        // Whitespace and line breaks around the name are dropped before it is stored, so " Website
        // " given to a project called Website is not a rename.
        copy.name = casemapping::trimWhitespaceAndNewlines(*newName);
    }
    if (fields.color) copy.colorHex = fields.parsedColor();
    // An empty colour means the project has none of its own, which is how it returns to the
    // company's.
    if (companyColor) copy.colorHex.reset();

    // Names compare byte for byte here, so a name that differs only in its Unicode form
    // still counts as a change.
    if (copy == found) {
        // Nothing has been written at this point. The record is marked unchanged and didWrite
        // stays false, so both the reply and the caller can tell this from a real edit.
        ProjectDTO dto = before.projectDTO(found, context);
        dto.unchanged = true;
        return output("Unchanged: " + before.projectLabel(found), std::move(dto), false);
    }

    // The service receives the edited copy together with the state the edit started from.
    ProjectService(context.db).update(copy, found, context.now, context.calendar);

    const Catalogue after = projectReread(context, before);
    const Project* listed = after.project(found.id);
    const Project& project = listed ? *listed : copy;
    return output(reply("Updated: ", company, project, context), after.projectDTO(project, context),
                  true);
}

}  // namespace quib::cli
