/*
 * Checks the draft behind the welcome's fill-in sentence, from its starting values to what is
 * saved. The chosen use sets the billing default and the words for the three levels; billing in
 * turn decides whether a rate is asked for and read. Text is kept much as typed and is trimmed,
 * capitalised or parsed when a getter asks for it, while the singular and plural setters fill in
 * each other until both have been typed. The tests work on plain values, with no store or
 * database.
 */
#include "app/OnboardingDraft.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quib {
namespace {

using Blank = OnboardingDraft::Blank;
using Level = LevelNames::Level;

TEST(OnboardingDraftTest, StartsAtItsInitialValuesWithTheRegionsCurrency) {
    // The draft is complete apart from a company name, which is the one thing that keeps it from
    // finishing. An empty project name is saved as "General", while an empty to-do is simply not
    // saved.
    const OnboardingDraft draft("en_US");
    EXPECT_EQ(draft.use(), OnboardingUse::clientWork);
    EXPECT_TRUE(draft.billingEnabled);
    EXPECT_EQ(draft.colorHex, "#7C7CF0");
    EXPECT_TRUE(draft.launchAtLogin);
    EXPECT_EQ(draft.currencyCode, "USD");
    EXPECT_FALSE(draft.canFinish());
    EXPECT_EQ(draft.primaryTitle(), "Open Quib");
    EXPECT_EQ(draft.projectNameToSave(), "General");
    EXPECT_FALSE(draft.toDoToSave());

    const OnboardingDraft german("de_DE");
    EXPECT_EQ(german.currencyCode, "EUR");
    EXPECT_EQ(german.regionCurrencyCode(), "EUR");
    EXPECT_EQ(german.currencyNote(), "EUR, from your Mac's region");
    EXPECT_EQ(german.currencySymbol(), "€");
    // Antarctica has no currency of its own.
    EXPECT_EQ(OnboardingDraft("en_AQ").currencyCode, "USD");
    // A lower-case code is accepted and put in capitals. An unknown code and a missing one both
    // end as USD.
    EXPECT_EQ(OnboardingDraft::regionCurrency(std::optional<std::string>("jpy")), "JPY");
    EXPECT_EQ(OnboardingDraft::regionCurrency(std::optional<std::string>("XQZ")), "USD");
    EXPECT_EQ(OnboardingDraft::regionCurrency(std::optional<std::string>()), "USD");

    OnboardingDraft typed("de_DE");
    // The note compares the code as typed, so "eur" is not recognised as the region's currency and
    // is shown bare, while currency() still resolves it to EUR.
    typed.currencyCode = "eur";
    EXPECT_EQ(typed.currencyNote(), "eur");
    EXPECT_EQ(typed.currency().code(), "EUR");
}

TEST(OnboardingDraftTest, UsesPresetWordsBillingAndPlaceholders) {
    const struct {
        OnboardingUse use;
        const char* raw;
        const char* menuTitle;
        const char* wordsLine;
        const char* companyPlaceholder;
        const char* rate;
    } cases[] = {
        {OnboardingUse::clientWork, "clientWork", "client work",
         "Company › Project › To-do · billing on", "Acme Studio", "85"},
        {OnboardingUse::myChannel, "myChannel", "my channel",
         "Channel › Video › Task · billing off", "Studio Notes", "0"},
        {OnboardingUse::myOwnThings, "myOwnThings", "my own things",
         "Area › Project › Task · billing off", "Home", "0"},
        {OnboardingUse::somethingElse, "somethingElse", "something else…",
         "Your own three words · billing on", "Hale & Partners", "140"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(OnboardingUses::rawValue(c.use), c.raw);
        EXPECT_EQ(OnboardingUses::fromRawValue(c.raw), c.use);
        EXPECT_EQ(OnboardingUses::menuTitle(c.use), c.menuTitle);
        EXPECT_EQ(OnboardingUses::wordsLine(c.use), c.wordsLine);
        EXPECT_EQ(OnboardingUses::placeholders(c.use).companyName, c.companyPlaceholder);
        EXPECT_EQ(OnboardingUses::placeholders(c.use).rate, c.rate);
    }
    // Raw values match by exact case, so a near miss gives no use rather than a guess.
    EXPECT_FALSE(OnboardingUses::fromRawValue("ClientWork"));

    OnboardingDraft draft("en_US");
    draft.setUse(OnboardingUse::myChannel);
    EXPECT_FALSE(draft.billingEnabled);
    draft.billingEnabled = true;
    draft.setUse(OnboardingUse::myChannel);  // the same use keeps billing as set by hand
    EXPECT_TRUE(draft.billingEnabled);
    // A real change of use applies the new use's billing default, even over a value set by hand:
    // billing was just switched on, and this turns it off again.
    draft.setUse(OnboardingUse::myOwnThings);
    EXPECT_FALSE(draft.billingEnabled);
    draft.setUse(OnboardingUse::somethingElse);
    EXPECT_TRUE(draft.billingEnabled);
    // The words are the user's own here, so the note names no preset, unlike the one for "my
    // channel" below.
    EXPECT_EQ(draft.presetNote(),
              "Your own words. Nothing is locked in: switch uses, rename the levels or change "
              "billing any time in Settings.");
    draft.setUse(OnboardingUse::myChannel);
    EXPECT_EQ(draft.presetNote(),
              "Preset by “my channel”. Nothing is locked in: switch uses, rename the levels or "
              "change billing any time in Settings.");
    EXPECT_EQ(draft.companyWord(), "channel");
    EXPECT_EQ(draft.projectWord(), "video");
    EXPECT_EQ(draft.companyLead(), "My first channel is");
    EXPECT_EQ(draft.projectLead(), "the video is");
    // Billing is off for a channel, so the sentence ends after the project. With billing on the
    // trail is a comma, because the rate follows.
    EXPECT_EQ(draft.projectTrail(), ".");
    EXPECT_EQ(draft.accessibilityLabel(Blank::companyName), "Channel name, My first channel is");
    EXPECT_EQ(draft.accessibilityLabel(Blank::toDo), "Task, Right now I'm working on");
}

TEST(OnboardingDraftTest, RateIsReadOnlyWithBillingOnAndNeverNegative) {
    // The amount is scaled by the currency's own digits: 85 becomes 8500 in USD, 85 in JPY, and
    // 10000000 becomes 10'000'000'000 in KWD with its three digits. A half is rounded up, so
    // 12.345 USD is 1234.5 cents and gives 1235. With billing off the text isn't parsed at all, so
    // even "lots" gives 0.
    const struct {
        const char* text;
        const char* code;
        bool billing;
        std::int64_t minor;  // -1: not a number, -2: too large
    } cases[] = {
        {"", "USD", true, 0},       {"85", "USD", true, 8500},
        {"85", "JPY", true, 85},    {"12.345", "USD", true, 1235},
        {"-85", "USD", true, 8500}, {"\u221285", "USD", true, 8500},
        {"lots", "USD", true, -1},  {"1234567890123456789012345", "USD", true, -2},
        // The most a rate may be, which keeps every report's totals exact, and a cent more.
        {"100000000", "USD", true, 10'000'000'000}, {"100000000.01", "USD", true, -2},
        // The text is read in the currency the draft has when it finishes, never rescaled:
        // the most in yen is refused once the currency has three digits.
        {"10000000000", "JPY", true, 10'000'000'000}, {"10000000000", "KWD", true, -2},
        {"10000000", "KWD", true, 10'000'000'000},
        {"lots", "USD", false, 0},  {"85", "USD", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        OnboardingDraft draft("en_US");
        draft.billingEnabled = c.billing;
        draft.currencyCode = c.code;
        draft.setRateText(c.text);
        // The sign is dropped when the text is set, not when it is parsed, so the field never
        // shows a minus that the amount ignores.
        EXPECT_EQ(draft.rateText().find('-'), std::string::npos);
        if (c.minor >= 0) {
            EXPECT_EQ(draft.rateMinor(), c.minor);
            continue;
        }
        // Reaching the line after rateMinor() means nothing was thrown, which would otherwise pass
        // unnoticed.
        try {
            draft.rateMinor();
            ADD_FAILURE() << "no failure";
        } catch (const OnboardingError& error) {
            EXPECT_EQ(error.kind(), c.minor == -1 ? OnboardingError::Case::rateNotANumber
                                                  : OnboardingError::Case::rateTooLarge);
            EXPECT_STREQ(error.what(), c.minor == -1 ? "Enter the hourly rate as a number."
                                                     : "That amount is too large.");
        }
    }
    OnboardingDraft draft("en_US");
    draft.setRateText("-85");
    EXPECT_EQ(draft.rateText(), "85");
}

TEST(OnboardingDraftTest, LevelWordsCarryTheirPartnerUntilItIsTyped) {
    OnboardingDraft draft("en_US");
    // Only the plural is typed, so the singular is derived from it.
    draft.setTodoPlural("Matters");
    EXPECT_EQ(draft.todoSingular(), "Matter");
    draft.setProjectSingular("Case");
    // Both forms have now been typed, so the plural no longer overwrites "Case" with "File".
    draft.setProjectPlural("Files");
    EXPECT_EQ(draft.projectSingular(), "Case");
    EXPECT_EQ(draft.projectPlural(), "Files");

    // A final y after a consonant becomes ies, in capitals if the word is in capitals. After a
    // vowel, or standing alone, it just takes an s: Key gives Keys and y gives ys. An empty
    // singular gives an empty plural, not a lone s.
    const struct {
        const char* singular;
        const char* plural;
    } companies[] = {{"Agency", "Agencies"},   {"Key", "Keys"}, {"Boss", "Bosss"},
                     {"COMPANY", "COMPANIES"}, {"y", "ys"},     {"", ""}};
    for (const auto& c : companies) {
        SCOPED_TRACE(c.singular);
        // A new draft for each row, so that no earlier word or edited mark affects the derived
        // plural.
        OnboardingDraft fresh("en_US");
        fresh.setCompanySingular(c.singular);
        EXPECT_EQ(fresh.companyPlural(), c.plural);
    }
    // The plural is typed first this time, so setting the singular later leaves "Firms" alone.
    draft.setCompanyPlural("Firms");
    draft.setCompanySingular("Client");
    EXPECT_EQ(draft.companyPlural(), "Firms");

    // Cut to 24 user-perceived characters; the singular comes from the cut text.
    OnboardingDraft longWords("en_US");
    // The cut falls after the x, the 24th letter, so the s behind it is gone and there is no
    // ending to take off: both forms come out the same.
    longWords.setTodoPlural("abcdefghijklmnopqrstuvwxs long");
    EXPECT_EQ(longWords.todoPlural(), "abcdefghijklmnopqrstuvwx");
    EXPECT_EQ(longWords.todoSingular(), "abcdefghijklmnopqrstuvwx");
    std::string accents;
    for (int i = 0; i < 23; ++i) accents += "e\u0301";  // one character of two scalars each
    // 23 accented letters and the s make exactly 24 characters, so only the ellipsis is cut.
    // Counting bytes or scalars would cut far sooner, as the accents alone are 46 scalars.
    longWords.setProjectPlural(accents + "s…");
    EXPECT_EQ(longWords.projectPlural(), accents + "s");
    EXPECT_EQ(longWords.projectSingular(), accents);
}

TEST(OnboardingDraftTest, TextFunctions) {
    EXPECT_EQ(OnboardingDraft::singularised("filings"), "filing");
    EXPECT_EQ(OnboardingDraft::singularised("CASES"), "CASE");
    // A word ending in ss is taken as singular already and keeps its ending.
    EXPECT_EQ(OnboardingDraft::singularised("Address"), "Address");
    EXPECT_EQ(OnboardingDraft::singularised("Video"), "Video");
    EXPECT_EQ(OnboardingDraft::pluralised("city"), "cities");
    EXPECT_EQ(OnboardingDraft::pluralised("day"), "days");
    EXPECT_EQ(OnboardingDraft::pluralised("box"), "boxs");
    // A digit before the y is not a consonant, so the ies rule doesn't apply.
    EXPECT_EQ(OnboardingDraft::pluralised("1y"), "1ys");
    EXPECT_EQ(OnboardingDraft::capitalised("  client "), "Client");
    // The capital of ß is two letters, so the result can be longer than the input; don't assume
    // that the length stays the same.
    EXPECT_EQ(OnboardingDraft::capitalised("ßig"), "SSig");
    EXPECT_EQ(OnboardingDraft::capitalised(" \n "), "");
    // Only an ordinary capitalised word is lowered. A further capital, as in VIP or PhD, marks a
    // word whose spelling must stand.
    EXPECT_EQ(OnboardingDraft::midSentence("Company"), "company");
    EXPECT_EQ(OnboardingDraft::midSentence("VIP"), "VIP");
    EXPECT_EQ(OnboardingDraft::midSentence("PhD"), "PhD");
}

TEST(OnboardingDraftTest, SomethingElseCarriesTheTypedWords) {
    OnboardingDraft draft("en_US");
    draft.setUse(OnboardingUse::somethingElse);
    LevelNames names = draft.levelNames();
    EXPECT_EQ(names.preset, LevelNames::Preset::custom);
    // Words not typed yet are carried as empty strings, and the fallback to "Company" happens
    // where they are shown, as in the label below.
    EXPECT_EQ(names.custom.at(Level::company), (LevelNames::Words{"", ""}));
    EXPECT_EQ(draft.accessibilityLabel(Blank::companyName), "Company name, My first company is");
    // The five blanks of the client-work sentence plus a singular and a plural for each of three
    // levels: 5 + 6 = 11.
    EXPECT_EQ(draft.blanks().size(), 11U);
    EXPECT_EQ(draft.blanks(), std::vector<Blank>(OnboardingDraft::allBlanks().begin(),
                                                 OnboardingDraft::allBlanks().end()));

    draft.setCompanySingular("VIP Client");
    draft.setCompanyPlural("VIP Clients");
    draft.setTodoPlural("filings");
    EXPECT_EQ(draft.companyWord(), "VIP Client");
    names = draft.levelNames();
    // The singular is derived from "filings", and both forms are capitalised when the names are
    // read out.
    EXPECT_EQ(names.custom.at(Level::todo), (LevelNames::Words{"Filing", "Filings"}));
    draft.setCompanySingular("client");
    draft.setCompanyPlural("clients");
    EXPECT_EQ(draft.companyWord(), "client");
    // The same lower-case word appears twice: capitalised where it opens the label and as typed
    // inside the sentence.
    EXPECT_EQ(draft.accessibilityLabel(Blank::companyName), "Client name, My first client is");
}

TEST(OnboardingDraftTest, BlanksTitlesAndFinishing) {
    OnboardingDraft draft("en_US");
    EXPECT_EQ(draft.blanks(), (std::vector<Blank>{Blank::use, Blank::companyName,
                                                  Blank::projectName, Blank::rate, Blank::toDo}));
    EXPECT_EQ(draft.projectTrail(), ",");
    draft.setUse(OnboardingUse::myOwnThings);
    // Choosing this use turned billing off, and the rate blank went with it.
    EXPECT_EQ(draft.blanks(), (std::vector<Blank>{Blank::use, Blank::companyName,
                                                  Blank::projectName, Blank::toDo}));
    // Spaces alone count as no to-do, so the button still only offers to open the app. Once real
    // text is there the title promises a timer, and the text is saved trimmed.
    draft.toDo = "   ";
    EXPECT_EQ(draft.primaryTitle(), "Open Quib");
    draft.toDo = " Buy primer\n";
    EXPECT_EQ(draft.primaryTitle(), "Start tracking");
    EXPECT_EQ(draft.toDoToSave(), "Buy primer");
    // The name is judged after trimming, so a field that merely looks filled can't finish the
    // draft.
    draft.companyName = "  ";
    EXPECT_FALSE(draft.canFinish());
    draft.companyName = " Home ";
    EXPECT_TRUE(draft.canFinish());
    EXPECT_EQ(draft.trimmedCompanyName(), "Home");

    // Built afresh with the fields set in another order, and without the values that were
    // overwritten on the way, so equality rests on the present state.
    OnboardingDraft same("en_US");
    same.setUse(OnboardingUse::myOwnThings);
    same.toDo = " Buy primer\n";
    same.companyName = " Home ";
    EXPECT_EQ(same, draft);
    // The singular ends up empty again, but having been typed it no longer takes its text from the
    // plural, and that difference counts.
    same.setTodoSingular("x");
    same.setTodoSingular("");
    EXPECT_NE(same, draft);  // the edited flag is part of the draft
}

}  // namespace
}  // namespace quib
