/*
 * Adds a company and edits an existing one. Both bodies read the options, run their checks against
 * those options and one loaded catalogue, write once through `CompanyService`, then load the
 * catalogue again to word the reply. An edit is built on a copy, and comparing the copy with the
 * company as found decides whether there is anything to write. A currency change takes a further
 * path: a refusal that nothing overrides when amounts can't be rescaled, then a question that
 * `--force` answers.
 */
#include "cli/commands/levels/CompanyAddEdit.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/frame/CLIError.hpp"
#include "cli/frame/CommandBuilders.hpp"
#include "cli/frame/OptionGroups.hpp"
#include "cli/input/CompanyFieldOptions.hpp"
#include "cli/input/NameChecks.hpp"
#include "cli/lookup/Catalogue.hpp"
#include "cli/lookup/Lookup.hpp"
#include "cli/output/OutputRecords.hpp"
#include "model/CaseMapping.hpp"
#include "model/CompanyPrompt.hpp"
#include "model/Currency.hpp"
#include "model/RescaleOverrun.hpp"
#include "services/CompanyService.hpp"
#include "services/DeletionImpact.hpp"

namespace quib::cli {

namespace {

using Level = LevelNames::Level;

// Amounts and currency names in the currency question read the same on every machine.
constexpr const char* promptLocale = "en_US";

// The DTO is owned by the closure, which is called later with the time zone, after the body has
// returned.
JSONOutput companyJson(CompanyDTO dto) {
    return [dto = std::move(dto)](std::string_view zoneId) { return dto.toJson(zoneId); };
}

// The catalogue after a write. The write has already happened, so a failed read must not
// turn a success into a failure: the catalogue read before the write stands in.
Catalogue catalogueAfterWrite(const CLIContext& context, const Catalogue& before) {
    try {
        return Catalogue::load(context);
    } catch (const std::exception&) {
        return before;
    }
}

// What a company shows as its header figure: money only while billing is on.
CompanyHeaderValue effectiveHeader(const Company& company, bool billingEnabled) {
    return company.headerValue == CompanyHeaderValue::money && billingEnabled
               ? CompanyHeaderValue::money
               : CompanyHeaderValue::time;
}

}  // namespace

CommandSpec companyAddSpec() {
    std::vector<ArgumentSpec> arguments = {
        positional("name", "The company's name.", true),
    };
    append(arguments, CompanyFieldOptions::arguments());
    auto spec = creating(database("add", "Add a company, with a first project called General.",
                                  std::move(arguments)));
    spec.discussion =
        "The new company gets a colour no other company uses, USD as its currency and a first "
        "project called General, so a timer can start right away. The first company you add "
        "creates the database.\n\n" +
        examples({" company add Acme", " company add Acme --currency EUR",
                  " company add Acme --color \"#3B82F6\" --header money"});
    return spec;
}

CommandOutput companyAddBody(CLIContext& context, const ParsedCommand& command) {
    const std::string name = command.value("name").value_or("");
    const CompanyFieldOptions fields = CompanyFieldOptions::read(command);

    // Every check runs before the one write, so a refusal leaves the database as it was.
    fields.checkBilling(context);
    // Unset leaves the choice to the code below: a colour picked against those already taken, and
    // USD.
    const std::optional<std::string> color = fields.parsedColor();
    const std::optional<std::string> currency = fields.parsedCurrency();
    checkName(name, "The name");

    const Catalogue catalogue = Catalogue::load(context);
    // No id goes along, as the new company has none yet; the edit passes the company's own.
    catalogue.checkCompanyNameFree(name, std::nullopt, context.names);

    std::string colorHex;
    if (color) {
        colorHex = *color;
    } else {
        // Each company in the catalogue counts, archived ones included, so a new company does not
        // take the colour of one that may be brought back.
        std::vector<std::string> taken;
        taken.reserve(catalogue.companies.size());
        for (const Company& company : catalogue.companies) taken.push_back(company.colorHex);
        colorHex = Company::nextColorHex(taken);
    }

    const CompanyService service(context.db);
    // An omitted currency becomes USD here, while an omitted header is passed on unset.
    const Company added = service.add(name, colorHex, currency.value_or("USD"), fields.header, true,
                                      context.billingEnabled, context.now);

    const Catalogue after = catalogueAfterWrite(context, catalogue);
    const Company* listed = after.company(added.id);
    // Refers into `after` when the company is listed there, otherwise to what `add` returned, as
    // when the reread failed and `after` is the catalogue from before the company existed.
    const Company& company = listed ? *listed : added;
    const std::vector<Project> projects = after.projectsOf(company.id);
    const CompanyDTO dto = CompanyDTO::make(company, projects, context.billingEnabled);

    // The same failed reread leaves no projects to list, so the name falls back to General.
    const std::string firstProject = projects.empty() ? "General" : projects.front().name;
    std::string shown = dto.color;
    if (dto.currency) shown += ", " + *dto.currency;

    CommandOutput output;
    output.text = "Added: " + company.name + " (" + shown + "), with " + firstProject +
                  " as its first " + context.names.inSentence(Level::project, false);
    output.json = companyJson(dto);
    output.didWrite = true;
    return output;
}

CommandSpec companyEditSpec() {
    std::vector<ArgumentSpec> arguments = {
        positional("company", "Name (or id) of the company.", true),
        option("name", {"name"}, {}, "A new name."),
    };
    // The same field options as for add. `--name` is an option here because the positional names
    // the company to change.
    append(arguments, CompanyFieldOptions::arguments());
    arguments.push_back(flag("force", {"force"}, {'f'},
                             "Change the currency even with time tracked or amounts rounded."));
    auto spec = database("edit", "Change a company's name, colour, currency or header figure.",
                         std::move(arguments));
    spec.discussion =
        "Only what you name changes. A new currency does not convert amounts: 80.00 USD becomes "
        "80.00 EUR. When the company has tracked time, or an amount would be rounded, the change "
        "is refused and says what it would do. Add --force to make it.\n\n" +
        examples({" company edit Acme --name \"Acme Corp\"",
                  " company edit Acme --color \"#3B82F6\"",
                  " company edit Acme --currency EUR -f"});
    return spec;
}

CommandOutput companyEditBody(CLIContext& context, const ParsedCommand& command) {
    const std::string typed = command.value("company").value_or("");
    const std::optional<std::string> newName = command.value("name");
    const CompanyFieldOptions fields = CompanyFieldOptions::read(command);
    const bool force = command.flag("force");

    // Refused before the catalogue is loaded; `--force` on its own is not a change.
    if (!newName && fields.isEmpty()) {
        throw giveAtLeastOne({"--name", "--color", "--currency", "--header"});
    }
    fields.checkBilling(context);
    if (newName) checkName(*newName, "The name");

    const Catalogue catalogue = Catalogue::load(context);
    const Company found = Lookup::company(typed, catalogue.companies, context.names);
    Company edited = found;

    if (newName) {
        catalogue.checkCompanyNameFree(*newName, found.id, context.names);
        // The name is stored trimmed: "  Acme " is kept as "Acme", and typing the present name
        // with spaces around it counts as unchanged.
        edited.name = casemapping::trimWhitespaceAndNewlines(*newName);
    }
    if (const std::optional<std::string> color = fields.parsedColor()) edited.colorHex = *color;
    if (const std::optional<std::string> currency = fields.parsedCurrency()) {
        edited.currencyCode = *currency;
    }
    // Compared with the figure in effect, not the stored one. With money stored and billing off,
    // the company shows time, so `--header time` leaves the stored money in place for when billing
    // is on again.
    if (fields.header && *fields.header != effectiveHeader(found, context.billingEnabled)) {
        edited.headerValue = *fields.header;
    }

    const std::vector<Project> projects = catalogue.projectsOf(found.id);
    // Byte equality of the names: a name typed in another Unicode normalisation is a change.
    if (edited == found) {
        CompanyDTO dto = CompanyDTO::make(found, projects, context.billingEnabled);
        dto.unchanged = true;
        // Nothing is written on this path, so `didWrite` is left at its default.
        CommandOutput output;
        output.text = "Unchanged: " + found.name + (found.isArchived ? " (archived)" : "");
        output.json = companyJson(std::move(dto));
        return output;
    }

    std::optional<std::string> forcedMessage;
    // The codes are compared, so naming the present currency beside another change asks nothing.
    if (edited.currencyCode != found.currencyCode) {
        // Before the question: --force can't make such a change.
        const Currency from(found.currencyCode);
        const Currency to(edited.currencyCode);
        if (auto refusal =
                RescaleOverrun::sentence(RescaleOverrun::list(projects, from, to), from, to)) {
            throw CLIError::usage(*refusal);
        }
        // Tracked time is counted up to now, inside a database read, because it is one of the
        // things that make the prompt below ask.
        const DeletionImpact impact = context.db->read(
            [&] { return DeletionImpact::ofCompany(context.db->writer(), found.id, context.now); });
        // Unset when there is nothing to confirm, and then the change goes ahead without
        // `--force`.
        const std::optional<CompanyPrompt> question = CompanyPrompt::currencyChangeIfAsked(
            found, projects, edited.currencyCode, impact.trackedSeconds, promptLocale);
        if (question) {
            if (!force) {
                throw CLIError::usage(question->title + " " + question->message +
                                      " Add --force to change it.");
            }
            // Kept for the reply, so a forced change still shows the text of the question it
            // skipped.
            forcedMessage = question->message;
        }
    }

    const CompanyService service(context.db);
    try {
        // The company as found is passed beside the edited one. The checks above worked on the
        // catalogue as it was loaded, so the service can still refuse here.
        service.update(edited, found, context.now, context.calendar);
    } catch (const CompanyService::CompanyError& error) {
        // A figure raised since the catalogue was read: still the user's to lower.
        if (error.kind() != CompanyService::CompanyError::Case::rescaleTooLarge) throw;
        // Other kinds were rethrown as they came. This one is worded as a usage error, like the
        // rescale refusal before the write.
        throw CLIError::usage(error.what());
    }

    const Catalogue after = catalogueAfterWrite(context, catalogue);
    const Company* listed = after.company(found.id);
    const Company& company = listed ? *listed : edited;
    const CompanyDTO dto =
        CompanyDTO::make(company, after.projectsOf(company.id), context.billingEnabled);

    CommandOutput output;
    output.text = "Updated: " + company.name;
    if (forcedMessage) output.text += "\n" + *forcedMessage;
    output.json = companyJson(dto);
    output.didWrite = true;
    return output;
}

}  // namespace quib::cli
