/*
 * Gives each preset its words: a raw string that can be read back, a title, a symbol name, a
 * document heading and a sentence of description. All but the description are fixed at compile
 * time; that one is built from the user's level names and the billing setting. A new enum value
 * needs a place in the lists and in each switch.
 */
#pragma once
// Named sets of export settings. `custom` is never picked: it is what the options show
// once their settings no longer match a preset.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "settings/LevelNames.hpp"

namespace quib {

enum class ExportPreset { whereMyTimeGoes, clientReport, personalFocus, custom };

struct ExportPresets {
    // Holds custom as well, because fromRawValue searches this list and must be able to read
    // custom back.
    static constexpr std::array<ExportPreset, 4> allCases{
        ExportPreset::whereMyTimeGoes, ExportPreset::clientReport, ExportPreset::personalFocus,
        ExportPreset::custom};
    // Leaves custom out; visiblePresets adds it when it is current. The sizes are written by hand:
    // a size larger than the list would fill the gap with the zero value, a second
    // whereMyTimeGoes.
    static constexpr std::array<ExportPreset, 3> choices{
        ExportPreset::whereMyTimeGoes, ExportPreset::clientReport, ExportPreset::personalFocus};

    // fromRawValue compares against these strings, so text written with an old spelling stops
    // being readable once a string changes.
    static constexpr std::string_view rawValue(ExportPreset p) {
        switch (p) {
            case ExportPreset::whereMyTimeGoes: return "whereMyTimeGoes";
            case ExportPreset::clientReport: return "clientReport";
            case ExportPreset::personalFocus: return "personalFocus";
            case ExportPreset::custom: return "custom";
        }
        // Reached only by a value outside the enum, such as one made by a cast.
        return "custom";
    }
    // The match is exact: "ClientReport" or an empty string gives no preset, and the caller
    // decides what to use instead.
    static constexpr std::optional<ExportPreset> fromRawValue(std::string_view raw) {
        for (ExportPreset p : allCases) {
            if (rawValue(p) == raw) return p;
        }
        return std::nullopt;
    }
    static constexpr std::string_view title(ExportPreset p) {
        switch (p) {
            case ExportPreset::whereMyTimeGoes: return "Where my time goes";
            case ExportPreset::clientReport: return "Client report";
            case ExportPreset::personalFocus: return "Personal focus";
            case ExportPreset::custom: return "Custom";
        }
        return "Custom";
    }
    static constexpr std::string_view symbolName(ExportPreset p) {
        switch (p) {
            case ExportPreset::whereMyTimeGoes: return "chart.pie";
            case ExportPreset::clientReport: return "briefcase";
            case ExportPreset::personalFocus: return "scope";
            case ExportPreset::custom: return "slider.horizontal.3";
        }
        return "slider.horizontal.3";
    }
    // Heads the document and, for formats other than CSV, starts the suggested file name. Custom
    // shares "Time Report" with two of the presets.
    static constexpr std::string_view documentTitle(ExportPreset p) {
        return p == ExportPreset::whereMyTimeGoes ? "Where my time went" : "Time Report";
    }
    // Custom has no description, since its settings follow no fixed set. Only the client report
    // looks at billing: with it off, the text ends after the sentence about colours.
    static std::optional<std::string> description(ExportPreset p, const LevelNames& names,
                                                  bool billingEnabled) {
        switch (p) {
            case ExportPreset::whereMyTimeGoes:
                return "Every " + names.singular(LevelNames::Level::company) + ", coloured by " +
                       names.singular(LevelNames::Level::company) + ". No money.";
            case ExportPreset::clientReport: {
                std::string text = "One " + names.singular(LevelNames::Level::company) + ". Each " +
                                   names.singular(LevelNames::Level::project) +
                                   " gets its own colour.";
                if (billingEnabled) text += " Billed time and money.";
                return text;
            }
            case ExportPreset::personalFocus:
                return names.plural(LevelNames::Level::project) + " down to " +
                       names.plural(LevelNames::Level::todo) + ". No money.";
            case ExportPreset::custom: return std::nullopt;
        }
        return std::nullopt;
    }
};

}  // namespace quib
