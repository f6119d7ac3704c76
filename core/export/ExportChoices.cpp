/*
 * Turns a set of optional choices into ExportOptions, starting from the context and format and
 * laying the choices on top. Contradictory choices throw a Problem, whose sentence names the
 * conflict.
 */
#include "export/ExportChoices.hpp"

#include "settings/CLILinkService.hpp"

namespace quib {

using Level = LevelNames::Level;

// The text behind `what()` uses the freelancer level names, since no others are at hand here;
// `message` builds the sentence again with the names the caller passes.
ExportChoices::Problem::Problem(Case c)
    : std::runtime_error(sentence(c, LevelNames::freelancer())), case_(c) {}

std::string ExportChoices::Problem::message(const LevelNames& names) const {
    return sentence(case_, names);
}

std::string ExportChoices::Problem::sentence(Case c, const LevelNames& names) {
    switch (c) {
        case Case::moneyWhileBillingOff:
            return std::string("Money needs the Billing switch on (") + CLICommand::name +
                   " config set billing.enabled on).";
        case Case::todosWhileTitlesHidden:
            return "Hiding " + names.inSentence(Level::todo, false) + " titles turns " +
                   names.inSentence(Level::todo, true) + " off; drop one of the two.";
        case Case::markCopiesWithoutEntries:
            return "A copy is marked on its own row of the table of entries, which this export "
                   "leaves out; add --entries or drop --mark-copies.";
        case Case::markCopiesInSummary:
            return "A summary has a row per " + names.inSentence(Level::project, false) +
                   " and none per entry, so there is no copy to mark; use --csv entries or drop "
                   "--mark-copies.";
    }
    return {};
}

ExportOptions ExportChoices::options(const ExportContext& context) const {
    // Comparing the optional with true matches only an explicit yes; a choice left unset or set to
    // false passes both checks.
    if (money == true && !context.billingEnabled) throw Problem(Problem::Case::moneyWhileBillingOff);
    if (todos == true && hideTodoTitles) throw Problem(Problem::Case::todosWhileTitlesHidden);
    ExportOptions options(context, format);
    // The preset goes first so that the single choices after it win over it. An optional left
    // unset keeps what the context or the preset gave, while plain fields such as `replaceNames`
    // are assigned every time.
    if (preset) options.apply(*preset);
    if (areaIds) options.setAreaIds(*areaIds);
    if (colorBy) options.setColorBy(*colorBy);
    if (money) options.setMoney(*money);
    if (timeEntries) options.setTimeEntries(*timeEntries);
    options.hideTodoTitles = hideTodoTitles;
    if (todos) options.setTodos(*todos);
    if (skipShortEntries) options.skipShortEntries = *skipShortEntries;
    options.replaceNames = replaceNames;
    options.csvContents = csvContents;
    options.marksCopies = marksCopies;
    // Asked last, once the entries choice and the CSV contents are in place, as those are what the
    // two messages speak of. The format decides which of them is thrown.
    if (marksCopies && options.isMarkCopiesLocked()) {
        throw Problem(format == ExportFormat::csv ? Problem::Case::markCopiesInSummary
                                                  : Problem::Case::markCopiesWithoutEntries);
    }
    return options;
}

}  // namespace quib
