/*
 * Maps a company to and from its table row, picks and classifies its colours, and hashes it. Row
 * mapping goes by position, so columnNames, toColumns and fromRow must keep the same order. The
 * colour functions compare upper-cased text with the constant tables, whose entries must therefore
 * be upper-case. Light variants come from a table built once, on first use, from the palettes, the
 * presets and the agents' colours.
 */
#include "model/Company.hpp"

#include <map>
#include <set>

#include "model/Agent.hpp"
#include "model/CaseMapping.hpp"
#include "model/ColorHex.hpp"
#include "model/RecordHash.hpp"

namespace quib {

const std::array<std::string_view, 5> Company::clientPalette{"#7C7CF0", "#3DBFB0", "#E0A95A",
                                                             "#D98AA6", "#7DBF8E"};
const std::array<std::string_view, 5> Company::clientPaletteLight{"#5B5BE0", "#11978C", "#B67A1D",
                                                                  "#C9628A", "#49965E"};
const std::array<std::pair<std::string_view, std::string_view>, 3> Company::presetLightVariants{
    {{"#F97316", "#EA580C"}, {"#FFD60A", "#C9A400"}, {"#22C55E", "#138A43"}}};
// The order carries meaning: isCustomColour looks only at the first five entries, so "#7DBF8E",
// the sixth, counts as custom although clientPalette has it.
const std::array<std::string_view, 10> Company::colorPresets{
    "#3B82F6", "#7C7CF0", "#3DBFB0", "#E0A95A", "#D98AA6",
    "#7DBF8E", "#F97316", "#FFD60A", "#22C55E", "#8E8E93"};

std::vector<ColumnValue> Company::toColumns() const {
    return {columnValue(id),
            columnValue(name),
            columnValue(colorHex),
            columnValue(currencyCode),
            columnValue(sortOrder),
            columnValue(isArchived),
            columnValue(archivedAt),
            headerValue ? ColumnValue(std::string(rawName(*headerValue))) : ColumnValue(),
            columnValue(agent),
            columnValue(createdAt),
            columnValue(updatedAt)};
}

Company Company::fromColumns(std::span<const ColumnValue> values) {
    return fromRow(ColumnReader(databaseTableName, columnNames, values));
}

Company Company::fromRow(const ColumnReader& row) {
    // The numbers are positions in columnNames; a column inserted in the middle shifts all those
    // after it.
    return Company{
        .id = row.uuid(0),
        .name = row.text(1),
        .colorHex = row.text(2),
        .currencyCode = row.text(3),
        .sortOrder = row.integer(4),
        .isArchived = row.boolean(5),
        .archivedAt = row.optionalInstant(6),
        .headerValue = row.optionalChoice<CompanyHeaderValue>(7, companyHeaderValueNamed),
        .agent = row.optionalText(8),
        .createdAt = row.instant(9),
        .updatedAt = row.instant(10),
    };
}

std::string Company::nextColorHex(std::span<const std::string> taken) {
    // std::less<> lets the set be searched with a string_view without building a string.
    std::set<std::string, std::less<>> used;
    for (const auto& text : taken) used.insert(casemapping::upper(text));
    for (std::string_view colour : clientPalette) {
        if (!used.contains(colour)) return std::string(colour);
    }
    // The count includes duplicates and colours outside the palette: with seven texts that cover
    // the palette, 7 mod 5 is 2, giving "#E0A95A".
    return std::string(clientPalette[taken.size() % clientPalette.size()]);
}

namespace {

const std::map<std::string, std::string, std::less<>>& lightVariantTable() {
    static const std::map<std::string, std::string, std::less<>> table = [] {
        std::vector<std::pair<std::string, std::string>> pairs;
        for (std::size_t i = 0; i < Company::clientPalette.size(); ++i) {
            pairs.emplace_back(Company::clientPalette[i], Company::clientPaletteLight[i]);
        }
        for (const auto& [dark, light] : Company::presetLightVariants) {
            pairs.emplace_back(dark, light);
        }
        for (const Agent& agent : Agent::all()) {
            pairs.emplace_back(agent.colorHex, agent.lightColorHex);
        }
        std::map<std::string, std::string, std::less<>> result;
        for (const auto& [dark, light] : pairs) {
            // Steps 0 to 6 cover every shade, because the amount stops growing at step 5: later
            // odd steps equal 5, later even ones 6. Step 0 keeps the text as it is.
            for (int step = 0; step <= 6; ++step) {
                // When two dark shades coincide the later pair wins, so agents override presets,
                // and presets the palette.
                result.insert_or_assign(ColorHex::shade(dark, step), ColorHex::shade(light, step));
            }
        }
        return result;
    }();
    return table;
}

}  // namespace

std::optional<std::string> Company::lightVariant(std::string_view colorHex) {
    // The key must match the table's spelling, so case and outer blanks are evened out, but a
    // missing "#" is not added.
    const std::string key = casemapping::upper(casemapping::trimSpacesAndTabs(colorHex));
    const auto& table = lightVariantTable();
    if (auto found = table.find(key); found != table.end()) return found->second;
    return std::nullopt;
}

bool Company::isCustomColour(std::string_view colorHex) {
    const std::string upper = casemapping::upper(colorHex);
    for (std::size_t i = 0; i < 5; ++i) {
        if (colorPresets[i] == upper) return false;
    }
    return true;
}

}  // namespace quib

// Takes in every field that the defaulted == compares. A field added to Company belongs here too,
// and equal companies must keep giving equal hashes.
std::size_t std::hash<quib::Company>::operator()(const quib::Company& c) const noexcept {
    quib::RecordHasher h;
    h.add(c.id).add(c.name).add(c.colorHex).add(c.currencyCode).add(c.sortOrder);
    h.add(c.isArchived).add(c.archivedAt).add(c.headerValue).add(c.agent);
    h.add(c.createdAt).add(c.updatedAt);
    return h.value();
}
