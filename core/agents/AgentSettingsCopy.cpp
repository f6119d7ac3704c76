/*
 * Puts together the sentences that depend on the level names, on the state of an agent's switch or
 * on a link choice. Two small helpers fetch the company and project words in the form used inside
 * a sentence, and the public functions join them with fixed text. They work only from their
 * arguments and share nothing but the constant command name, so they can be called in any order.
 */
#include "agents/AgentSettingsCopy.hpp"

namespace quib::AgentSettingsCopy {
namespace {

using Level = LevelNames::Level;

std::string companyWord(const LevelNames& names) { return names.inSentence(Level::company, false); }
std::string projectWord(const LevelNames& names) { return names.inSentence(Level::project, false); }

// The command shown is the one the user types, whatever program the hooks run.
constexpr std::string_view tool = "quib-cli";

}  // namespace

std::string subtitle(const LevelNames& names) {
    return "Agents such as Claude Code can record their own time entries. Agent time is kept "
           "under the agent's own " +
           companyWord(names) + ", and becomes yours when you copy it onto a " +
           projectWord(names) + ".";
}

std::string status(const AgentSwitchState& state) {
    // Follows the switch alone: a missing hook program is the warning's business.
    return state.isOn ? "Recording on this Mac" : "Off";
}

std::string help(const AgentSwitchState& state, const LevelNames& names) {
    // Until the agent has a company of its own, its own name stands in the quotes.
    const std::string& owner = state.company ? state.company->name : state.agent.name;
    return "Its time lands in the " + companyWord(names) + " \u201C" + owner +
           "\u201D, with one " + projectWord(names) +
           " per repository. The same from the command line: " + std::string(tool) +
           " agent install " + state.agent.id + ", and remove to undo it.";
}

// An agent that is off gives an empty list, even if its company is archived. When on, both
// warnings can appear together, the missing program first.
std::vector<std::string> warnings(const AgentSwitchState& state) {
    std::vector<std::string> out;
    if (!state.isOn) return out;
    // The flag alone is not enough: the text quotes the command, so without one this warning is
    // left out instead of reading an empty optional.
    if (state.commandIsMissing && state.command) {
        out.push_back("Its hooks run " + *state.command +
                      ", which is not there, so nothing is recorded. Turn it off and on to "
                      "repair.");
    }
    if (state.company && state.company->isArchived) {
        out.push_back(state.company->name +
                      " is archived, so nothing is recorded until it is unarchived.");
    }
    return out;
}

std::string titlesNote(const LevelNames& names) {
    // Uses the singular form directly, not the one for inside a sentence, because the word opens
    // the text.
    return names.singular(Level::todo) +
           " titles come from what you type to an agent, and sync with the rest of your Quib "
           "data.";
}

std::string countHelp(const LevelNames& names) {
    return "Off: agent time is shown in its own band in Reports and left out of Tracked time, "
           "the popover and exports. A copy on a " +
           projectWord(names) +
           " always counts; with this on, the same hour counts in both places.";
}

// An archived choice keeps its plain label and gets the note after it, so "Site" becomes "Site
// (archived: nothing is copied)".
std::string label(const AgentLinkChoice& choice) {
    std::string text = choice.label();
    if (choice.isArchived) text += " (archived: nothing is copied)";
    return text;
}

std::string repositoriesFootnote(const LevelNames& names) {
    return "A repository is known by its remote address, so worktrees and other clones follow "
           "the same repository link; one with no remote is known by its folder. A linked "
           "repository still keeps its full record under the agent's " +
           companyWord(names) + ". Nothing is recorded in an ignored one. Also " +
           std::string(tool) + " agent link.";
}

}  // namespace quib::AgentSettingsCopy
