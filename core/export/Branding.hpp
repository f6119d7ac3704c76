#pragma once
// The signature exports carry: a name, a line under it, whether the product's mark and
// credit appear, and whether a logo goes with it. Kept in the shared settings store.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quib {

class UserDefaults;

struct Branding {
    static constexpr std::string_view nameKey = "brandingName";
    static constexpr std::string_view secondLineKey = "brandingSecondLine";
    static constexpr std::string_view showQuibKey = "brandingShowQuib";

    std::string name;        // as typed, not trimmed
    std::string secondLine;  // as typed, not trimmed
    bool showQuibBranding = true;
    // Set by whoever builds the value; never read from or written to the store.
    bool hasLogo = false;

    Branding() = default;
    Branding(std::string nameText, std::string secondLineText, bool showQuib, bool logo)
        : name(std::move(nameText)),
          secondLine(std::move(secondLineText)),
          showQuibBranding(showQuib),
          hasLogo(logo) {}
    // Texts that are missing or not texts read as empty; the switch is on unless the store
    // holds a real boolean false. Never fails.
    Branding(const UserDefaults& store, bool logo);

    // Writes the two texts exactly as held and the switch as a boolean; not the logo flag.
    void write(UserDefaults& store) const;

    static constexpr std::string_view localTimeZoneNote = "Times in local time zone";
    static constexpr std::string_view quibCredit = "Exported from Quib";
    static constexpr std::string_view namePrefix = "Prepared by ";
    static constexpr std::string_view joiner = " \u00B7 ";

    // The text without white space and line breaks at either end; none when nothing is left.
    static std::optional<std::string> nonEmptyTrimmed(std::string_view text);
    // "Times in local time zone" without a zone, "Times in UTC" for the universal zones
    // (and any zone whose last piece is "UTC"), else "Times in <zone id> time".
    static std::string timeZoneNote(const std::optional<std::string>& zoneId);

    std::optional<std::string> signedName() const { return nonEmptyTrimmed(name); }
    std::optional<std::string> signedSecondLine() const { return nonEmptyTrimmed(secondLine); }
    // The user has set a name, a second line or a logo.
    bool hasOwnBranding() const;
    // The product's mark stands in the header only where the user's own branding does not.
    bool showsQuibMarkInHeader() const { return showQuibBranding && !hasOwnBranding(); }
    // "Quib" while the mark is on, else the signed name.
    std::optional<std::string> documentCreator() const;
    // The footer line of PDF pages: the name, the zone sentence and the credit.
    std::string footer(const std::optional<std::string>& zoneId = std::nullopt) const;

    friend bool operator==(const Branding&, const Branding&) = default;
};

}  // namespace quib
