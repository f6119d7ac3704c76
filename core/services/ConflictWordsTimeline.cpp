// Timelines: one dated line for each action a question's sides are made of, oldest first.
#include <algorithm>
#include <set>
#include <unordered_map>

#include "services/ConflictWords.hpp"

namespace quib {

namespace {

// The word shown for the last piece of an action kind.
const std::unordered_map<std::string_view, std::string_view>& actionVerbs() {
    // Several pieces share a word, as "create", "add" and "ensure" all read "added". Keys and
    // words are views of string literals, which live as long as the program.
    static const std::unordered_map<std::string_view, std::string_view> verbs{
        {"start", "started"},
        {"stop", "stopped"},
        {"add", "added"},
        {"create", "added"},
        {"edit", "edited"},
        {"duplicate", "duplicated"},
        {"split", "split"},
        {"delete", "deleted"},
        {"trim", "trimmed"},
        {"unlink", "unlinked"},
        {"refile", "moved"},
        {"move", "moved"},
        {"stretch", "updated"},
        {"adopt", "taken over"},
        {"copy", "copied"},
        {"archive", "archived"},
        {"unarchive", "unarchived"},
        {"rescale", "rescaled"},
        {"rename", "renamed"},
        {"complete", "done"},
        {"reopen", "reopened"},
        {"reorder", "reordered"},
        {"rollover", "rolled over"},
        {"autoname", "named"},
        {"ensure", "added"},
        {"set", "set"},
        {"ignore", "ignored"},
        {"baseline", "recorded"},
        {"snapshot", "recorded"}};
    return verbs;
}

}  // namespace

// Two sides can hold the same action, so ids already met are skipped and each action gives at most
// one line. The id travels beside its line until sorting is done, because it settles the order of
// equal times.
std::vector<ConflictTimelineLine> ConflictWords::timeline(const Question& question) const {
    std::set<std::string> met;
    std::vector<std::pair<std::string, ConflictTimelineLine>> lines;
    for (const ConflictSide& side : question.detail.conflict.sides) {
        for (const ConflictAction& action : side.actions) {
            // An action met once counts as met even when it had no time to show.
            if (!met.insert(action.id).second || !action.at) continue;
            ConflictTimelineLine line;
            line.at = *action.at;
            // The action's own machine wins. The fallback is the machine of the side where the
            // action was first met.
            line.machine = action.machineName.value_or(side.machineName);
            line.text = actionText(action);
            line.line = dateText(line.at) + " \u00B7 " + line.machine + " \u00B7 " + line.text;
            lines.emplace_back(action.id, std::move(line));
        }
    }
    sortTimeline(lines);
    std::vector<ConflictTimelineLine> result;
    result.reserve(lines.size());
    for (auto& [id, line] : lines) result.push_back(std::move(line));
    return result;
}

// Takes the last non-empty piece between dots, so "entry.edit" and "entry.edit." both give
// "edited". A missing kind, or one made of dots alone, gives "changed", and a piece without a
// listed word is shown as it is.
std::string ConflictWords::verb(const std::optional<std::string>& kind) {
    if (!kind) return "changed";
    std::string_view rest = *kind;
    std::string_view last;
    while (!rest.empty()) {
        const std::size_t dot = rest.find('.');
        const std::string_view piece = rest.substr(0, dot);
        if (!piece.empty()) last = piece;
        // Has to come before the prefix is removed: npos plus one wraps to zero, nothing would be
        // cut off, and the loop would never end.
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    if (last.empty()) return "changed";
    const auto word = actionVerbs().find(last);
    return std::string(word == actionVerbs().end() ? last : word->second);
}

std::string ConflictWords::actionText(const ConflictAction& action) const {
    // Just entry edits are described by the times they set. An edit that sets neither time, or
    // sets the end to null, has no readable date for it and falls back to the other time or to
    // "edited".
    if (action.kind != "entry.edit") return verb(action.kind);
    const std::optional<Instant> start = dateIn(action.values, "startedAt");
    const std::optional<Instant> end = dateIn(action.values, "endedAt");
    if (start && end) return "times set to " + timeText(*start) + "\u2013" + timeText(*end);
    if (end) return "end set to " + timeText(*end);
    if (start) return "start set to " + timeText(*start);
    return verb(action.kind);
}

std::string ConflictWords::dateText(Instant date) const {
    const Calendar& calendar = reading.calendar;
    // Compares the starts of the two days in the reader's calendar, so the day is left out just
    // for today. A time 20 minutes ago but before midnight still shows its day.
    if (calendar.startOfDay(date) == calendar.startOfDay(reading.now)) return timeText(date);
    return dayText(date) + " " + timeText(date);
}

void ConflictWords::sortTimeline(std::vector<std::pair<std::string, ConflictTimelineLine>>& lines) {
    std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) {
        // Equal times are ordered by action id. std::sort does not keep the order of equal items,
        // so without this the lines could change places between runs over the same actions.
        if (a.second.at != b.second.at) return a.second.at < b.second.at;
        return a.first < b.first;
    });
}

}  // namespace quib
