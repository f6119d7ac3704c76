/*
 * Declares, reads and applies the options that set a project's billing terms and colour. Reading
 * settles the billing type and cap reset at once but keeps rate, amount and hours as typed text,
 * since the currency arrives only with the applying step. That step changes the type first, holds
 * each other option against the resulting type, converts figures to whole minor units or seconds,
 * and then validates the project as a whole. The figure parsers share one fixed locale, refuse
 * negative and too large values, and quote the input with its control characters made visible.
 */
#include "cli/input/ProjectFieldOptions.hpp"

#include <utility>

#include <fmt/format.h>
#include <unicode/utf8.h>

#include "cli/frame/CLIError.hpp"
#include "cli/frame/OptionGroups.hpp"
#include "cli/input/CompanyFieldOptions.hpp"
#include "model/AmountInput.hpp"
#include "model/CaseMapping.hpp"
#include "model/Currency.hpp"
#include "model/Decimal.hpp"
#include "model/MoneyLimits.hpp"
#include "model/PlainDecimal.hpp"
#include "model/ProjectDraftValidation.hpp"

namespace quib::cli {

namespace {

// Typed amounts are read the same way on every machine: "." separates the decimals.
constexpr std::string_view amountLocale = "en_US";

// Money and hours share the reading of the number; the sentences differ.
Decimal parsedNumber(std::string_view typed, std::string_view trimmed,
                     const std::string& notANumberTail) {
    // The trimmed text is parsed, but the refusal quotes the text as typed, so the user sees their
    // own input.
    auto number = AmountInput::parse(trimmed, amountLocale);
    if (!number) throw CLIError::usage(quotedInput(typed) + notANumberTail);
    return *number;
}

// Ties a validated field to its option, so that apply can name the option to correct.
std::string_view optionOf(ProjectField field) {
    switch (field) {
        case ProjectField::rate:
            return "--rate";
        case ProjectField::amount:
            return "--amount";
        case ProjectField::prepaidHours:
            return "--prepaid-hours";
    }
    return "";
}

// The stems have no closing full stop because apply adds the option and then the stop: "The cap
// must be more than zero (--amount)."
std::string_view fixedStem(ProjectField field) {
    switch (field) {
        case ProjectField::rate:
            return "The hourly rate must be more than zero";
        case ProjectField::amount:
            return "The cap must be more than zero";
        case ProjectField::prepaidHours:
            return "The prepaid hours must be more than zero";
    }
    return "";
}

}  // namespace

// These words are both what --billing lists and what billingTypeForWord compares with, so changing
// one changes what users may type.
std::string_view billingTypeWord(BillingType type) {
    switch (type) {
        case BillingType::hourly:
            return "hourly";
        case BillingType::cappedHourly:
            return "capped-hourly";
        case BillingType::monthlyRetainer:
            return "monthly-retainer";
        case BillingType::fixedFee:
            return "fixed-fee";
        case BillingType::prepaidHours:
            return "prepaid-hours";
        case BillingType::nonBillable:
            return "non-billable";
    }
    return "hourly";
}

// Option words are tried for every type before the raw names, so a word wins if the two ever
// clash. The first pass lowers only the typed text, so billingTypeWord has to return lower case.
std::optional<BillingType> billingTypeForWord(std::string_view typed) {
    const std::string lowered = casemapping::lower(typed);
    for (BillingType type : allBillingTypes) {
        if (billingTypeWord(type) == lowered) return type;
    }
    for (BillingType type : allBillingTypes) {
        if (casemapping::lower(rawName(type)) == lowered) return type;
    }
    return std::nullopt;
}

// The first string given to each option is the key that read passes to command.value, such as
// capResets for --cap-resets, so the two must change together.
std::vector<ArgumentSpec> ProjectFieldOptions::arguments() {
    auto billingOption = option("billing", {"billing"}, {}, "How the project is billed.");
    for (BillingType type : allBillingTypes) {
        billingOption.allValues.emplace_back(billingTypeWord(type));
    }
    billingOption.caseInsensitive = true;
    // Asks the same function as read, so both agree on what is a billing type. That includes the
    // raw names, which allValues does not list.
    billingOption.accepts = [](std::string_view typed) {
        return billingTypeForWord(typed).has_value();
    };

    auto capResetsOption =
        option("capResets", {"cap-resets"}, {}, "When a capped-hourly project's cap starts over.");
    capResetsOption.valueName = "cap-resets";
    for (CapReset reset : allCapResets) capResetsOption.allValues.emplace_back(rawName(reset));
    capResetsOption.caseInsensitive = true;

    auto prepaidOption = option("prepaidHours", {"prepaid-hours"}, {},
                                "Hours paid for in advance, like 40 or 7.5, for prepaid-hours.");
    prepaidOption.valueName = "prepaid-hours";

    std::vector<ArgumentSpec> arguments;
    arguments.push_back(std::move(billingOption));
    arguments.push_back(option("rate", {"rate"}, {},
                               "Hourly rate in the company's currency, for hourly, capped-hourly "
                               "and prepaid-hours."));
    arguments.push_back(
        option("amount", {"amount"}, {},
               "The cap, the monthly retainer or the fixed fee, in the company's currency."));
    arguments.push_back(std::move(capResetsOption));
    arguments.push_back(std::move(prepaidOption));
    arguments.push_back(
        option("color", {"color", "colour"}, {}, "The project's own colour, #RRGGBB."));
    return arguments;
}

// An option that was not given stays empty, and apply then leaves its field alone. Rate, amount
// and hours are not checked here, so a malformed figure is refused only in apply.
ProjectFieldOptions ProjectFieldOptions::read(const ParsedCommand& command) {
    ProjectFieldOptions options;
    if (auto typed = command.value("billing")) {
        options.billing = billingTypeForWord(*typed);
        if (!options.billing) {
            throw CLIError::usage(quotedInput(*typed) + " is not a value for --billing.");
        }
    }
    options.rate = command.value("rate");
    options.amount = command.value("amount");
    if (auto typed = command.value("capResets")) {
        options.capResets = capResetNamed(casemapping::lower(*typed));
        if (!options.capResets) {
            throw CLIError::usage(quotedInput(*typed) + " is not a value for --cap-resets.");
        }
    }
    options.prepaidHours = command.value("prepaidHours");
    options.color = command.value("color");
    return options;
}

std::optional<std::string> ProjectFieldOptions::parsedColor() const {
    return parsedColorOption(color);
}

// Works on its own project and returns it only once valid, so a refusal hands back nothing half
// changed. The type is set first because the later checks ask the resulting type: --billing
// fixed-fee with --rate is refused even if the project was hourly before.
Project ProjectFieldOptions::apply(Project to, const std::optional<Project>& saved,
                                   const std::string& currency) const {
    Project project = std::move(to);
    // Through the project's own rule: a new type brings its cap reset, which a later
    // --cap-resets may then set.
    if (billing) project.assignBillingType(*billing);
    if (rate) {
        if (!usesHourlyRate(project.billingType)) {
            throw CLIError::usage(
                "--rate applies to hourly, capped hourly and prepaid hours only.");
        }
        project.rateMinor = parseAmount(*rate, currency, "--rate", MoneyLimits::maxRateMinor);
    }
    if (amount) {
        if (!usesAmount(project.billingType)) {
            throw CLIError::usage(
                "--amount applies to capped hourly, monthly retainer and fixed fee only.");
        }
        project.amountMinor =
            parseAmount(*amount, currency, "--amount", MoneyLimits::maxAmountMinor);
    }
    if (capResets) {
        if (project.billingType != BillingType::cappedHourly) {
            throw CLIError::usage("--cap-resets applies to capped hourly only.");
        }
        project.setCapResets(*capResets);
    }
    if (prepaidHours) {
        if (project.billingType != BillingType::prepaidHours) {
            throw CLIError::usage("--prepaid-hours applies to prepaid hours only.");
        }
        project.prepaidSeconds = parsePrepaidHours(*prepaidHours);
    }

    // A typed figure is checked whatever the saved project held; otherwise only terms that
    // differ from the saved ones are, so an old out-of-range value does not block an edit.
    const bool typedFigure = rate || amount || prepaidHours;
    const ProjectDraftValidation validation(project,
                                            typedFigure ? std::optional<Project>() : saved);
    if (validation.isValid()) return project;

    // Each field's refusal goes into one message, joined by spaces, so several problems are
    // reported at once.
    std::string refusal;
    for (ProjectField field : ProjectFields::allCases()) {
        const auto message = validation.message(field);
        if (!message) continue;
        const bool typed = (field == ProjectField::rate && rate) ||
                           (field == ProjectField::amount && amount) ||
                           (field == ProjectField::prepaidHours && prepaidHours);
        std::string stem;
        if (typed) {
            // A typed figure that gets this far is neither negative nor over its limit, since the
            // parsers refuse both. Zero is what remains to be worded.
            stem = fixedStem(field);
        } else {
            stem = *message;
            // Takes off the message's final full stop so that the option's name fits before it.
            // This relies on the message ending in a mark of one byte.
            if (!stem.empty()) stem.pop_back();
        }
        if (!refusal.empty()) refusal += ' ';
        refusal += stem + " (" + std::string(optionOf(field)) + ").";
    }
    throw CLIError::usage(refusal);
}

std::int64_t parseAmount(std::string_view typed, std::string_view currency,
                         std::string_view option, std::int64_t most) {
    const std::string_view trimmed = casemapping::trimSpacesAndTabs(typed);
    if (trimmed.empty()) {
        throw CLIError::usage(
            fmt::format("{} is empty; give an amount in {}, like 95 or 95.50.", option, currency));
    }
    const Decimal amount =
        parsedNumber(typed, trimmed,
                     fmt::format(" is not a number; {} takes an amount in {}, like 95 or 95.50.",
                                 option, currency));
    if (amount.isNegative()) throw CLIError::usage(fmt::format("{} can't be negative.", option));

    const Currency money(currency);
    const auto minor = money.toMinorExact(amount);
    // A conversion without a result counts as too large, and this test has to come before minor is
    // dereferenced below.
    if (!minor || *minor > most) {
        throw CLIError::usage(fmt::format(
            "{} is too large for {}: the most it takes is {} {}, which keeps every total a "
            "report makes exact.",
            quotedInput(typed), option, plainDecimal(most, money), money.code()));
    }

    const int digits = money.minorUnitDigits();
    const int places = decimalPlaces(trimmed);
    // With two minor digits, 95.505 has three places and is refused, while 95.500 counts as one
    // place and passes. Converting back to major units also catches an amount that the conversion
    // altered, so a typed fraction is not silently rounded away.
    if (places > digits || money.toMajor(*minor) != amount) {
        throw CLIError::usage(fmt::format(
            "{} has too many decimal places for {}: it has {}, and {} has {}.", quotedInput(typed),
            option, places, currency, digits == 0 ? std::string("none") : std::to_string(digits)));
    }
    return *minor;
}

// Returns whole seconds, so 7.5 gives 27000. Unlike an amount, hours may be rounded: 0.3333 is
// 1199.88 seconds and becomes 1200.
std::int64_t parsePrepaidHours(std::string_view typed) {
    const std::string_view trimmed = casemapping::trimSpacesAndTabs(typed);
    if (trimmed.empty()) {
        throw CLIError::usage("--prepaid-hours is empty; give hours, like 40 or 7.5.");
    }
    const Decimal hours = parsedNumber(
        typed, trimmed, " is not a number; --prepaid-hours takes hours, like 40 or 7.5.");
    if (hours.isNegative()) throw CLIError::usage("--prepaid-hours can't be negative.");

    // Exact: the decimal is scaled, never passed through floating point.
    const auto seconds = hours.multipliedBy(3600).toInt64(Decimal::Rounding::halfAwayFromZero);
    if (!seconds || *seconds > MoneyLimits::maxPrepaidSeconds) {
        throw CLIError::usage(quotedInput(typed) + " is too large for --prepaid-hours: the most "
                              "it takes is " + std::to_string(MoneyLimits::maxPrepaidHours) +
                              ", more hours than all the days Quib can report hold.");
    }
    // 0.0001 hours is 0.36 seconds, which rounds to 0 and is refused here rather than stored as
    // nothing. A typed 0 passes, for apply to judge.
    if (!hours.isZero() && *seconds < 1) {
        throw CLIError::usage(quotedInput(typed) +
                              " is too small for --prepaid-hours: it rounds to no whole second. "
                              "The smallest is about 0.000139 (half a second, 0.5/3600, which "
                              "rounds up to one).");
    }
    return *seconds;
}

// Trailing zeros are dropped before counting, so 95.50 gives 1, and 95.00 gives 0 just as 95 does.
// The text must come trimmed, because a blank at its end would shield the zeros and be counted
// itself.
int decimalPlaces(std::string_view text) {
    const auto dot = text.rfind('.');
    if (dot == std::string_view::npos) return 0;
    std::string_view after = text.substr(dot + 1);
    while (!after.empty() && after.back() == '0') after.remove_suffix(1);
    // Characters, not bytes: a scalar's continuation bytes do not count.
    int count = 0;
    for (char c : after) {
        if ((static_cast<unsigned char>(c) & 0xC0U) != 0x80U) ++count;
    }
    return count;
}

// Puts typed text in double quotes for a message and keeps it on one line: tabs and line ends
// become two-character escapes, and readable characters keep their own bytes.
std::string quotedInput(std::string_view text) {
    std::string out = "\"";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c = 0;
        // Moves i past one character and makes c negative for ill-formed bytes. The start kept
        // above marks where the character began, so its bytes can be copied unchanged.
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            // Bytes that are no UTF-8 are shown as the replacement character.
            out += "\xEF\xBF\xBD";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            out += fmt::format("\\u{{{:X}}}", static_cast<std::uint32_t>(c));
        } else {
            out.append(
                text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        }
    }
    out += '"';
    return out;
}

}  // namespace quib::cli
