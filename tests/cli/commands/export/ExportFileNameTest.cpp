// The default file name's pieces: slugs, company parts that never mix two sets up, and the
// size text of a written file.
#include <gtest/gtest.h>

#include <regex>

#include "cli/commands/export/ExportFileName.hpp"

namespace quib::cli {
namespace {

TEST(SizeTextTest, BytesKilobytesAndMegabytes) {
    // The unit is chosen from the byte count before rounding. 1536 bytes are 1.5 KB and read 2 KB;
    // 1048064 bytes are 1023.5 KB and read 1024 KB, since they are still under 1048576. Megabytes
    // keep one decimal, so 2621440 reads 2.5 MB.
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {512, "512 bytes"},    {1023, "1023 bytes"},    {1024, "1 KB"},
        {1536, "2 KB"},        {1048064, "1024 KB"},    {1048576, "1.0 MB"},
        {2621440, "2.5 MB"}};
    for (const auto& [bytes, text] : cases) EXPECT_EQ(sizeText(bytes), text) << bytes;
}

TEST(FileNameSlugTest, LatinWithoutAccentsInLowerCaseRuns) {
    // Accents are dropped, and each run of other characters becomes one hyphen, so the space,
    // ampersand and space give a single one. The final dot leaves no hyphen at the end.
    EXPECT_EQ(fileNameSlug("Café Müller & Co."), "cafe-muller-co");
    EXPECT_EQ(fileNameSlug("Time Report"), "time-report");
    EXPECT_EQ(fileNameSlug("  Q3/2026 -- Ärger  "), "q3-2026-arger");
    // An empty slug is a valid result, which the caller has to handle.
    EXPECT_EQ(fileNameSlug("★ ☆ !"), "");
    // How these scripts are spelled in Latin letters is left open; the result must only be
    // non-empty and fit the slug's shape.
    for (const char* foreign : {"東京", "Ελληνικά", "Москва"}) {
        const std::string slug = fileNameSlug(foreign);
        EXPECT_TRUE(std::regex_match(slug, std::regex("[a-z0-9]+(-[a-z0-9]+)*"))) << slug;
    }
}

TEST(ScopeSlugTest, ReservedSlugsReadAsScopesOfTheirOwn) {
    const LevelNames names = LevelNames::freelancer();
    // Taken are all-companies, a number before -companies, and company- with one or two letters;
    // company-abc, with three, is free.
    for (const char* reserved : {"all-companies", "12-companies", "company-b", "company-ab"}) {
        EXPECT_TRUE(isReservedScopeSlug(reserved, names)) << reserved;
    }
    for (const char* free : {"acme", "company-abc", "companies", "x-companies", "company"}) {
        EXPECT_FALSE(isReservedScopeSlug(free, names)) << free;
    }
}

TEST(ScopeSlugTest, SplitsAreCountedOverKnownParts) {
    // With acme-labs known as a part, the text acme-labs can be read as one company or as two.
    // Without it there is one reading.
    EXPECT_TRUE(splitsMoreThanOneWay({"acme", "labs"}, {"acme", "labs", "acme-labs"}));
    EXPECT_FALSE(splitsMoreThanOneWay({"acme", "labs"}, {"acme", "labs"}));
    EXPECT_FALSE(splitsMoreThanOneWay({"acme-labs"}, {"acme-labs", "labs"}));
}

TEST(ScopeSlugTest, ChosenCompaniesGetAPartNoOtherSetShares) {
    const LevelNames names = LevelNames::freelancer();
    const ScopeArea acme{Uuid::random(), "Acme"};
    const ScopeArea labs{Uuid::random(), "Labs"};
    const ScopeArea acmeLabs{Uuid::random(), "Acme Labs"};
    const std::set<Uuid> two{acme.id, labs.id};

    EXPECT_EQ(chosenAreasPart(two, {acme, labs}, names), "acme-labs");
    // The chosen set is the same as above. Merely knowing of Acme Labs makes the joined name
    // ambiguous and adds the hash.
    const std::string split = chosenAreasPart(two, {acme, labs, acmeLabs}, names);
    EXPECT_EQ(split, "acme-labs-" + areaSetHash(two));
    EXPECT_TRUE(std::regex_match(split, std::regex("acme-labs-[0-9a-f]{8}"))) << split;

    auto idStart = [](const ScopeArea& area) {
        std::string text = area.id.text().substr(0, 8);
        for (char& c : text) c = static_cast<char>(std::tolower(c));
        return text;
    };
    const ScopeArea all{Uuid::random(), "All Companies"};
    EXPECT_EQ(chosenAreasPart({all.id}, {all}, names), "all-companies-" + idStart(all));
    const ScopeArea stars{Uuid::random(), "★★"};
    EXPECT_EQ(chosenAreasPart({stars.id}, {stars}, names), idStart(stars));

    const ScopeArea longName{Uuid::random(),
                             "The Very Long Name Of A Company That Keeps Going On And On Forever"};
    const std::string cut = chosenAreasPart({longName.id}, {longName}, names);
    // The cut falls after a whole word, here at 51 characters, and the id start is added because
    // another long name could share that beginning.
    EXPECT_EQ(cut, "the-very-long-name-of-a-company-that-keeps-going-on-" + idStart(longName))
        << cut;

    std::vector<ScopeArea> many;
    std::set<Uuid> ids;
    for (const char* name : {"Northwind Traders", "Contoso Pharmaceuticals", "Fabrikam Fiber",
                             "Wide World Importers"}) {
        many.push_back({Uuid::random(), name});
        ids.insert(many.back().id);
    }
    // The four slugs joined would take 77 characters, so the count stands in for them and the hash
    // tells this set from other sets of four.
    EXPECT_EQ(chosenAreasPart(ids, many, names), "4-companies-" + areaSetHash(ids));
    // The hash does not follow the order the set was given in.
    EXPECT_EQ(areaSetHash({acme.id, labs.id}), areaSetHash({labs.id, acme.id}));
}

}  // namespace
}  // namespace quib::cli
