/*
 * Checks the texts and flags that branding adds to exports. Branding holds the name, second line,
 * mark and logo flag and derives from them the footer, the header mark and the document creator;
 * ExportBranding pairs it with the logo's bytes. Most tests are tables of inputs and expected
 * results, with the case printed on failure.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "export/Branding.hpp"
#include "export/ExportBranding.hpp"
#include "settings/UserDefaults.hpp"

namespace quib {
namespace {

// Building a std::string from a null pointer is not allowed, so null becomes nullopt here and
// stands for the local time zone.
std::optional<std::string> zone(const char* id) {
    return id ? std::optional<std::string>(id) : std::nullopt;
}

// The order depends on the name. With one, the footer runs name, times, mark; without one, the
// mark moves ahead of the times. A name of white space counts as none.
TEST(BrandingTest, FooterLines) {
    const struct {
        const char* name;
        bool mark;
        const char* zone;
        const char* footer;
    } cases[] = {
        {"  North Studio ", true, nullptr,
         "Prepared by North Studio \u00B7 Times in local time zone \u00B7 Exported from Quib"},
        {"", true, "Europe/Berlin", "Exported from Quib \u00B7 Times in Europe/Berlin time"},
        {"", false, nullptr, "Times in local time zone"},
        {"North Studio", false, "GMT", "Prepared by North Studio \u00B7 Times in UTC"},
        {" \n ", true, "UTC", "Exported from Quib \u00B7 Times in UTC"},
    };
    for (const auto& c : cases) {
        // The second line is set in every case yet appears in no expected footer.
        Branding b(c.name, "Second", c.mark, false);
        EXPECT_EQ(b.footer(zone(c.zone)), c.footer) << c.name << " " << (c.zone ? c.zone : "-");
    }
}

// Only the last non-empty part of the identifier decides, which is why "Custom//UTC/" counts as
// UTC. It has to match as a whole: "UTCX" and "Etc/GMT+1" keep their own names.
TEST(BrandingTest, TimeZoneSentence) {
    const struct {
        const char* zone;
        const char* note;
    } cases[] = {
        {nullptr, "Times in local time zone"},
        {"Etc/Zulu", "Times in UTC"},
        {"Universal", "Times in UTC"},
        {"Custom/UTC", "Times in UTC"},
        {"Custom//UTC/", "Times in UTC"},
        {"Etc/GMT+1", "Times in Etc/GMT+1 time"},
        {"Europe/London", "Times in Europe/London time"},
        {"America/Argentina/Buenos_Aires", "Times in America/Argentina/Buenos_Aires time"},
        {"UTCX", "Times in UTCX time"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Branding::timeZoneNote(zone(c.zone)), c.note) << (c.zone ? c.zone : "-");
    }
}

TEST(BrandingTest, TrimmingDropsWhiteSpaceOfEveryKindButKeepsInnerSpace) {
    // The ends include a line separator, a no-break space and a next-line character, which an
    // ASCII-only trim would leave in place. The two inner spaces stay two.
    EXPECT_EQ(Branding::nonEmptyTrimmed(" \t\u2028North  Studio\u00A0\r\n\u0085"), "North  Studio");
    EXPECT_EQ(Branding::nonEmptyTrimmed(" \n\u3000 "), std::nullopt);
    EXPECT_EQ(Branding::nonEmptyTrimmed(""), std::nullopt);
}

// A name or second line that is not blank, or a logo, counts as own branding. The header mark
// needs the mark switched on and no own branding. The creator is "Quib" while the mark is on,
// otherwise the name, and nothing if that is blank; a logo or second line does not stand in for
// it.
TEST(BrandingTest, OwnBrandingMarkAndCreator) {
    const struct {
        const char* name;
        const char* line;
        bool mark;
        bool logo;
        bool own;
        bool markInHeader;
        std::optional<std::string> creator;
    } cases[] = {
        {"North Studio", "", true, false, true, false, "Quib"},
        {"North Studio", "", false, false, true, false, "North Studio"},
        {"  ", "", false, false, false, false, std::nullopt},
        {"", "Design", true, false, true, false, "Quib"},
        {" ", " \n", true, false, false, true, "Quib"},
        {"", "", true, true, true, false, "Quib"},
        {"", "", false, true, true, false, std::nullopt},
    };
    for (const auto& c : cases) {
        Branding b(c.name, c.line, c.mark, c.logo);
        EXPECT_EQ(b.hasOwnBranding(), c.own) << c.name << "|" << c.line;
        EXPECT_EQ(b.showsQuibMarkInHeader(), c.markInHeader) << c.name << "|" << c.line;
        EXPECT_EQ(b.documentCreator(), c.creator) << c.name << "|" << c.line;
    }
}

TEST(BrandingTest, OnlyARealBooleanFalseTurnsTheMarkOff) {
    auto store = UserDefaults::inMemory();
    // Each set replaces the value under the same key. The integer 0 and the string "NO" could both
    // pass for false in a loose conversion, but the mark must stay on for them.
    store.setInt("brandingShowQuib", 0);
    EXPECT_TRUE(Branding(store, false).showQuibBranding);
    store.setString("brandingShowQuib", "NO");
    EXPECT_TRUE(Branding(store, false).showQuibBranding);
    store.setBool("brandingShowQuib", false);
    EXPECT_FALSE(Branding(store, false).showQuibBranding);
    // A number is not turned into text either: the name is empty, not "7".
    store.setInt("brandingName", 7);
    EXPECT_EQ(Branding(store, false).name, "");
}

TEST(ExportBrandingTest, TheLogoFlagFollowsTheBytes) {
    // The flag passed in says true, but without bytes it is overruled; the next case shows the
    // opposite direction.
    ExportBranding none(Branding("A", "B", true, true), std::nullopt);
    EXPECT_FALSE(none.branding.hasLogo);
    EXPECT_EQ(none.logoDataURI(), std::nullopt);
    EXPECT_EQ(none.branding.name, "A");
    EXPECT_EQ(none.branding.secondLine, "B");

    ExportBranding some(Branding("A", "B", false, false), std::vector<std::uint8_t>{0x89, 'P', 'N'});
    EXPECT_TRUE(some.branding.hasLogo);
    EXPECT_FALSE(some.branding.showQuibBranding);
    EXPECT_EQ(some.logoDataURI(), "data:image/png;base64,iVBO");

    // Bytes that are present but empty still count as a logo, so this differs from having none.
    ExportBranding empty(Branding(), std::vector<std::uint8_t>{});
    EXPECT_TRUE(empty.branding.hasLogo);
    EXPECT_EQ(empty.logoDataURI(), "data:image/png;base64,");
    EXPECT_NE(empty, none);
}

TEST(ExportBrandingTest, TheDefaultCarriesTheMarkAndNothingElse) {
    const auto& d = ExportBranding::quibDefault();
    EXPECT_EQ(d.branding, Branding("", "", true, false));
    EXPECT_EQ(d.logoPNG, std::nullopt);
    // Equal addresses show that calls share one object instead of building a new one.
    EXPECT_EQ(&d, &ExportBranding::quibDefault());
}

}  // namespace
}  // namespace quib
