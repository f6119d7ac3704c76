/*
 * Colours a company's projects in two passes: the first gathers the company colour and the colours
 * projects own, the second fills the gaps from the candidate list and then from shades of the
 * company colour. Each candidate or shade picked joins the taken list, so later candidates are
 * checked against it too.
 */
#include "reports/ReportProjectColors.hpp"

#include <cstddef>

#include "model/CaseMapping.hpp"
#include "model/ColorHex.hpp"

namespace quib {

const std::array<std::string_view, 9> ReportProjectColors::candidates{
    "#7C7CF0", "#3DBFB0", "#E0A95A", "#D98AA6", "#7DBF8E",
    "#3B82F6", "#F97316", "#FFD60A", "#22C55E",
};

namespace {

// Trimmed and upper-cased, so "#3b82f6 " and "#3B82F6" count as the same colour.
std::string sameColourKey(std::string_view text) {
    return casemapping::upper(casemapping::trimSpacesAndTabs(text));
}

struct Taken {
    std::string key;
    std::optional<double> hue;
};

Taken taken(std::string_view text) {
    return {sameColourKey(text), ColorHex::hue(text)};
}

bool refused(std::string_view candidate, const std::vector<Taken>& takenColours) {
    const std::string key = sameColourKey(candidate);
    const std::optional<double> hue = ColorHex::hue(candidate);
    for (const Taken& t : takenColours) {
        if (t.key == key) return true;
        // Hues are compared only when both colours have one; otherwise just the text key can
        // refuse. A distance of exactly 30 is refused.
        if (hue && t.hue &&
            ColorHex::hueDistance(*hue, *t.hue) <= ReportProjectColors::minimumHueDistance) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<std::string> ReportProjectColors::assign(
    std::string_view companyHex, const std::vector<std::optional<std::string>>& own) {
    std::vector<Taken> takenColours;
    takenColours.push_back(taken(companyHex));
    // Own colours are gathered before any colour is handed out, so one further down the list also
    // blocks candidates for projects above it.
    for (const auto& colour : own) {
        if (colour) takenColours.push_back(taken(*colour));
    }
    const std::string greyKey = sameColourKey(grey);

    bool companyHandedOut = false;
    std::size_t cursor = 0;
    int shadeStep = 0;
    std::vector<std::string> result;
    result.reserve(own.size());
    for (const auto& colour : own) {
        if (colour) {
            result.push_back(*colour);
            continue;
        }
        if (!companyHandedOut) {
            companyHandedOut = true;
            result.emplace_back(companyHex);
            continue;
        }
        std::optional<std::string> picked;
        // The cursor never goes back: takenColours only grows, so a refused candidate would be
        // refused again. With company #7C7CF0 and own {none, #F97316, none}, the last project
        // skips #7C7CF0 and gets #3DBFB0.
        while (cursor < candidates.size()) {
            const std::string_view candidate = candidates[cursor++];
            if (sameColourKey(candidate) == greyKey) continue;
            if (refused(candidate, takenColours)) continue;
            picked = std::string(candidate);
            break;
        }
        if (!picked) picked = ColorHex::shade(companyHex, ++shadeStep);
        // Has to come before the move below, which takes the text out of picked.
        takenColours.push_back(taken(*picked));
        result.push_back(std::move(*picked));
    }
    return result;
}

}  // namespace quib
