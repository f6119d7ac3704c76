#pragma once
// The pieces of an export's default file name: slugs of titles and company names, the part
// that names the chosen companies so that two sets never share a name, and the size text
// of what was written.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "export/ExportOptions.hpp"
#include "model/Calendar.hpp"
#include "reports/Report.hpp"
#include "settings/LevelNames.hpp"
#include "support/Uuid.hpp"

namespace quib::cli {

// "512 bytes", "2 KB", "1024 KB", "1.0 MB".
std::string sizeText(std::int64_t bytes);

// Latin letters without accents, lower-cased, runs of a-z and 0-9 joined by "-":
// "Café Müller & Co." gives "cafe-muller-co"; a text without letters or digits gives "".
std::string fileNameSlug(std::string_view text);

// Whether the parts joined by "-" can be read back as known parts in more than one way.
bool splitsMoreThanOneWay(const std::vector<std::string>& parts,
                          const std::set<std::string>& known);

// Eight lower-case hex digits naming a set of companies whatever their order.
std::string areaSetHash(const std::set<Uuid>& ids);

// Slugs that read as a scope of their own ("all-companies", "12-companies", "company-b").
bool isReservedScopeSlug(const std::string& slug, const LevelNames& names);

// A company as the scope part sees it.
struct ScopeArea {
    Uuid id;
    std::string name;
};

// One company's part: its name's slug, with the start of its id where the slug is empty,
// cut, shared with another company or reserved.
std::string areaNamePart(const ScopeArea& area, const std::vector<ScopeArea>& areas,
                         const LevelNames& names);

// The part naming the chosen companies while their names are shown; `areas` in their order.
std::string chosenAreasPart(const std::set<Uuid>& chosen, const std::vector<ScopeArea>& areas,
                            const LevelNames& names);

// The scope part of the default name: the chosen companies while their names are shown,
// else the words the export heads its scope with.
std::string fileScopePart(const ExportOptions& options);

// "time-report-acme-2026-09-28-to-2026-10-04.pdf": the title, the scope and the report's
// first and last day, with the format's extension.
std::string defaultFileName(const ExportOptions& options, const Report& report,
                            const Calendar& calendar);

}  // namespace quib::cli
