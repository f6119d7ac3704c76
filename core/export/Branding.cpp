/*
 * Loads and saves the export signature and derives the texts shown from it. The texts are held as
 * typed and trimmed only when used, through `nonEmptyTrimmed`, so a name of blanks alone is stored
 * but gives no signed name. `footer` joins that name, the sentence from `timeZoneNote` and the
 * product credit.
 */
#include "export/Branding.hpp"

#include <array>
#include <vector>

#include "model/CaseMapping.hpp"
#include "settings/UserDefaults.hpp"

namespace quib {

Branding::Branding(const UserDefaults& store, bool logo)
    : name(store.storedString(nameKey).value_or("")),
      secondLine(store.storedString(secondLineKey).value_or("")),
      showQuibBranding(store.storedBool(showQuibKey).value_or(true)),
      hasLogo(logo) {}

void Branding::write(UserDefaults& store) const {
    store.update([this](PlistValue::Dictionary& values) {
        values[std::string(nameKey)] = PlistValue::string(name);
        values[std::string(secondLineKey)] = PlistValue::string(secondLine);
        values[std::string(showQuibKey)] = PlistValue::boolean(showQuibBranding);
    });
}

std::optional<std::string> Branding::nonEmptyTrimmed(std::string_view text) {
    std::string trimmed = casemapping::trimWhitespaceAndNewlines(text);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

std::string Branding::timeZoneNote(const std::optional<std::string>& zoneId) {
    if (!zoneId) return std::string(localTimeZoneNote);
    static constexpr std::array<std::string_view, 10> kUniversal = {
        "UTC", "GMT", "Etc/UTC", "Etc/GMT", "Etc/UCT", "Etc/Universal", "Etc/Zulu", "Zulu",
        "UCT", "Universal"};
    const std::string_view id = *zoneId;
    for (auto alias : kUniversal) {
        if (id == alias) return "Times in UTC";
    }
    // The last non-empty piece between slashes, or the whole id when there is none.
    std::string_view last;
    std::string_view rest = id;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        // Without a slash left, `slash` is npos and the piece is the whole rest. "Foo/UTC/" gives
        // "Foo", then "UTC", and the trailing slash adds nothing, so `last` stays "UTC".
        std::string_view piece = rest.substr(0, slash);
        if (!piece.empty()) last = piece;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    if ((last.empty() ? id : last) == "UTC") return "Times in UTC";
    return "Times in " + std::string(id) + " time";
}

bool Branding::hasOwnBranding() const {
    // A name or second line of white space alone does not count, so it does not push the product's
    // mark out of the header.
    return signedName().has_value() || signedSecondLine().has_value() || hasLogo;
}

std::optional<std::string> Branding::documentCreator() const {
    if (showQuibBranding) return std::string("Quib");
    return signedName();
}

std::string Branding::footer(const std::optional<std::string>& zoneId) const {
    std::vector<std::string> parts;
    const std::string note = timeZoneNote(zoneId);
    // The order depends on the name. With "Ann" and UTC the line is "Prepared by Ann · Times in
    // UTC · Exported from Quib"; without a name the credit comes first, "Exported from Quib ·
    // Times in UTC".
    if (auto signedAs = signedName()) {
        parts.push_back(std::string(namePrefix) + *signedAs);
        parts.push_back(note);
        if (showQuibBranding) parts.emplace_back(quibCredit);
    } else {
        if (showQuibBranding) parts.emplace_back(quibCredit);
        parts.push_back(note);
    }
    std::string line;
    for (const auto& part : parts) {
        if (!line.empty()) line += joiner;
        line += part;
    }
    return line;
}

}  // namespace quib
