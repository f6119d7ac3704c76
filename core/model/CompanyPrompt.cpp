/*
 * Builds the wording of the delete and currency-change questions; asking them and acting on the
 * answer is left to the caller. currencyChangeIfAsked first collects the rates and fees that would
 * be rounded, then decides whether a question is needed and hands the same list to currencyChange
 * for the text. ICU supplies the currency's name and symbol, and each lookup falls back to the
 * plain code, so a prompt can still be worded for a code ICU does not know.
 */
#include "model/CompanyPrompt.hpp"

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/ucurr.h>
#include <unicode/unistr.h>

#include <memory>

#include "model/CaseMapping.hpp"
#include "model/DurationFormat.hpp"
#include "model/IcuStrings.hpp"
#include "model/RecordHash.hpp"

namespace quib {

namespace {

// The code as ICU's fixed four-unit buffer; none when it is not three characters.
std::optional<icu::UnicodeString> icuCode(std::string_view code) {
    // The length counted below is in UTF-16 units, not UTF-8 bytes, because ICU's currency calls
    // read three UTF-16 units.
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(code.data(), static_cast<int32_t>(code.size())));
    if (text.length() != 3) return std::nullopt;
    return text;
}

}  // namespace

std::string CompanyPrompt::recorded(double seconds) {
    // 60 seconds already takes the short form; 59.9 still takes the precise one.
    return seconds >= 60 ? DurationFormat::shortText(seconds) : DurationFormat::precise(seconds);
}

CompanyPrompt CompanyPrompt::deleteCompany(std::string_view name) {
    const std::string n(name);
    return {"Delete \u201C" + n + "\u201D?",
            "This removes " + n +
                ", everything in it and all its time. Archive it instead to "
                "keep the history.",
            "Delete It and All Its Time"};
}

CompanyPrompt CompanyPrompt::deleteProject(std::string_view name, double trackedSeconds) {
    const std::string n(name);
    std::string message = "This removes " + n + ", everything in it and all its time";
    // Less than one second leaves the clause out, so the message never quotes an empty-looking
    // length.
    if (trackedSeconds >= 1) message += ", " + recorded(trackedSeconds) + " tracked";
    message += ". Archive it instead to keep the history.";
    return {"Delete \u201C" + n + "\u201D?", message, "Delete It and All Its Time"};
}

std::string CompanyPrompt::currencyName(std::string_view code, std::string_view locale) {
    auto text = icuCode(code);
    if (!text) return std::string(code);
    // A string_view need not end in a NUL, and ICU reads the locale id as a C string, hence the
    // copy.
    const std::string localeId(locale);
    UErrorCode status = U_ZERO_ERROR;
    UBool isChoice = false;
    int32_t length = 0;
    const UChar* name = ucurr_getName(text->getTerminatedBuffer(), localeId.c_str(),
                                      UCURR_LONG_NAME, &isChoice, &length, &status);
    // The default warning counts as a failure here: it is a success code to U_FAILURE, but it
    // means ICU found no name for the code in its locale data.
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || !name || length == 0) {
        return std::string(code);
    }
    // The name points into ICU's own data, so it is copied out as UTF-8 before returning.
    std::string result = utf8String(icu::UnicodeString(name, length));
    // ICU answers an unknown code with the code itself.
    return result;
}

std::string CompanyPrompt::currencySymbol(std::string_view code, std::string_view locale) {
    auto text = icuCode(code);
    if (!text) return std::string(code);
    const icu::Locale icuLocale(std::string(locale).c_str());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(
        icu::NumberFormat::createCurrencyInstance(icuLocale, status));
    if (U_FAILURE(status) || !format) return std::string(code);
    // Must come before the symbols are read: the formatter starts with the locale's own currency,
    // and setting the code is what swaps in the symbol for this one.
    format->setCurrency(text->getTerminatedBuffer(), status);
    // The symbols are reachable through DecimalFormat but not through the NumberFormat base that
    // the factory returns.
    auto* decimal = dynamic_cast<icu::DecimalFormat*>(format.get());
    if (U_FAILURE(status) || !decimal) return std::string(code);
    const icu::DecimalFormatSymbols* symbols = decimal->getDecimalFormatSymbols();
    if (!symbols) return std::string(code);
    const std::string symbol =
        utf8String(symbols->getSymbol(icu::DecimalFormatSymbols::kCurrencySymbol));
    return symbol.empty() ? std::string(code) : symbol;
}

CompanyPrompt CompanyPrompt::currencyChange(std::string_view companyName, std::string_view code,
                                            double trackedSeconds,
                                            const std::vector<CurrencyRounding>& rounding,
                                            std::string_view locale) {
    // Upper-cased once so that the lookups, the title and the button agree: "eur" shows as "EUR"
    // in each.
    const std::string upper = casemapping::upper(code);
    const std::string name = currencyName(upper, locale);
    const std::string symbol = currencySymbol(upper, locale);
    const std::string company(companyName);

    std::vector<std::string> sentences;
    // Tracked time of 0.5 seconds still leads to the question in currencyChangeIfAsked, but it is
    // worded here like a company with no time.
    if (trackedSeconds >= 1) {
        sentences.push_back(company + " has " + recorded(trackedSeconds) + " recorded.");
        sentences.push_back("Past entries will show in " + symbol + " too.");
    } else {
        sentences.push_back("Money for " + company + " will show in " + symbol + ".");
    }
    // Adds nothing when the list is empty, so the message then ends after the sentences about time
    // or money.
    if (auto roundingSentence = CurrencyRounding::sentence(rounding, symbol)) {
        sentences.push_back(*roundingSentence);
    }
    std::string message;
    for (const std::string& sentence : sentences) {
        if (!message.empty()) message += " ";
        message += sentence;
    }
    return {"Change " + company + " to " + upper + " \u2014 " + name + "?", message,
            "Change to " + upper};
}

std::optional<CompanyPrompt> CompanyPrompt::currencyChangeIfAsked(
    const Company& company, const std::vector<Project>& projects, std::string_view code,
    double trackedSeconds, std::string_view locale) {
    // Both codes pass through the upper-casing constructor, so a difference in case alone does not
    // matter. Two currencies with the same minor digits give an empty list.
    const std::vector<CurrencyRounding> rounding =
        CurrencyRounding::list(projects, Currency(company.currencyCode), Currency(code), locale);
    // With no tracked time, going from USD to EUR (two digits each) asks nothing, while going from
    // USD to JPY asks if a rate such as 12.50 would change.
    if (trackedSeconds > 0 || !rounding.empty()) {
        return currencyChange(company.name, code, trackedSeconds, rounding, locale);
    }
    return std::nullopt;
}

}  // namespace quib

// Covers the same three fields that equality compares, so equal prompts hash alike.
std::size_t std::hash<quib::CompanyPrompt>::operator()(
    const quib::CompanyPrompt& p) const noexcept {
    return quib::RecordHasher().add(p.title).add(p.message).add(p.confirmTitle).value();
}
