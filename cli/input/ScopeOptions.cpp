/*
 * Turns the texts typed for --company into a set of ids and refuses an agent-time switch that
 * contradicts the choice. The resolve method reads the unarchived companies once and uses that
 * list both to look up each text and to find an example for the refusal. Lookup comes first, so an
 * unknown company is reported before any clash with the switch.
 */
#include "cli/input/ScopeOptions.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "cli/frame/CLIError.hpp"
#include "cli/lookup/Lookup.hpp"
#include "services/RecordQueries.hpp"

namespace quib::cli {

namespace {

// U8_NEXT moves i past each character itself and gives a negative c for malformed UTF-8, which
// makes the name quoted. "Zoë-2" stands bare, while "A B" does not because of its space.
bool standsBare(const std::string& name) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    const auto length = static_cast<std::int32_t>(name.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
        if (c == '-' || c == '_') continue;
        if ((U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) == 0) return false;
    }
    return true;
}

}  // namespace

std::vector<Company> activeCompanies(AppDatabase& db) {
    return RecordQueries::companies(db, false);
}

std::optional<std::set<Uuid>> ScopeOptions::resolve(AppDatabase& db,
                                                    const LevelNames& names) const {
    // Returns before the read and the switch check. No value means no restriction, which differs
    // from an empty set.
    if (company.empty()) return std::nullopt;
    const std::vector<Company> all = activeCompanies(db);
    std::vector<Company> chosen;
    for (const std::string& text : company) chosen.push_back(Lookup::company(text, all, names));
    checkAgentTimeScope(chosen, all, names, agents.agentTime);
    // A company typed twice, say by name and by id prefix, ends up here once.
    std::set<Uuid> ids;
    for (const Company& c : chosen) ids.insert(c.id);
    return ids;
}

void checkAgentTimeScope(const std::vector<Company>& chosen, const std::vector<Company>& all,
                         const LevelNames& names, std::optional<bool> agentTime) {
    if (!agentTime || chosen.empty()) return;
    if (*agentTime) {
        // One agent's company among the chosen is enough; the others may be ordinary ones.
        for (const Company& c : chosen) {
            if (c.isAgent()) return;
        }
        std::string hint;
        for (const Company& c : all) {
            if (c.isAgent()) {
                hint = agentCompanyHint(c);
                break;
            }
        }
        throw CLIError::usage("--agent-time counts agent time among all " +
                              names.inSentence(LevelNames::Level::company, true) +
                              "; with --company, name the agent's " +
                              names.inSentence(LevelNames::Level::company, false) + " as well" +
                              hint + ".");
    }
    for (const Company& c : chosen) {
        if (c.isAgent()) {
            throw CLIError::usage("--no-agent-time leaves out the time of " + c.name +
                                  ", which --company asks for; drop one of the two.");
        }
    }
}

std::string agentCompanyHint(const Company& company) {
    if (standsBare(company.name)) return ", as in -c " + company.name;
    std::string quoted = "'";
    // A quote cannot appear inside single quotes in a shell, so each one closes the string, adds
    // an escaped quote and reopens it: O'Neil Ltd becomes 'O'\''Neil Ltd'.
    for (char c : company.name) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return ", as in -c " + quoted + "'";
}

}  // namespace quib::cli
