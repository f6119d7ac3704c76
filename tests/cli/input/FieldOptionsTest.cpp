/*
 * Pins how typed company and project options become colours, currency codes, minor units, whole
 * seconds and billing terms, and the exact sentences that refuse bad input. Most tests are tables
 * of typed text beside the expected value or refusal; small helpers turn a thrown CLIError into
 * its message so both outcomes fit one table. Tests that start from a command line send it through
 * joiningDashValues and parseArguments against one shared constant command tree, then through the
 * option group's read. Figures are still raw text at that point: apply checks them against the
 * project's billing type and currency, while parsedColor, parsedCurrency and checkBilling cover
 * the rest.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "actionlog/AppDatabase.hpp"
#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CLIError.hpp"
#include "cli/frame/QuibCLI.hpp"
#include "cli/input/CompanyFieldOptions.hpp"
#include "cli/input/ProjectFieldOptions.hpp"
#include "model/MoneyLimits.hpp"

namespace quib::cli {
namespace {

// The refusal sentence of a call that must fail, or a note that it did not.
template <typename Call>
std::string refusalOf(Call&& call) {
    // Only CLIError is caught. Any other exception leaves the helper, and GoogleTest reports it as
    // a failure of the running test. The call's return value is dropped, so this suits calls where
    // only the refusal matters.
    try {
        call();
    } catch (const CLIError& error) {
        // These must be EXPECT and not ASSERT: the ASSERT macros return without a value, which
        // does not compile in a function that returns a string.
        EXPECT_EQ(error.kind(), CLIError::Case::usage) << error.message();
        EXPECT_EQ(error.exitCode(), ExitStatus::usage);
        return error.message();
    }
    // The billing-off test compares against this exact text for the rows that must pass, so a
    // change here has to be made there too. It also can't be mistaken for a refusal sentence in a
    // failed comparison.
    return "(accepted)";
}

using ValueOrRefusal = std::variant<std::int64_t, std::string>;  // a value or the refusal

// Flattens both alternatives to text, so that a mismatch prints as a readable number or sentence.
// A value and a refusal made of the same digits would compare equal here, so an expected refusal
// must stay a sentence.
std::string shown(const ValueOrRefusal& outcome) {
    // get_if gives null when the variant holds the refusal, which is what makes the std::get on
    // the next line valid.
    if (const auto* value = std::get_if<std::int64_t>(&outcome)) return std::to_string(*value);
    return std::get<std::string>(outcome);
}

// Runs parseAmount with the limit that belongs to the option: "--rate" gets maxRateMinor, and any
// other option name gets maxAmountMinor. The limit counts minor units, so one number reads
// differently by currency: 10000000000 is 100000000.00 EUR but 10000000000 JPY.
ValueOrRefusal amountOutcome(const std::string& typed, const std::string& currency,
                             const std::string& option) {
    try {
        return parseAmount(typed, currency, option,
                           option == "--rate" ? MoneyLimits::maxRateMinor
                                              : MoneyLimits::maxAmountMinor);
    } catch (const CLIError& error) {
        return error.message();
    }
}

// The same shape as amountOutcome, but with no currency or limit to pass: parsePrepaidHours knows
// its own option name and maximum, as its refusals show.
ValueOrRefusal hoursOutcome(const std::string& typed) {
    try {
        return parsePrepaidHours(typed);
    } catch (const CLIError& error) {
        return error.message();
    }
}

// The currency decides how many decimals count: 95.50 EUR gives 9550, 1000 JPY stays 1000 and
// 1.234 KWD gives 1234. Trailing zeros are not held against the text, so 95.500 EUR passes while
// 95.505 is refused for having 3 places. Zero is accepted at this level; whether a project may
// have a zero figure is decided later, in apply.
TEST(FieldOptionsAmount, ReadsMinorUnitsExactlyAndRefusesWithTheTypedText) {
    struct Case {
        std::string typed;
        std::string currency;
        std::string option;
        // Writing std::int64_t in the rows makes the chosen alternative plain, while a bare string
        // literal becomes the refusal.
        ValueOrRefusal expected;
    };
    // Both sides of a limit are listed where it matters: 100000000.00 EUR is exactly maxRateMinor,
    // and one cent more is refused. The largest amount is 1000000000000 minor units, shown as
    // 10000000000.00 USD, 1000000000.000 KWD or 1000000000000 JPY.
    const std::vector<Case> cases = {
        {"95.50", "EUR", "--rate", std::int64_t{9550}},
        {"95.500", "EUR", "--rate", std::int64_t{9550}},
        {" \t95 ", "EUR", "--rate", std::int64_t{9500}},
        {"1,234.56", "USD", "--amount", std::int64_t{123456}},
        {"+7", "USD", "--amount", std::int64_t{700}},
        {"0", "EUR", "--rate", std::int64_t{0}},
        {"1000", "JPY", "--rate", std::int64_t{1000}},
        {"1.234", "KWD", "--rate", std::int64_t{1234}},
        // The most each option takes, and the least above it.
        {"100000000.00", "EUR", "--rate", MoneyLimits::maxRateMinor},
        {"100000000.01", "EUR", "--rate",
         "\"100000000.01\" is too large for --rate: the most it takes is 100000000.00 EUR, "
         "which keeps every total a report makes exact."},
        {"10000000000", "JPY", "--rate", MoneyLimits::maxRateMinor},
        {"10000000001", "JPY", "--rate",
         "\"10000000001\" is too large for --rate: the most it takes is 10000000000 JPY, "
         "which keeps every total a report makes exact."},
        {"10000000000.00", "USD", "--amount", MoneyLimits::maxAmountMinor},
        {"1000000000.001", "KWD", "--amount",
         "\"1000000000.001\" is too large for --amount: the most it takes is "
         "1000000000.000 KWD, which keeps every total a report makes exact."},
        {"95.505", "EUR", "--rate",
         "\"95.505\" has too many decimal places for --rate: it has 3, and EUR has 2."},
        {"95.555", "EUR", "--amount",
         "\"95.555\" has too many decimal places for --amount: it has 3, and EUR has 2."},
        {"0.5", "JPY", "--rate",
         "\"0.5\" has too many decimal places for --rate: it has 1, and JPY has none."},
        {"1.0000000000000000000000000000000000000001", "EUR", "--rate",
         "\"1.0000000000000000000000000000000000000001\" has too many decimal places for "
         "--rate: it has 40, and EUR has 2."},
        {"-5", "EUR", "--rate", "--rate can't be negative."},
        {"-0.01", "EUR", "--amount", "--amount can't be negative."},
        {"  ", "EUR", "--rate", "--rate is empty; give an amount in EUR, like 95 or 95.50."},
        {"", "JPY", "--amount", "--amount is empty; give an amount in JPY, like 95 or 95.50."},
        {"abc", "EUR", "--rate",
         "\"abc\" is not a number; --rate takes an amount in EUR, like 95 or 95.50."},
        {"9\t5", "EUR", "--rate",
         "\"9\\t5\" is not a number; --rate takes an amount in EUR, like 95 or 95.50."},
        {"1e5", "USD", "--amount",
         "\"1e5\" is not a number; --amount takes an amount in USD, like 95 or 95.50."},
        // What the money type holds at most is far past the limit, and so is what it cannot.
        {"92233720368547758.07", "EUR", "--rate",
         "\"92233720368547758.07\" is too large for --rate: the most it takes is "
         "100000000.00 EUR, which keeps every total a report makes exact."},
        {"99999999999999999999999999999999999999999999", "JPY", "--amount",
         "\"99999999999999999999999999999999999999999999\" is too large for --amount: the most "
         "it takes is 1000000000000 JPY, which keeps every total a report makes exact."},
    };
    // EXPECT lets the loop carry on after a bad row, and the streamed text and currency tell which
    // row it was.
    for (const auto& c : cases) {
        EXPECT_EQ(shown(amountOutcome(c.typed, c.currency, c.option)), shown(c.expected))
            << c.typed << " in " << c.currency;
    }
}

// Hours become seconds by multiplying by 3600 and rounding, so 7.5 gives 27000. The small rows sit
// around half a second: 0.000139 is 0.5004 seconds and rounds to 1, while 0.000138 is 0.4968,
// rounds to 0 and is refused. A typed 0 is no rounding loss and is accepted as 0.
TEST(FieldOptionsPrepaidHours, GivesWholeSecondsRoundedHalfAwayFromZero) {
    // This text and the next one start with a space because the rows put the quoted typed text
    // directly in front of them.
    const std::string smallest =
        " is too small for --prepaid-hours: it rounds to no whole second. The smallest is about "
        "0.000139 (half a second, 0.5/3600, which rounds up to one).";
    const std::string tooMany =
        " is too large for --prepaid-hours: the most it takes is 100000000, more hours than all "
        "the days Quib can report hold.";
    struct Case {
        std::string typed;
        ValueOrRefusal expected;
    };
    // The upper limit is judged after rounding to seconds: 100000000.0002 hours is 0.72 seconds
    // over, which rounds to one whole second past maxPrepaidSeconds and is refused.
    const std::vector<Case> cases = {
        {"7.5", std::int64_t{27000}},
        {"40", std::int64_t{144000}},
        {" 1 ", std::int64_t{3600}},
        {"0", std::int64_t{0}},
        {"0.000139", std::int64_t{1}},
        {"0.0004166", std::int64_t{1}},   // 1.49976 seconds
        {"0.00041667", std::int64_t{2}},  // 1.500012 seconds
        {"100000000", MoneyLimits::maxPrepaidSeconds},
        {"0.0001", "\"0.0001\"" + smallest},
        {"0.000138", "\"0.000138\"" + smallest},
        {"100000000.0002", "\"100000000.0002\"" + tooMany},  // one second more
        {"99999999999", "\"99999999999\"" + tooMany},
        {"2562047788015216", "\"2562047788015216\"" + tooMany},  // past what seconds hold
        {"-1", "--prepaid-hours can't be negative."},
        {" \t", "--prepaid-hours is empty; give hours, like 40 or 7.5."},
        {"forty", "\"forty\" is not a number; --prepaid-hours takes hours, like 40 or 7.5."},
        {"4\n0", "\"4\\n0\" is not a number; --prepaid-hours takes hours, like 40 or 7.5."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown(hoursOutcome(c.typed)), shown(c.expected)) << c.typed;
    }
}

TEST(FieldOptionsText, CountsDecimalPlacesWithoutTrailingZeros) {
    struct Case {
        std::string text;
        int places;
    };
    // The text is counted without first being checked as a number: "1.2.34" gives 2, the digits
    // after its last point, and a bare "95." gives 0.
    const std::vector<Case> cases = {{"95", 0}, {"95.50", 1}, {"95.00", 0},  {"95.", 0},
                                     {".5", 1}, {"1.505", 3}, {"1.2.34", 2}, {"0.10200", 3}};
    for (const auto& c : cases) EXPECT_EQ(decimalPlaces(c.text), c.places) << c.text;
}

TEST(FieldOptionsText, QuotesTypedTextWithControlsEscaped) {
    struct Case {
        std::string text;
        std::string quoted;
    };
    // Two rows need care when edited. The NUL row passes a length, since a string built from the
    // bare literal would end at the NUL and be empty. The \xff row splits its literal before "b",
    // because b is a hex digit and would otherwise join the escape. The bytes ef bf bd expected
    // there are U+FFFD, the replacement character.
    const std::vector<Case> cases = {
        {"abc", "\"abc\""},
        {"  a b  ", "\"  a b  \""},
        {"", "\"\""},
        {"a\tb\rc\nd", "\"a\\tb\\rc\\nd\""},
        {"\x1b[31m", "\"\\u{1B}[31m\""},
        {std::string("\0", 1), "\"\\u{0}\""},
        {"\x7f", "\"\\u{7F}\""},
        {"\xc2\x85", "\"\\u{85}\""},  // NEXT LINE is a control too
        {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},
        {"a\xff"
         "b",
         "\"a\xef\xbf\xbd"
         "b\""},  // a byte that is no UTF-8
    };
    // Failures print the escaped form and not the raw text, which in some rows holds ESC or NUL.
    for (const auto& c : cases) EXPECT_EQ(quotedInput(c.text), c.quoted) << c.quoted;
}

// Two spellings lead to one type, with or without the hyphen, and case is ignored in both. Nothing
// else is forgiven: a space or underscore in place of the hyphen, or a leading blank, gives
// nullopt. Unlike the amount and colour readers, this one does not trim.
TEST(FieldOptionsWords, ReadsBillingWordsThenRawNamesInAnyCase) {
    struct Case {
        std::string typed;
        std::optional<BillingType> expected;
    };
    const std::vector<Case> cases = {
        {"hourly", BillingType::hourly},
        {"HOURLY", BillingType::hourly},
        {"capped-hourly", BillingType::cappedHourly},
        {"CAPPED-HOURLY", BillingType::cappedHourly},
        {"cappedhourly", BillingType::cappedHourly},
        {"CappedHourly", BillingType::cappedHourly},
        {"monthly-retainer", BillingType::monthlyRetainer},
        {"monthlyRetainer", BillingType::monthlyRetainer},
        {"Fixed-Fee", BillingType::fixedFee},
        {"PREPAIDHOURS", BillingType::prepaidHours},
        {"non-billable", BillingType::nonBillable},
        {"nonBillable", BillingType::nonBillable},
        {"capped hourly", std::nullopt},
        {"capped_hourly", std::nullopt},
        {" hourly", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(billingTypeForWord(c.typed), c.expected) << c.typed;
    // Goes the other way, from type to word, and fixes the order of allBillingTypes as well. The
    // option's declared words are expected in this same order further down.
    std::vector<std::string> words;
    for (BillingType type : allBillingTypes) words.emplace_back(billingTypeWord(type));
    EXPECT_EQ(words, (std::vector<std::string>{"hourly", "capped-hourly", "monthly-retainer",
                                               "fixed-fee", "prepaid-hours", "non-billable"}));
}

// A tool with one command per field group, declared with the groups' own arguments.
const CommandSpec& fieldsTree() {
    // Built once, on first use, and then shared by the tests through a const reference, so no test
    // can alter the tree another one parses with.
    static const CommandSpec root = [] {
        CommandSpec tool;
        tool.name = "tool";
        CommandSpec company;
        company.name = "company";
        company.kind = CommandSpec::Kind::database;
        company.arguments = CompanyFieldOptions::arguments();
        CommandSpec project;
        project.name = "project";
        project.kind = CommandSpec::Kind::database;
        project.arguments = ProjectFieldOptions::arguments();
        // The list copies both commands, so their names, kinds and arguments have to be filled in
        // before this line; later changes to the locals would not reach the tree.
        tool.subcommands = {company, project};
        return tool;
    }();
    return root;
}

// Tests parse through here so that joiningDashValues runs before parseArguments. That is the route
// by which `--rate -5` arrives as an option with a value.
ParseOutcome parseFields(const std::vector<std::string>& typed) {
    return parseArguments(fieldsTree(), joiningDashValues(typed));
}

// Fixes what a user can type and read in the help, in declared order. The key is the internal name
// and may differ from the typed one: capResets is typed as --cap-resets, and color answers to both
// --color and --colour.
TEST(FieldOptionsParsing, DeclaresTheOptionsWithTheirHelpAndWords) {
    struct Expected {
        std::string key;
        std::vector<std::string> longNames;
        std::string help;
        std::vector<std::string> words;
    };
    const std::vector<Expected> company = {
        {"color", {"color", "colour"}, "Colour, #RRGGBB.", {}},
        {"currency", {"currency"}, "Currency code, like USD, EUR or JPY.", {}},
        {"header",
         {"header"},
         "The figure shown beside the company's name in the Quib app's menu bar list.",
         {"time", "money"}},
    };
    const std::vector<Expected> project = {
        {"billing",
         {"billing"},
         "How the project is billed.",
         {"hourly", "capped-hourly", "monthly-retainer", "fixed-fee", "prepaid-hours",
          "non-billable"}},
        {"rate",
         {"rate"},
         "Hourly rate in the company's currency, for hourly, capped-hourly and prepaid-hours.",
         {}},
        {"amount",
         {"amount"},
         "The cap, the monthly retainer or the fixed fee, in the company's currency.",
         {}},
        {"capResets",
         {"cap-resets"},
         "When a capped-hourly project's cap starts over.",
         {"monthly", "never"}},
        {"prepaidHours",
         {"prepaid-hours"},
         "Hours paid for in advance, like 40 or 7.5, for prepaid-hours.",
         {}},
        {"color", {"color", "colour"}, "The project's own colour, #RRGGBB.", {}},
    };
    const auto check = [](const std::vector<ArgumentSpec>& declared,
                          const std::vector<Expected>& expected) {
        // A size mismatch must stop here, or the loop would index past the shorter list. ASSERT
        // returns only from this lambda, so the project options are still checked after a mismatch
        // in the company ones.
        ASSERT_EQ(declared.size(), expected.size());
        for (std::size_t i = 0; i < declared.size(); ++i) {
            EXPECT_EQ(declared[i].kind, ArgumentSpec::Kind::option) << expected[i].key;
            EXPECT_EQ(declared[i].key, expected[i].key);
            EXPECT_EQ(declared[i].longNames, expected[i].longNames) << expected[i].key;
            EXPECT_EQ(declared[i].help, expected[i].help) << expected[i].key;
            // An empty list stands for an option that declares no fixed words, such as --rate; its
            // text is judged only when the figure is read.
            EXPECT_EQ(declared[i].allValues, expected[i].words) << expected[i].key;
            EXPECT_FALSE(declared[i].required) << expected[i].key;
        }
    };
    check(CompanyFieldOptions::arguments(), company);
    check(ProjectFieldOptions::arguments(), project);
}

// Options with a fixed list of words are settled during parsing: a word outside the list makes the
// outcome a failure, so the command never gets options to read.
TEST(FieldOptionsParsing, ReadsTheWordsInAnyCaseAndRefusesOthersBeforeTheCommand) {
    struct Case {
        std::vector<std::string> typed;
        std::optional<BillingType> billing;
        std::optional<CapReset> capResets;
        std::optional<CompanyHeaderValue> header;
    };
    // An empty optional in a project row is an expectation too: `--cap-resets Monthly` alone must
    // leave billing unset. One row uses the --billing=CappedHourly form, to show that the joined
    // spelling reads the same way.
    const std::vector<Case> accepted = {
        {{"project", "--billing", "CAPPED-HOURLY"}, BillingType::cappedHourly, {}, {}},
        {{"project", "--billing", "cappedhourly"}, BillingType::cappedHourly, {}, {}},
        {{"project", "--billing=CappedHourly", "--cap-resets", "NEVER"},
         BillingType::cappedHourly,
         CapReset::never,
         {}},
        {{"project", "--cap-resets", "Monthly"}, {}, CapReset::monthly, {}},
        {{"company", "--header", "MONEY"}, {}, {}, CompanyHeaderValue::money},
        {{"company", "--header", "time"}, {}, {}, CompanyHeaderValue::time},
    };
    for (const auto& c : accepted) {
        const ParseOutcome outcome = parseFields(c.typed);
        // Stops the test on a failed parse, since the reads below need the parsed result of a
        // command.
        ASSERT_EQ(outcome.kind, ParseOutcome::Kind::command) << c.typed[1] << outcome.message;
        // The first typed word names the command and so picks the option group to read. The header
        // is compared only for company rows, and billing and cap resets only for project rows.
        if (c.typed[0] == "company") {
            EXPECT_EQ(CompanyFieldOptions::read(outcome.parsed).header, c.header) << c.typed[2];
        } else {
            const auto options = ProjectFieldOptions::read(outcome.parsed);
            EXPECT_EQ(options.billing, c.billing) << c.typed[1];
            EXPECT_EQ(options.capResets, c.capResets) << c.typed[1];
        }
    }
    const std::vector<std::vector<std::string>> refused = {
        {"project", "--billing", "weekly"},
        {"project", "--billing", "capped hourly"},
        {"project", "--cap-resets", "yearly"},
        {"company", "--header", "both"},
    };
    for (const auto& typed : refused) {
        // Only the kind of outcome is fixed here; the wording of these parse failures is left
        // open.
        EXPECT_EQ(parseFields(typed).kind, ParseOutcome::Kind::failure) << typed[2];
    }
}

// A leading dash must not make the parser reject the line. The parse has to succeed and the
// refusal has to come from apply, so that the user reads a sentence about the figure. "-.5" covers
// a dash followed by a point instead of a digit.
TEST(FieldOptionsParsing, HandsANegativeFigureToItsCheck) {
    struct Case {
        std::vector<std::string> typed;
        std::string refusal;
    };
    // The other figures a billing type needs are typed as well, so the negative one is the only
    // thing left to refuse.
    const std::vector<Case> cases = {
        {{"project", "--rate", "-5"}, "--rate can't be negative."},
        {{"project", "--billing", "capped-hourly", "--rate", "5", "--amount", "-.5"},
         "--amount can't be negative."},
        {{"project", "--billing", "prepaid-hours", "--rate", "5", "--prepaid-hours", "-1"},
         "--prepaid-hours can't be negative."},
    };
    for (const auto& c : cases) {
        const ParseOutcome outcome = parseFields(c.typed);
        ASSERT_EQ(outcome.kind, ParseOutcome::Kind::command) << outcome.message;
        const auto options = ProjectFieldOptions::read(outcome.parsed);
        EXPECT_EQ(refusalOf([&] { options.apply(Project{}, std::nullopt, "EUR"); }), c.refusal);
    }
}

// Figures are in stored units, not typed ones: rate 9000 is 90.00 EUR and prepaid 3600 is one
// hour. The one amount field serves as cap, retainer or fixed fee, depending on the type. Fields
// not set here keep the defaults of Project.
Project projectOf(BillingType type, std::int64_t rate, std::int64_t amount,
                  std::int64_t prepaid = 0) {
    Project project;
    project.billingType = type;
    project.rateMinor = rate;
    project.amountMinor = amount;
    project.prepaidSeconds = prepaid;
    return project;
}

// Takes only the options and puts the "project" command in front, then parses and reads them. The
// figures come back unchecked, so text like "abc" for --rate passes here and is refused only in
// apply.
ProjectFieldOptions typedOptions(const std::vector<std::string>& typed) {
    std::vector<std::string> line = {"project"};
    line.insert(line.end(), typed.begin(), typed.end());
    const ParseOutcome outcome = parseFields(line);
    EXPECT_EQ(outcome.kind, ParseOutcome::Kind::command) << outcome.message;
    return ProjectFieldOptions::read(outcome.parsed);
}

// A figure is matched against the billing type the project would have after the change. An hourly
// project given --billing fixed-fee with --rate 90 is refused, because the new type takes no rate.
// Without --billing, the project's present type decides.
TEST(FieldOptionsBilling, RefusesFiguresTheBillingTypeDoesNotTake) {
    struct Case {
        Project start;
        std::vector<std::string> typed;
        std::string refusal;
    };
    const Project hourly = projectOf(BillingType::hourly, 9000, 0);
    // Whether an option applies is settled before its text is read: the row with --rate abc on a
    // non-billable project gets the "applies to" sentence, not "is not a number".
    const std::vector<Case> cases = {
        {hourly,
         {"--billing", "fixed-fee", "--rate", "90"},
         "--rate applies to hourly, capped hourly and prepaid hours only."},
        {hourly,
         {"--billing", "non-billable", "--rate", "abc"},
         "--rate applies to hourly, capped hourly and prepaid hours only."},
        {hourly,
         {"--amount", "5"},
         "--amount applies to capped hourly, monthly retainer and fixed fee only."},
        {projectOf(BillingType::prepaidHours, 1, 0, 3600),
         {"--amount", "5"},
         "--amount applies to capped hourly, monthly retainer and fixed fee only."},
        {projectOf(BillingType::fixedFee, 0, 100),
         {"--cap-resets", "monthly"},
         "--cap-resets applies to capped hourly only."},
        {hourly, {"--prepaid-hours", "5"}, "--prepaid-hours applies to prepaid hours only."},
        // The first refusal ends the checks: the rate's number is never read.
        {projectOf(BillingType::fixedFee, 0, 100),
         {"--rate", "abc", "--amount", "-1"},
         "--rate applies to hourly, capped hourly and prepaid hours only."},
    };
    for (const auto& c : cases) {
        const auto options = typedOptions(c.typed);
        // The same project is passed as the one to change and as the saved one, as for an edit
        // that starts from what is stored.
        EXPECT_EQ(refusalOf([&] { options.apply(c.start, c.start, "EUR"); }), c.refusal)
            << c.typed[0] << " " << c.typed[1];
    }
}

// Here the problems are gathered into one message, unlike options that don't apply, where the
// first refusal ends the checks. For the rate and the prepaid hours the sentence depends on what
// was typed: left out gives "Enter ...", a typed 0 gives "must be more than zero". A missing cap
// gets the second form either way.
TEST(FieldOptionsBilling, NamesEveryMissingFigureWithItsOption) {
    struct Case {
        Project start;
        // Empty for a project that is not stored yet. It can differ from start, as in the row
        // where start has rate 0 and the saved project 5000.
        std::optional<Project> saved;
        std::vector<std::string> typed;
        std::string refusal;
    };
    const Project fresh;  // a new project: hourly, no figures
    const Project cappedNoCap = projectOf(BillingType::cappedHourly, 9000, 0);
    // The order of the sentences is fixed and does not follow the command line: the row that types
    // --prepaid-hours before --rate still reports the rate first.
    const std::vector<Case> cases = {
        {fresh,
         std::nullopt,
         {"--billing", "capped-hourly"},
         "Enter an hourly rate (--rate). The cap must be more than zero (--amount)."},
        {fresh, std::nullopt, {"--billing", "hourly"}, "Enter an hourly rate (--rate)."},
        {projectOf(BillingType::hourly, 0, 0),
         projectOf(BillingType::hourly, 5000, 0),
         {"--rate", "0"},
         "The hourly rate must be more than zero (--rate)."},
        {cappedNoCap, cappedNoCap, {"--amount", "0"}, "The cap must be more than zero (--amount)."},
        // A typed rate checks the untouched cap too, whatever was saved.
        {cappedNoCap, cappedNoCap, {"--rate", "50"}, "The cap must be more than zero (--amount)."},
        {fresh,
         std::nullopt,
         {"--billing", "prepaid-hours", "--rate", "100"},
         "Enter the prepaid hours (--prepaid-hours)."},
        {fresh,
         std::nullopt,
         {"--billing", "prepaid-hours", "--prepaid-hours", "0", "--rate", "0"},
         "The hourly rate must be more than zero (--rate). The prepaid hours must be more than "
         "zero (--prepaid-hours)."},
        {fresh,
         std::nullopt,
         {"--billing", "prepaid-hours", "--prepaid-hours", "0"},
         "Enter an hourly rate (--rate). The prepaid hours must be more than zero "
         "(--prepaid-hours)."},
    };
    for (const auto& c : cases) {
        const auto options = typedOptions(c.typed);
        EXPECT_EQ(refusalOf([&] { options.apply(c.start, c.saved, "EUR"); }), c.refusal)
            << c.typed[0] << " " << c.typed[1];
    }
}

// Follows apply on input it accepts. It returns the changed project, and figures that were not
// typed carry over from the project passed in, even when the new billing type has no use for them.
TEST(FieldOptionsBilling, AppliesTheTypedTermsAndKeepsOtherFigures) {
    const Project fixedFee = projectOf(BillingType::fixedFee, 0, 250000);
    Project changed =
        typedOptions({"--billing", "hourly", "--rate", "90"}).apply(fixedFee, fixedFee, "EUR");
    EXPECT_EQ(changed.billingType, BillingType::hourly);
    EXPECT_EQ(changed.rateMinor, 9000);
    EXPECT_EQ(changed.amountMinor, 250000);  // the fee stays for a later switch back

    // A zero retainer is allowed, whereas a zero cap is refused in the test above, so the "more
    // than zero" rule must not be widened to every use of the amount.
    const Project retainer = projectOf(BillingType::monthlyRetainer, 0, 5000);
    changed = typedOptions({"--amount", "0"}).apply(retainer, retainer, "EUR");
    EXPECT_EQ(changed.amountMinor, 0);

    // In yen the typed numbers are stored unchanged, as the currency has no decimals; in EUR the
    // same 1000 would be stored as 100000.
    changed = typedOptions({"--billing", "capped-hourly", "--rate", "1000", "--amount", "50000",
                            "--cap-resets", "monthly"})
                  .apply(Project{}, std::nullopt, "JPY");
    EXPECT_EQ(changed.billingType, BillingType::cappedHourly);
    EXPECT_EQ(changed.rateMinor, 1000);
    EXPECT_EQ(changed.amountMinor, 50000);
    EXPECT_EQ(changed.capReset, CapReset::monthly);

    // Two conversions meet in one call: 95.50 EUR becomes 9550 minor units and 7.5 hours become
    // 27000 seconds.
    changed =
        typedOptions({"--billing", "prepaid-hours", "--rate", "95.50", "--prepaid-hours", "7.5"})
            .apply(Project{}, std::nullopt, "EUR");
    EXPECT_EQ(changed.rateMinor, 9550);
    EXPECT_EQ(changed.prepaidSeconds, 27000);

    // A saved project's old zero rate does not block a change that leaves the terms alone.
    const Project oldCapped = projectOf(BillingType::cappedHourly, 0, 0);
    changed = typedOptions({"--cap-resets", "never"}).apply(oldCapped, oldCapped, "EUR");
    EXPECT_EQ(changed.capReset, CapReset::never);
    // With only a colour typed, apply hands back an equal project. The typed colour is read
    // separately, through parsedColor.
    EXPECT_EQ(typedOptions({"--color", "#112233"}).apply(oldCapped, oldCapped, "EUR"), oldCapped);
}

// Of the declared project options, the colour alone does not count as billing. The others are
// typed one at a time, so that leaving any of them out of touchesBilling fails its own row.
TEST(FieldOptionsBilling, TellsWhetherBillingIsTouched) {
    EXPECT_FALSE(typedOptions({}).touchesBilling());
    EXPECT_FALSE(typedOptions({"--color", "#112233"}).touchesBilling());
    for (const auto& typed : std::vector<std::vector<std::string>>{{"--billing", "hourly"},
                                                                   {"--rate", "1"},
                                                                   {"--amount", "1"},
                                                                   {"--cap-resets", "never"},
                                                                   {"--prepaid-hours", "1"}}) {
        EXPECT_TRUE(typedOptions(typed).touchesBilling()) << typed[0];
    }
}

// Surrounding blanks and the # are optional, and the result is always # with six capital digits: "
// #ABCDEF" with a newline after it gives "#ABCDEF", and 3b82f6 gives "#3B82F6". A second # or a
// missing digit is refused.
TEST(FieldOptionsColour, ReadsSixHexDigitsAndQuotesAnythingElse) {
    struct Case {
        std::string typed;
        std::string expected;  // the colour, or the refusal
    };
    const std::vector<Case> cases = {
        {"3b82f6", "#3B82F6"},
        {"#3b82F6", "#3B82F6"},
        {" #ABCDEF\n", "#ABCDEF"},
        {"#3B82F", "\"#3B82F\" is not a colour; use #RRGGBB."},
        {"##3B82F6", "\"##3B82F6\" is not a colour; use #RRGGBB."},
        {"red", "\"red\" is not a colour; use #RRGGBB."},
        {"", "\"\" is not a colour; use #RRGGBB."},
        {"#12\x1b"
         "456",
         "\"#12\\u{1B}456\" is not a colour; use #RRGGBB."},
    };
    // Both option groups run through the same rows, so a project's colour and a company's can't
    // drift apart in what they accept or how they refuse.
    for (const auto& c : cases) {
        CompanyFieldOptions company;
        company.color = c.typed;
        ProjectFieldOptions project;
        project.color = c.typed;
        // The two lambdas have different types, and a braced list in a range-for needs one element
        // type, hence the std::function around each. They capture by reference, which holds
        // because company and project outlive the loop.
        for (const auto& read :
             {std::function<std::optional<std::string>()>([&] { return company.parsedColor(); }),
              std::function<std::optional<std::string>()>([&] { return project.parsedColor(); })}) {
            try {
                // One expected text serves both outcomes. They can't be confused, since an
                // accepted colour starts with # and a refusal starts with a quotation mark.
                EXPECT_EQ(read(), c.expected) << c.typed;
            } catch (const CLIError& error) {
                EXPECT_EQ(error.message(), c.expected) << c.typed;
            }
        }
    }
    // An option that was not typed gives nullopt, which differs from one typed as an empty text:
    // that is refused in the table above.
    EXPECT_EQ(CompanyFieldOptions{}.parsedColor(), std::nullopt);
    EXPECT_EQ(ProjectFieldOptions{}.parsedColor(), std::nullopt);
}

// Blanks are trimmed and letters raised before the lookup, so " eur " gives EUR. The refusal names
// the raised text without quotation marks, as in "EURO is not a currency code.", with control
// characters still escaped. Blank text gets its own sentence.
TEST(FieldOptionsCurrency, UpperCasesAKnownCodeAndRefusesOthers) {
    struct Case {
        std::string typed;
        std::string expected;  // the code, or the refusal
    };
    const std::vector<Case> cases = {
        {" eur ", "EUR"},
        {"jpy\n", "JPY"},
        {"KWD", "KWD"},
        {"xyz", "XYZ is not a currency code."},
        {"euro", "EURO is not a currency code."},
        {"E\x1bR", "E\\u{1B}R is not a currency code."},
        {" \t\n", "--currency is empty; give an ISO 4217 code, like USD or EUR."},
    };
    for (const auto& c : cases) {
        CompanyFieldOptions options;
        options.currency = c.typed;
        try {
            EXPECT_EQ(options.parsedCurrency(), c.expected) << c.typed;
        } catch (const CLIError& error) {
            EXPECT_EQ(error.message(), c.expected) << c.typed;
            EXPECT_EQ(error.exitCode(), ExitStatus::usage);
        }
    }
    // No typed currency is no error; nullopt lets a caller tell "not given" from a code.
    EXPECT_EQ(CompanyFieldOptions{}.parsedCurrency(), std::nullopt);
}

// Works on an in-memory database and switches only billingEnabled between its two halves, so the
// change in outcome comes from that flag alone.
TEST(FieldOptionsCompany, RefusesACurrencyOrMoneyHeaderWhileBillingIsOff) {
    CLIContext context(AppDatabase::inMemory(), false, Instant{}, Calendar(), std::nullopt,
                       std::nullopt, std::nullopt, Branding());
    context.billingEnabled = false;
    struct Case {
        std::optional<std::string> currency;
        std::optional<CompanyHeaderValue> header;
        std::string refusal;
    };
    const std::string currencyOff =
        "Billing is off, so a currency can't be set; `quib-cli config set billing.enabled on` "
        "turns it on.";
    // With both a currency and a money header typed, the currency is refused first and the header
    // isn't mentioned. A time header shows no money and passes while billing is off.
    const std::vector<Case> cases = {
        {"EUR", std::nullopt, currencyOff},
        {"EUR", CompanyHeaderValue::money, currencyOff},
        {std::nullopt, CompanyHeaderValue::money,
         "Billing is off, so a money header can't be set; `quib-cli config set billing.enabled "
         "on` turns it on."},
        {std::nullopt, CompanyHeaderValue::time, "(accepted)"},
        {std::nullopt, std::nullopt, "(accepted)"},
    };
    for (const auto& c : cases) {
        CompanyFieldOptions options;
        options.currency = c.currency;
        options.header = c.header;
        EXPECT_EQ(refusalOf([&] { options.checkBilling(context); }), c.refusal);
    }
    // The pair that was refused above now passes on the same context.
    context.billingEnabled = true;
    CompanyFieldOptions both;
    both.currency = "EUR";
    both.header = CompanyHeaderValue::money;
    EXPECT_EQ(refusalOf([&] { both.checkBilling(context); }), "(accepted)");
    // isEmpty tells whether any company option was typed: false with a currency and a header set,
    // true for a fresh object.
    EXPECT_FALSE(both.isEmpty());
    EXPECT_TRUE(CompanyFieldOptions{}.isEmpty());
}

}  // namespace
}  // namespace quib::cli
