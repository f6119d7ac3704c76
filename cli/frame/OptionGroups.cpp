/*
 * Declares the option groups that commands append to their own arguments, and reads typed periods
 * and table styles back into values. The period words have one source: allPeriodNames() gives the
 * order and periodWord() the spelling, and both the parse and the help values go through them. A
 * new period therefore needs an entry in each of the two. The larger groups are built from the
 * smaller ones, and since each group is returned by value, a command can change its copy freely.
 */
#include "cli/frame/OptionGroups.hpp"

#include <charconv>
#include <limits>

#include "cli/frame/ArgumentParser.hpp"
#include "cli/output/Table.hpp"
#include "cli/output/TableStyle.hpp"

namespace quib::cli {

std::string_view periodWord(PeriodName name) {
    switch (name) {
        case PeriodName::today:
            return "today";
        case PeriodName::yesterday:
            return "yesterday";
        case PeriodName::week:
            return "week";
        case PeriodName::lastWeek:
            return "last-week";
        case PeriodName::month:
            return "month";
        case PeriodName::lastMonth:
            return "last-month";
    }
    // Reached only by a value outside the enumeration, as the switch returns for each name. With
    // no default label, compilers can warn when a new name has no case.
    return "today";
}

const std::vector<PeriodName>& allPeriodNames() {
    static const std::vector<PeriodName> names = {PeriodName::today, PeriodName::yesterday,
                                                  PeriodName::week,  PeriodName::lastWeek,
                                                  PeriodName::month, PeriodName::lastMonth};
    return names;
}

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Cuts blanks from both ends and lowers ASCII letters only, so the bytes of other UTF-8 characters
// pass unchanged. A text of nothing but blanks comes out empty: the first loop brings start up to
// end and the second does not run.
std::string trimmedLower(std::string_view typed) {
    std::size_t start = 0;
    std::size_t end = typed.size();
    // Unicode space separators beyond the ASCII space are matched by their UTF-8 forms.
    const auto blankAt = [&](std::size_t at, bool fromEnd) -> std::size_t {
        static const std::string_view wide[] = {
            "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
            "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u202F", "\u205F", "\u3000"};
        // Looking from the front reads the byte at the index, looking from the back the one before
        // it. Both are in range only because the loops below call this while start and end still
        // differ.
        if (!fromEnd && isBlank(typed[at])) return 1;
        if (fromEnd && isBlank(typed[at - 1])) return 1;
        for (auto w : wide) {
            // The size of the match is the step to take, 2 bytes for U+00A0 and 3 for the others,
            // so the cut falls between characters and not inside one.
            if (!fromEnd && typed.substr(at).starts_with(w)) return w.size();
            if (fromEnd && typed.substr(0, at).ends_with(w)) return w.size();
        }
        return 0;
    };
    while (start < end) {
        const std::size_t n = blankAt(start, false);
        if (n == 0) break;
        start += n;
    }
    while (end > start) {
        const std::size_t n = blankAt(end, true);
        if (n == 0) break;
        end -= n;
    }
    std::string out(typed.substr(start, end - start));
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

// Splits at the last sign only when digits alone follow it. "week-1" gives week and -1, and
// "last-week-2" gives last-week and -2. In "last-week" the last sign is followed by letters, so
// the whole text stays the name. "week-" and "week -1" are no periods, since "week-" and "week "
// match no word.
std::optional<PeriodArgument> PeriodArgument::parse(std::string_view typed) {
    const std::string text = trimmedLower(typed);
    std::string namePart = text;
    std::int64_t offset = 0;
    const std::size_t sign = text.find_last_of("+-");
    if (sign != std::string::npos && sign + 1 < text.size()) {
        const std::string_view digits = std::string_view(text).substr(sign + 1);
        bool allDigits = true;
        for (char c : digits) allDigits = allDigits && c >= '0' && c <= '9';
        std::int64_t step = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), step);
        // A number too large for 64 bits makes from_chars report an error. The suffix then stays
        // in the name, no word matches, and the result is none instead of a wrapped offset.
        if (allDigits && error == std::errc() && end == digits.data() + digits.size()) {
            // The digits follow the last sign and hold none themselves, so step is zero or more
            // and negating it cannot overflow.
            offset = text[sign] == '-' ? -step : step;
            namePart = text.substr(0, sign);
        }
    }
    for (PeriodName name : allPeriodNames()) {
        if (periodWord(name) == namePart) return PeriodArgument{name, offset};
    }
    return std::nullopt;
}

ArgumentSpec flag(std::string key, std::vector<std::string> longNames, std::vector<char> shorts,
                  std::string help) {
    ArgumentSpec spec;
    spec.kind = ArgumentSpec::Kind::flag;
    spec.key = std::move(key);
    spec.longNames = std::move(longNames);
    spec.shortNames = std::move(shorts);
    spec.help = std::move(help);
    return spec;
}

ArgumentSpec option(std::string key, std::vector<std::string> longNames, std::vector<char> shorts,
                    std::string help) {
    // Filled in as a flag and then given its own kind, so a field added to flag() reaches options
    // too; positional() sets its fields separately.
    ArgumentSpec spec =
        flag(std::move(key), std::move(longNames), std::move(shorts), std::move(help));
    spec.kind = ArgumentSpec::Kind::option;
    return spec;
}

ArgumentSpec positional(std::string key, std::string help, bool required, bool repeating) {
    ArgumentSpec spec;
    spec.kind = ArgumentSpec::Kind::positional;
    spec.key = std::move(key);
    spec.help = std::move(help);
    spec.required = required;
    spec.repeating = repeating;
    return spec;
}

// Every command takes one of these two groups: made once, copied to each.
std::vector<ArgumentSpec> configOptions() {
    static const std::vector<ArgumentSpec> options = {
        flag("json", {"json"}, {'j'}, "Print JSON instead of text.")};
    return options;
}

std::vector<ArgumentSpec> commonOptions() {
    static const std::vector<ArgumentSpec> options = [] {
        // This is a copy, so adding --data-dir to it leaves the static list behind configOptions()
        // with --json alone.
        auto made = configOptions();
        auto dataDir = option("dataDir", {"data-dir"}, {},
                              "Folder holding quib.sqlite (default: $QUIB_DATA_DIR, then the "
                              "app's).");
        dataDir.valueName = "data-dir";
        made.push_back(std::move(dataDir));
        return made;
    }();
    return options;
}

std::vector<ArgumentSpec> periodOptions() {
    auto period = positional("period",
                             "today, yesterday, week, last-week, month or last-month (default: the "
                             "reports.default-period setting).");
    period.discussion =
        "A trailing -N or +N steps it by its own unit: week-1 is last week, month-2 the month "
        "before last, today-7 a week ago.";
    for (PeriodName name : allPeriodNames()) period.allValues.emplace_back(periodWord(name));
    period.allValues.emplace_back("a period name with -N or +N: week-1, month+1, today-7");
    // The check is the parse itself, because allValues cannot list every step: "week-3" equals
    // none of its entries but is accepted here. The last entry there is a description for the
    // reader, not a word that can be typed.
    period.accepts = [](std::string_view typed) {
        return PeriodArgument::parse(typed).has_value();
    };
    return {std::move(period),
            option("from", {"from"}, {},
                   "First day, YYYY-MM-DD (with --to; alone it runs through today)."),
            option("to", {"to"}, {}, "Last day, YYYY-MM-DD.")};
}

std::vector<ArgumentSpec> agentTimeOptions() {
    auto pair = flag("agentTime", {"agent-time"}, {},
                     "Count agent time in the totals, or leave it out, whatever "
                     "agents.count-in-totals says (default: as the setting says).");
    // One declaration carries both spellings, so the pair shares the key "agentTime".
    // scopeOptions() already appends it, and a command that also added this group would declare
    // the pair twice.
    pair.inverseLongName = "no-agent-time";
    return {std::move(pair)};
}

std::vector<ArgumentSpec> scopeOptions() {
    auto company = option("company", {"company"}, {'c'},
                          "Only this company's time, by name or id (repeat for several).");
    company.repeating = true;
    std::vector<ArgumentSpec> options = {std::move(company)};
    // The temporary list lives until the loop ends, so its elements can be moved out.
    for (auto& a : agentTimeOptions()) options.push_back(std::move(a));
    return options;
}

std::vector<ArgumentSpec> tableOptions() {
    auto style = option("style", {"style"}, {}, "Table style: auto, boxed or plain.");
    style.discussion =
        "auto (the default) draws boxes when stdout is a terminal wide enough for them, and plain "
        "columns in a pipe, a file, a terminal that is dumb (TERM=dumb) or a locale that is not "
        "UTF-8.";
    // Taken from the style list itself, so a style added there is offered here without another
    // edit.
    for (TableStyle value : allTableStyles) style.allValues.emplace_back(rawValue(value));
    style.caseInsensitive = true;
    return {std::move(style)};
}

TableOptions tableOptionsOf(const ParsedCommand& command) {
    TableOptions table;
    // Without --style the table keeps the default of TableOptions; the fallback to automatic is
    // only for a word that was given but not recognised.
    if (auto style = command.value("style")) {
        table.style = tableStyleFromArgument(*style).value_or(TableStyle::automatic);
    }
    return table;
}

std::vector<ArgumentSpec> yesOption() {
    return {flag("yes", {"yes"}, {'y'},
                 "Delete without asking first. Needed where no one can be asked (stdin is not a "
                 "terminal: a script, a pipe); there the delete is refused without it.")};
}

}  // namespace quib::cli
