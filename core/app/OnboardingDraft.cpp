/*
 * Holds the answers of the welcome form and derives from them the words, labels, currency and rate
 * that the form shows or saves. A fixed table gives each use its preset, billing default and
 * example texts, and choosing a use copies only the billing default into the draft. Setters cap
 * the level words and fill in the partner form until the user types that one; the readers then
 * trim, capitalise or lower-case on demand, so stored text stays as it was capped. ICU strings are
 * used wherever a word is cut, so that no character is split in the middle of its UTF-8 bytes.
 */
#include "app/OnboardingDraft.hpp"

#include <unicode/uchar.h>
#include <unicode/ucurr.h>
#include <unicode/unistr.h>

#include "model/AmountInput.hpp"
#include "model/MoneyLimits.hpp"

namespace quib {

namespace {

using Level = LevelNames::Level;

icu::UnicodeString draftUnicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string draftUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string draftTrimmed(std::string_view text) {
    return leveltext::trimmedWhitespace(text);
}

// One use with all that depends on it, so a new use needs a single new row instead of a branch in
// each getter.
struct UseRow {
    OnboardingUse use;
    std::string_view raw;
    std::string_view phrase;
    std::string_view menuTitle;
    LevelNames::Preset preset;
    bool billing;
    OnboardingPlaceholders placeholders;
};

// The rows must stand in the order of the `OnboardingUse` enumerators, because `useRow` takes the
// enum value as the index. Swapping two rows would silently give one use the preset and billing of
// the other.
const std::array<UseRow, 4>& useRows() {
    using Preset = LevelNames::Preset;
    static const std::array<UseRow, 4> rows{{
        {OnboardingUse::clientWork,
         "clientWork",
         "client work",
         "client work",
         Preset::freelancer,
         true,
         {"Acme Studio", "Website redesign", "85", "Draft the homepage copy"}},
        {OnboardingUse::myChannel,
         "myChannel",
         "my channel",
         "my channel",
         Preset::creator,
         false,
         {"Studio Notes", "Episode 12", "0", "Edit the intro"}},
        {OnboardingUse::myOwnThings,
         "myOwnThings",
         "my own things",
         "my own things",
         Preset::personal,
         false,
         {"Home", "Kitchen repair", "0", "Buy primer"}},
        {OnboardingUse::somethingElse,
         "somethingElse",
         "something else",
         "something else…",
         Preset::custom,
         true,
         {"Hale & Partners", "Estate review", "140", "Review the will"}},
    }};
    return rows;
}

const UseRow& useRow(OnboardingUse use) {
    return useRows()[static_cast<std::size_t>(use)];
}

}  // namespace

const std::array<OnboardingUse, 4>& OnboardingUses::all() {
    static const std::array<OnboardingUse, 4> uses{
        OnboardingUse::clientWork, OnboardingUse::myChannel, OnboardingUse::myOwnThings,
        OnboardingUse::somethingElse};
    return uses;
}

std::string_view OnboardingUses::rawValue(OnboardingUse use) {
    return useRow(use).raw;
}

// The comparison is exact, so "clientwork" or a padded text finds no row and gives none.
std::optional<OnboardingUse> OnboardingUses::fromRawValue(std::string_view raw) {
    for (const UseRow& row : useRows())
        if (row.raw == raw) return row.use;
    return std::nullopt;
}

std::string_view OnboardingUses::phrase(OnboardingUse use) {
    return useRow(use).phrase;
}
std::string_view OnboardingUses::menuTitle(OnboardingUse use) {
    return useRow(use).menuTitle;
}
LevelNames::Preset OnboardingUses::preset(OnboardingUse use) {
    return useRow(use).preset;
}
bool OnboardingUses::billingDefault(OnboardingUse use) {
    return useRow(use).billing;
}
OnboardingPlaceholders OnboardingUses::placeholders(OnboardingUse use) {
    return useRow(use).placeholders;
}

// The last use has no preset words to summarise, so a fixed phrase stands in and gives "Your own
// three words · billing on".
std::string OnboardingUses::wordsLine(OnboardingUse use) {
    std::string words;
    if (use == OnboardingUse::somethingElse) {
        words = "Your own three words";
    } else {
        LevelNames names;
        names.preset = preset(use);
        words = names.summary();
    }
    return words + " · billing " + (billingDefault(use) ? "on" : "off");
}

const std::array<OnboardingDraft::Blank, 11>& OnboardingDraft::allBlanks() {
    static const std::array<Blank, 11> blanks{Blank::use,           Blank::todoPlural,
                                              Blank::projectPlural, Blank::companySingular,
                                              Blank::todoSingular,  Blank::projectSingular,
                                              Blank::companyPlural, Blank::companyName,
                                              Blank::projectName,   Blank::rate,
                                              Blank::toDo};
    return blanks;
}

// Indexed by the enum value: the names must keep the order in which `Blank` is declared.
std::string_view OnboardingDraft::rawValue(Blank blank) {
    static constexpr std::array<std::string_view, 11> names{"use",           "todoPlural",
                                                            "projectPlural", "companySingular",
                                                            "todoSingular",  "projectSingular",
                                                            "companyPlural", "companyName",
                                                            "projectName",   "rate",
                                                            "toDo"};
    return names[static_cast<std::size_t>(blank)];
}

// Members are initialised in their declared order, so the currency is worked out from `locale`
// before the last initialiser moves it away. The explicit view picks the overload that takes a
// locale; a plain string would fit both overloads equally and not compile.
OnboardingDraft::OnboardingDraft(std::string locale)
    : currencyCode(regionCurrency(std::string_view(locale))),
      regionCurrencyCode_(currencyCode),
      locale_(std::move(locale)) {}

std::string OnboardingDraft::regionCurrency(std::string_view locale) {
    // Room for a three-letter code and its terminating zero.
    UChar buffer[4] = {};
    UErrorCode status = U_ZERO_ERROR;
    const std::string name(locale);
    const int32_t length = ucurr_forLocale(name.c_str(), buffer, 4, &status);
    if (U_FAILURE(status) || length != 3) return "USD";
    const std::string code = draftUtf8(icu::UnicodeString(buffer, length));
    // "XXX" is the code of no currency at all: a region without one.
    if (code == "XXX") return "USD";
    // Wrapped in an optional to reach the overload that checks a code, instead of treating the
    // code as a locale.
    return regionCurrency(std::optional<std::string>(code));
}

std::string OnboardingDraft::regionCurrency(const std::optional<std::string>& code) {
    if (!code) return "USD";
    const Currency currency(*code);
    return currency.isValidISOCode() ? currency.code() : "USD";
}

// Choosing the same use again returns early, so a billing switch set by hand survives it. Going
// from client work to my channel and back does reset it: off, then on.
void OnboardingDraft::setUse(OnboardingUse use) {
    if (use == use_) return;
    use_ = use;
    billingEnabled = OnboardingUses::billingDefault(use);
}

void OnboardingDraft::setRateText(std::string_view text) {
    rateText_ = AmountInput::refusingMinus(text);
}

// The singular is derived from the capped plural, so typing "filings" also gives "filing". Once
// the singular has been typed by hand, later changes to the plural leave it alone.
void OnboardingDraft::setTodoPlural(std::string_view text) {
    todoPluralText_ = LevelNames::capped(text);
    if (!todoSingularEdited_) todoSingularText_ = LevelNames::capped(singularised(todoPluralText_));
}

void OnboardingDraft::setProjectPlural(std::string_view text) {
    projectPluralText_ = LevelNames::capped(text);
    if (!projectSingularEdited_) {
        projectSingularText_ = LevelNames::capped(singularised(projectPluralText_));
    }
}

// Here the singular leads and the plural follows, the reverse of the other two levels. The derived
// word is capped again because a plural can be longer than its singular: a word of 24 characters
// gains an "s" and is cut back to 24.
void OnboardingDraft::setCompanySingular(std::string_view text) {
    companySingularText_ = LevelNames::capped(text);
    if (!companyPluralEdited_) {
        companyPluralText_ = LevelNames::capped(pluralised(companySingularText_));
    }
}

// The flag is set even for an empty text, so clearing this field also stops it from following the
// plural.
void OnboardingDraft::setTodoSingular(std::string_view text) {
    todoSingularText_ = LevelNames::capped(text);
    todoSingularEdited_ = true;
}

void OnboardingDraft::setProjectSingular(std::string_view text) {
    projectSingularText_ = LevelNames::capped(text);
    projectSingularEdited_ = true;
}

void OnboardingDraft::setCompanyPlural(std::string_view text) {
    companyPluralText_ = LevelNames::capped(text);
    companyPluralEdited_ = true;
}

std::string OnboardingDraft::trimmedCompanyName() const {
    return draftTrimmed(companyName);
}

std::string OnboardingDraft::projectNameToSave() const {
    std::string name = draftTrimmed(projectName);
    return name.empty() ? "General" : name;
}

// A title of nothing but whitespace counts as no to-do, which also decides the wording in
// `primaryTitle`.
std::optional<std::string> OnboardingDraft::toDoToSave() const {
    std::string title = draftTrimmed(toDo);
    if (title.empty()) return std::nullopt;
    return title;
}

std::string OnboardingDraft::primaryTitle() const {
    return toDoToSave() ? "Start tracking" : "Open Quib";
}

// Custom words are filled in only for the last use; the others return with the preset alone, so
// words typed earlier stay in the draft without reaching the result.
LevelNames OnboardingDraft::levelNames() const {
    LevelNames names;
    names.preset = OnboardingUses::preset(use_);
    if (use_ != OnboardingUse::somethingElse) return names;
    names.custom[Level::company] = {capitalised(companySingularText_),
                                    capitalised(companyPluralText_)};
    names.custom[Level::project] = {capitalised(projectSingularText_),
                                    capitalised(projectPluralText_)};
    names.custom[Level::todo] = {capitalised(todoSingularText_), capitalised(todoPluralText_)};
    return names;
}

std::string OnboardingDraft::levelWord(Level level) const {
    return levelNames().words(level).singular;
}

std::string OnboardingDraft::companyWord() const {
    return midSentence(levelWord(Level::company));
}
std::string OnboardingDraft::projectWord() const {
    return midSentence(levelWord(Level::project));
}

// Lists the blanks now in the sentence, in reading order. The six word blanks appear only for the
// last use and the rate only with billing on, so the list must be asked for again after either
// changes.
std::vector<OnboardingDraft::Blank> OnboardingDraft::blanks() const {
    std::vector<Blank> list{Blank::use};
    if (use_ == OnboardingUse::somethingElse) {
        list.insert(list.end(),
                    {Blank::todoPlural, Blank::projectPlural, Blank::companySingular,
                     Blank::todoSingular, Blank::projectSingular, Blank::companyPlural});
    }
    list.push_back(Blank::companyName);
    list.push_back(Blank::projectName);
    if (billingEnabled) list.push_back(Blank::rate);
    list.push_back(Blank::toDo);
    return list;
}

std::string OnboardingDraft::currencySymbol() const {
    const icu::UnicodeString code = draftUnicode(currency().code());
    if (code.length() != 3) return currencyCode;
    // ICU takes the code without a length, so the fourth unit has to be zero. Any failure below
    // falls back to showing the code itself.
    UChar iso[4] = {code[0], code[1], code[2], 0};
    UErrorCode status = U_ZERO_ERROR;
    UBool isChoice = false;
    int32_t length = 0;
    const UChar* symbol =
        ucurr_getName(iso, locale_.c_str(), UCURR_SYMBOL_NAME, &isChoice, &length, &status);
    if (U_FAILURE(status) || !symbol || length == 0) return currencyCode;
    return draftUtf8(icu::UnicodeString(symbol, length));
}

std::string OnboardingDraft::currencyNote() const {
    return currencyCode == regionCurrencyCode_ ? currencyCode + ", from your Mac's region"
                                               : currencyCode;
}

std::string OnboardingDraft::presetNote() const {
    const std::string lead = use_ == OnboardingUse::somethingElse
                                 ? std::string("Your own words.")
                                 : "Preset by “" + std::string(OnboardingUses::phrase(use_)) + "”.";
    return lead +
           " Nothing is locked in: switch uses, rename the levels or change billing any "
           "time in Settings.";
}

std::int64_t OnboardingDraft::rateMinor() const {
    // Returning before the text is parsed means that a bad rate left in the field cannot block
    // finishing once billing is off.
    if (!billingEnabled) return 0;
    const std::optional<Decimal> amount = AmountInput::parse(rateText_, locale_);
    if (!amount) throw OnboardingError::rateNotANumber();
    const std::optional<std::int64_t> minor = currency().toMinorExact(*amount);
    // An amount with no exact minor value and one above the limit give the same error; the null
    // test comes first because the second test reads the value.
    if (!minor || *minor > MoneyLimits::maxRateMinor) throw OnboardingError::rateTooLarge();
    return *minor;
}

std::string OnboardingDraft::accessibilityLabel(Blank blank) const {
    switch (blank) {
        case Blank::use:
            return "Use, I'm using Quib for";
        case Blank::todoPlural:
            return "Level 3 plural, I track";
        case Blank::projectPlural:
            return "Level 2 plural, in";
        case Blank::companySingular:
            return "Level 1 singular, for each";
        case Blank::todoSingular:
            return "Level 3 singular, One";
        case Blank::projectSingular:
            return "Level 2 singular, one";
        case Blank::companyPlural:
            return "Level 1 plural, several";
        case Blank::companyName:
            return levelWord(Level::company) + " name, " + companyLead();
        case Blank::projectName:
            return levelWord(Level::project) + " name, " + projectLead();
        case Blank::rate:
            return "Hourly rate, billed at";
        case Blank::toDo:
            // The to-do leaves the switch and uses the return below it, so the function ends in a
            // return whatever the value.
            break;
    }
    return levelWord(Level::todo) + ", " + std::string(toDoLead);
}

// Drops one final "s" but leaves "ss" alone: "cases" gives "case" and "glass" stays. Lower-casing
// serves only the test, so "CASES" gives "CASE".
std::string OnboardingDraft::singularised(std::string_view word) {
    const std::string lower = leveltext::lowercased(word);
    if (!lower.ends_with("s") || lower.ends_with("ss")) return std::string(word);
    icu::UnicodeString text = draftUnicode(word);
    return draftUtf8(text.tempSubString(0, text.moveIndex32(text.length(), -1)));
}

// A final "y" after a consonant becomes "ies", so "company" gives "companies", while "day" gives
// "days". A lone "y" has no letter before it and gives "ys", and an empty word stays empty instead
// of becoming "s".
std::string OnboardingDraft::pluralised(std::string_view word) {
    if (word.empty()) return {};
    icu::UnicodeString text = draftUnicode(word);
    const int32_t lastAt = text.moveIndex32(text.length(), -1);
    const UChar32 last = text.char32At(lastAt);
    if ((last == U'y' || last == U'Y') && lastAt > 0) {
        const UChar32 before = text.char32At(text.moveIndex32(lastAt, -1));
        // The ASCII test must come before the cast, which keeps only the low byte: "š" is U+0161,
        // would shrink to 0x61 and pass for the vowel "a".
        const bool vowel =
            before < 0x80 && std::string_view("aeiouAEIOU").find(static_cast<char>(before)) !=
                                 std::string_view::npos;
        // A digit or sign before the "y" is not a consonant, so "3y" falls through to the plain
        // "s".
        if (u_isalpha(before) && !vowel) {
            return draftUtf8(text.tempSubString(0, lastAt)) + (last == U'Y' ? "IES" : "ies");
        }
    }
    return std::string(word) + "s";
}

// Only the first character changes, so "estate case" gives "Estate case" and capitals further on
// are kept.
std::string OnboardingDraft::capitalised(std::string_view word) {
    const std::string trimmed = draftTrimmed(word);
    if (trimmed.empty()) return trimmed;
    icu::UnicodeString text = draftUnicode(trimmed);
    const int32_t second = text.moveIndex32(0, 1);
    icu::UnicodeString first = text.tempSubString(0, second);
    // The root locale keeps the result the same on every Mac; under Turkish rules "i" would become
    // a dotted capital. Upper-casing can lengthen the text, as "ß" becomes "SS", so it works on a
    // copy and `second` still fits `text`.
    first.toUpper(icu::Locale::getRoot());
    return draftUtf8(first) + draftUtf8(text.tempSubString(second));
}

// Counts capitals to tell an ordinary word from an abbreviation: "Client" has one and becomes
// "client", while "VIP" has three and is kept as typed.
std::string OnboardingDraft::midSentence(std::string_view word) {
    const icu::UnicodeString text = draftUnicode(word);
    int upper = 0;
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1))
        if (u_isupper(text.char32At(i))) ++upper;
    return upper < 2 ? leveltext::lowercased(word) : std::string(word);
}

}  // namespace quib
