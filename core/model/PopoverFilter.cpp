/*
 * Narrows to-dos, projects and companies to what a search text leaves visible. Names are
 * lower-cased at each comparison but the query is not, so it has to come from normalized() first.
 * The nested lists arrive through callbacks: projects() passes what itemsOf returns through
 * items() itself, while companies() takes the lists from projectsOf as already filtered.
 */
#include "model/PopoverFilter.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

#include "model/CaseMapping.hpp"

namespace quib {

namespace {

// The space separator category holds the no-break space as well as the plain one, but not the tab,
// which is a control character and so is tested by itself.
bool isBlank(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

}  // namespace

std::string PopoverFilter::normalized(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        // U8_NEXT gives a negative c for malformed UTF-8. Trimming stops there, so broken bytes
        // stay in the text.
        if (c < 0 || !isBlank(c)) break;
        start = next;
    }
    std::int32_t end = length;
    // Walks back no further than start. Text of blanks alone has start == length by now, so this
    // loop is skipped and the result is empty, which means no search.
    while (end > start) {
        std::int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !isBlank(c)) break;
        end = previous;
    }
    return casemapping::lower(text.substr(static_cast<std::size_t>(start),
                                          static_cast<std::size_t>(end - start)));
}

// An empty query is found at position 0 of any name, so it matches everything.
bool PopoverFilter::matchesName(std::string_view name) const {
    return casemapping::lower(name).find(query_) != std::string::npos;
}

std::vector<PlanItem> PopoverFilter::items(const std::vector<PlanItem>& items,
                                           const Project& project, const Company* company) const {
    // A null company is allowed and simply cannot match.
    if (query_.empty() || matches(project) || (company && matches(*company))) return items;
    std::vector<PlanItem> kept;
    for (const PlanItem& item : items) {
        if (matches(item)) kept.push_back(item);
    }
    return kept;
}

std::vector<Project> PopoverFilter::projects(
    const std::vector<Project>& projects, const Company& company,
    const std::function<std::vector<PlanItem>(const Project&)>& itemsOf) const {
    if (query_.empty() || matches(company)) return projects;
    std::vector<Project> kept;
    for (const Project& project : projects) {
        // The to-dos are asked for only when the project's own name fails to match.
        if (matches(project) || !items(itemsOf(project), project, &company).empty()) {
            kept.push_back(project);
        }
    }
    return kept;
}

std::vector<Company> PopoverFilter::companies(
    const std::vector<Company>& companies,
    const std::function<std::vector<Project>(const Company&)>& projectsOf) const {
    if (query_.empty()) return companies;
    std::vector<Company> kept;
    for (const Company& company : companies) {
        if (matches(company) || !projectsOf(company).empty()) kept.push_back(company);
    }
    return kept;
}

std::optional<Project> PopoverFilter::projectForNoToDosLine(
    const std::vector<Project>& projects, const std::optional<Uuid>& previewing,
    const std::function<std::vector<PlanItem>(const Project&)>& itemsOf) const {
    if (isActive()) return std::nullopt;
    // A single to-do in any project rules the line out, so all projects are looked at before the
    // first is chosen.
    for (const Project& project : projects) {
        if (!itemsOf(project).empty()) return std::nullopt;
    }
    if (projects.empty()) return std::nullopt;
    for (const Project& project : projects) {
        if (previewing && project.id == *previewing) return std::nullopt;
    }
    return projects.front();
}

}  // namespace quib
