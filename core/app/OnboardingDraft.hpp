#pragma once
// The welcome form: a sentence with blanks ("I'm using Quib for client work…") that the
// window fills in field by field, with every placeholder, default and derived text it shows.
// Finishing it is Onboarding's business; the only check made here is the rate's.
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "model/Currency.hpp"
#include "settings/LevelNames.hpp"

namespace quib {

// The grey example texts of the empty blanks.
struct OnboardingPlaceholders {
    std::string companyName;
    std::string projectName;
    std::string rate;
    std::string toDo;

    static constexpr std::string_view todoPlural = "filings";
    static constexpr std::string_view todoSingular = "filing";
    static constexpr std::string_view projectPlural = "cases";
    static constexpr std::string_view projectSingular = "case";
    static constexpr std::string_view companySingular = "client";
    static constexpr std::string_view companyPlural = "clients";

    friend bool operator==(const OnboardingPlaceholders&, const OnboardingPlaceholders&) = default;
};

// What the user tracks, and what each use presets. Its raw value is the case name.
enum class OnboardingUse { clientWork, myChannel, myOwnThings, somethingElse };

struct OnboardingUses {
    static const std::array<OnboardingUse, 4>& all();
    static std::string_view rawValue(OnboardingUse use);
    // Exactly the four case names.
    static std::optional<OnboardingUse> fromRawValue(std::string_view raw);
    static std::string_view phrase(OnboardingUse use);
    static std::string_view menuTitle(OnboardingUse use);
    static LevelNames::Preset preset(OnboardingUse use);
    static bool billingDefault(OnboardingUse use);
    // "Company › Project › To-do · billing on".
    static std::string wordsLine(OnboardingUse use);
    static OnboardingPlaceholders placeholders(OnboardingUse use);
};

// The rate's failures; the text is the user's sentence.
class OnboardingError : public std::runtime_error {
public:
    enum class Case { rateNotANumber, rateTooLarge };
    static OnboardingError rateNotANumber() {
        return {Case::rateNotANumber, "Enter the hourly rate as a number."};
    }
    static OnboardingError rateTooLarge() {
        return {Case::rateTooLarge, "That amount is too large."};
    }
    Case kind() const { return case_; }
    friend bool operator==(const OnboardingError& a, const OnboardingError& b) {
        return a.case_ == b.case_;
    }

private:
    OnboardingError(Case kind, const char* sentence) : std::runtime_error(sentence), case_(kind) {}
    Case case_;
};

class OnboardingDraft {
public:
    // The blanks of the sentence; the raw value is the case name.
    enum class Blank {
        use,
        todoPlural,
        projectPlural,
        companySingular,
        todoSingular,
        projectSingular,
        companyPlural,
        companyName,
        projectName,
        rate,
        toDo,
    };
    static const std::array<Blank, 11>& allBlanks();
    static std::string_view rawValue(Blank blank);

    static constexpr std::string_view useLead = "I'm using Quib for";
    static constexpr std::string_view rateLead = "billed at";
    static constexpr std::string_view rateTrail = "an hour.";
    static constexpr std::string_view toDoLead = "Right now I'm working on";
    static constexpr std::string_view initialColorHex = "#7C7CF0";

    // Every field at its start; the currency is the region's.
    explicit OnboardingDraft(std::string locale);

    // The locale's currency upper-cased when it is an ISO code, else "USD".
    static std::string regionCurrency(std::string_view locale);
    static std::string regionCurrency(const std::optional<std::string>& code);

    // Plain fields.
    bool billingEnabled = true;
    std::string companyName;
    std::string colorHex{initialColorHex};
    std::string projectName;
    std::string currencyCode;
    std::string toDo;
    bool launchAtLogin = true;

    OnboardingUse use() const { return use_; }
    // A different use also sets billing to its default; the same use changes nothing.
    void setUse(OnboardingUse use);
    const std::string& rateText() const { return rateText_; }
    // Stored without any minus sign, so a rate can never be typed negative.
    void setRateText(std::string_view text);
    const std::string& regionCurrencyCode() const { return regionCurrencyCode_; }
    const std::string& locale() const { return locale_; }

    // The level words. The to-do and project plurals carry their singular along, the company
    // singular its plural, until the partner word is typed; every word is cut to 24
    // user-perceived characters.
    const std::string& todoPlural() const { return todoPluralText_; }
    const std::string& todoSingular() const { return todoSingularText_; }
    const std::string& projectPlural() const { return projectPluralText_; }
    const std::string& projectSingular() const { return projectSingularText_; }
    const std::string& companySingular() const { return companySingularText_; }
    const std::string& companyPlural() const { return companyPluralText_; }
    void setTodoPlural(std::string_view text);
    void setTodoSingular(std::string_view text);
    void setProjectPlural(std::string_view text);
    void setProjectSingular(std::string_view text);
    void setCompanySingular(std::string_view text);
    void setCompanyPlural(std::string_view text);

    // Derived values.
    std::string trimmedCompanyName() const;
    std::string projectNameToSave() const;  // "General" when blank
    std::optional<std::string> toDoToSave() const;
    bool canFinish() const { return !trimmedCompanyName().empty(); }
    std::string primaryTitle() const;  // "Start tracking" or "Open Quib"
    LevelNames levelNames() const;
    std::string companyWord() const;
    std::string projectWord() const;
    std::string companyLead() const { return "My first " + companyWord() + " is"; }
    std::string projectLead() const { return "the " + projectWord() + " is"; }
    std::string projectTrail() const { return billingEnabled ? "," : "."; }
    std::vector<Blank> blanks() const;
    Currency currency() const { return Currency(currencyCode); }
    std::string currencySymbol() const;
    std::string currencyNote() const;
    std::string presetNote() const;
    // The rate in minor units of the currency; 0 with billing off. Throws OnboardingError.
    std::int64_t rateMinor() const;
    std::string accessibilityLabel(Blank blank) const;

    static std::string singularised(std::string_view word);
    static std::string pluralised(std::string_view word);
    static std::string capitalised(std::string_view word);
    static std::string midSentence(std::string_view word);

    friend bool operator==(const OnboardingDraft&, const OnboardingDraft&) = default;

private:
    // The level word as the labels show it: the preset's, the custom singular, or the
    // freelancer's when there is none.
    std::string levelWord(LevelNames::Level level) const;

    OnboardingUse use_ = OnboardingUse::clientWork;
    std::string rateText_;
    std::string regionCurrencyCode_;
    std::string locale_;
    std::string todoPluralText_;
    std::string todoSingularText_;
    bool todoSingularEdited_ = false;
    std::string projectPluralText_;
    std::string projectSingularText_;
    bool projectSingularEdited_ = false;
    std::string companySingularText_;
    std::string companyPluralText_;
    bool companyPluralEdited_ = false;
};

}  // namespace quib
