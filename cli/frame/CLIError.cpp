/*
 * Builds the command layer's failures and turns them into exit codes and printable text. A failure
 * is made by one factory per case, which fills only the fields that case uses; the readers then
 * switch on the case to pick what to show. Changes such as relabelling return a copy and leave the
 * original as it was. The text helpers at the end put other words into a message without touching
 * longer words that merely contain them.
 */
#include "cli/frame/CLIError.hpp"

#include <algorithm>

#include "cli/frame/ToolName.hpp"

namespace quib::cli {

Json ElsewhereRun::toJson(std::string_view zoneId) const {
    Json object = Json::object();
    object["entryId"] = entryId;
    object["machineKey"] = machineKey;
    // Absent optionals leave their key out of the object; they are not written as null.
    if (machine) object["machine"] = *machine;
    object["startedAt"] = internetDateTime(startedAt, zoneId);
    if (lastChange) object["lastChange"] = internetDateTime(*lastChange, zoneId);
    if (asOf) object["asOf"] = internetDateTime(*asOf, zoneId);
    return object;
}

CLIError CLIError::usage(std::string message) {
    return CLIError(Case::usage, std::move(message));
}

CLIError CLIError::notFound(std::string message, std::vector<std::string> candidates) {
    CLIError error(Case::notFound, std::move(message));
    error.candidates_ = std::move(candidates);
    return error;
}

CLIError CLIError::ambiguous(std::string message, std::vector<std::string> candidates) {
    CLIError error(Case::ambiguous, std::move(message));
    error.candidates_ = std::move(candidates);
    return error;
}

CLIError CLIError::invalid(std::string message, std::vector<std::string> candidates) {
    CLIError error(Case::invalid, std::move(message));
    error.candidates_ = std::move(candidates);
    return error;
}

CLIError CLIError::unknownWord(std::string message, std::vector<std::string> suggestions,
                               std::vector<std::string> candidates, std::string listing) {
    CLIError error(Case::unknownWord, std::move(message));
    error.suggestions_ = std::move(suggestions);
    error.candidates_ = std::move(candidates);
    error.listing_ = std::move(listing);
    return error;
}

CLIError CLIError::unavailable(std::string message) {
    return CLIError(Case::unavailable, std::move(message));
}

CLIError CLIError::runningElsewhere(std::string message, std::vector<ElsewhereRun> runs,
                                    std::string zoneId) {
    CLIError error(Case::runningElsewhere, std::move(message));
    error.runs_ = std::move(runs);
    error.zoneId_ = std::move(zoneId);
    return error;
}

const std::vector<std::string>& CLIError::candidates() const {
    // The accessor returns a reference, so the empty answer needs an object that outlives the
    // call.
    static const std::vector<std::string> none;
    switch (kind_) {
        case Case::notFound:
        case Case::ambiguous:
        case Case::invalid:
        case Case::unknownWord:
            return candidates_;
        default:
            return none;
    }
}

std::int32_t CLIError::exitCode() const {
    switch (kind_) {
        case Case::notFound:
            return ExitStatus::notFound;
        case Case::unavailable:
            return ExitStatus::unavailable;
        // The remaining cases, a timer running elsewhere among them, share the usage code 1.
        default:
            return ExitStatus::usage;
    }
}

std::string CLIError::messageWithHint() const {
    if (kind_ != Case::unknownWord) return message_;
    // Suggestions win over the listing, which is added only when there are none.
    if (!suggestions_.empty()) return message_ + " " + suggestionSentence(suggestions_);
    // A message ending in a colon is returned as it stands, with neither a space nor the listing
    // after it.
    if (!message_.empty() && message_.back() == ':') return message_;
    return message_ + " " + listing_;
}

CLIError CLIError::withUnlisted(std::size_t count) const {
    CLIError copy = *this;
    copy.unlisted_ = count;
    return copy;
}

CLIError CLIError::relabelled(const std::vector<std::pair<std::string, std::string>>& pairs) const {
    CLIError copy = *this;
    copy.message_ = relabelMessage(message_, pairs);
    return copy;
}

// Expects at least one suggestion, as messageWithHint checks first. Three give "Did you mean `a`
// or `b` or `c`?".
std::string suggestionSentence(const std::vector<std::string>& suggestions) {
    std::string sentence = "Did you mean ";
    for (std::size_t i = 0; i < suggestions.size(); ++i) {
        if (i > 0) sentence += " or ";
        sentence += "`" + suggestions[i] + "`";
    }
    return sentence + "?";
}

namespace {

// The hyphen and underscore count as part of a word, so "--task" is not found inside "--task-id".
// Bytes outside ASCII count as boundaries.
bool isWordCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

void replacePlain(std::string& text, const std::string& from, const std::string& to) {
    // An empty search text would match at every position, so it is turned away before the loop.
    if (from.empty()) return;
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        // Continues after the inserted text. Searching it again would never end when the new text
        // contains the old, as with "a" replaced by "aa".
        at += to.size();
    }
}

// Replaces `from` where it stands as a whole word: no word character after it, and
// before it either no word character or, when `lead` is given, exactly that text.
void replaceWord(std::string& text, const std::string& from, const std::string& to,
                 const std::string& lead) {
    if (from.empty()) return;
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        const std::size_t end = at + from.size();
        bool before;
        if (lead.empty()) {
            before = at == 0 || !isWordCharacter(text[at - 1]);
        } else {
            // The size check comes first because the subtraction would wrap around for a match
            // nearer the start than the lead is long.
            before = at >= lead.size() && text.compare(at - lead.size(), lead.size(), lead) == 0;
        }
        const bool after = end >= text.size() || !isWordCharacter(text[end]);
        if (before && after) {
            text.replace(at, from.size(), to);
            at += to.size();
        } else {
            // A rejected match advances by one character only, so a later match that overlaps it
            // is still found.
            at += 1;
        }
    }
}

}  // namespace

std::string relabelMessage(const std::string& message,
                           const std::vector<std::pair<std::string, std::string>>& pairs) {
    auto ordered = pairs;
    // Longer words go first, since a short one could break up a longer phrase. With "task" to
    // "job" and "task list" to "job show", replacing "task" first would leave no "task list" to
    // find. Words of equal length keep the caller's order.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    std::string text = message;
    for (const auto& [from, to] : ordered) {
        if (from.rfind("--", 0) == 0) {
            // A flag also names its value placeholder: "--task" to "--job" turns "<task>" into
            // "<job>" here, and the flag itself is replaced in the next step. The size check keeps
            // substr from throwing on a replacement shorter than two characters.
            replacePlain(text, "<" + from.substr(2) + ">",
                         "<" + (to.size() >= 2 ? to.substr(2) : std::string()) + ">");
            replaceWord(text, from, to, "");
        } else {
            // A word without dashes is replaced only right after the tool's name and a space, so
            // the same word elsewhere in the sentence stays.
            replaceWord(text, from, to, std::string(toolName) + " ");
        }
    }
    return text;
}

}  // namespace quib::cli
