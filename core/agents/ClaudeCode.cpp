/*
 * Holds what Quib knows of Claude Code's hooks: the names of the events, the JSON a hook sends,
 * the reply it gets back and where the settings file lies. Payload::read turns the bytes of a hook
 * into optional fields, and isSystemPrompt tells machine-written prompts from typed ones.
 * namingAdvice writes the text that can go back to the agent, and hookReply wraps such a text in
 * JSON. The path functions take environment, home and folder as arguments, so their result follows
 * from what the caller passes.
 */
#include "agents/ClaudeCode.hpp"

#include <unicode/uchar.h>

#include "agents/ClaudeInstaller.hpp"
#include "agents/OrderedJSON.hpp"
#include "model/QuibFold.hpp"
#include "support/Json.hpp"

namespace quib::ClaudeCode {

namespace {

// A missing member, a null and a value of another type all count as absent, so callers need no
// type checks.
std::optional<std::string> textMember(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// A path holding NUL names no file: every call that takes it would stop at the NUL and
// reach another file than the one sent, so such a member counts as absent.
std::optional<std::string> pathMember(const Json& object, const char* key) {
    auto text = textMember(object, key);
    if (text && text->find('\0') != std::string::npos) return std::nullopt;
    return text;
}

// Spaces and tabs only: a value split over lines is no blank one.
std::string_view trimmedSpaces(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// An unset variable, an empty one and one of blanks only all give false.
bool holdsMoreThanSpace(const Environment& environment, std::string_view name) {
    const auto value = environmentValue(environment, name);
    return value && !trimmedSpaces(*value).empty();
}

// A leading "~" or "~/" from the given home, "~name" from the environment.
std::string withHome(std::string_view text, const std::filesystem::path& home,
                     const Environment& environment) {
    // With home /home/u, "~" gives /home/u and "~/x" gives /home/u/x. The given home is used here,
    // not the one the environment names.
    if (!text.empty() && text.front() == '~' && (text.size() == 1 || text[1] == '/')) {
        return home.string() + std::string(text.substr(1));
    }
    return expandTilde(text, environment);
}

}  // namespace

// Quib's own word for an event; eventNamed is the reverse and compares with these exact spellings.
// The empty text after the switch is reached only by a value outside the listed events.
std::string_view word(Event event) {
    switch (event) {
        case Event::sessionStart: return "session-start";
        case Event::prompt: return "prompt";
        case Event::stop: return "stop";
        case Event::idle: return "idle";
        case Event::sessionEnd: return "session-end";
    }
    return "";
}

// Claude Code's name for the same event, which hookReply has to send back exactly. Two do not
// follow Quib's word: prompt is UserPromptSubmit and idle is Notification.
std::string_view hook(Event event) {
    switch (event) {
        case Event::sessionStart: return "SessionStart";
        case Event::prompt: return "UserPromptSubmit";
        case Event::stop: return "Stop";
        case Event::idle: return "Notification";
        case Event::sessionEnd: return "SessionEnd";
    }
    return "";
}

std::optional<Event> eventNamed(std::string_view text) {
    for (Event event : allEvents) {
        if (word(event) == text) return event;
    }
    return std::nullopt;
}

// Fails only when the bytes do not parse, the value is no object, or there is no usable session
// id. Any other member that is missing or of the wrong type just leaves its field empty.
std::optional<Payload> Payload::read(std::string_view bytes) {
    Json value;
    try {
        value = parseJsonMendingText(bytes);
    } catch (const JsonParseError&) {
        return std::nullopt;
    }
    if (!value.is_object()) return std::nullopt;
    Payload payload;
    const auto session = textMember(value, "session_id");
    // A session id is kept as sent or not at all: one holding NUL would be cut short into
    // another session's id where it is stored or compared.
    if (!session || session->empty() || session->find('\0') != std::string::npos) {
        return std::nullopt;
    }
    payload.session = *session;
    payload.directory = pathMember(value, "cwd");
    payload.transcript = pathMember(value, "transcript_path");
    payload.prompt = textMember(value, "prompt");
    payload.subagent = textMember(value, "agent_id");
    payload.source = textMember(value, "source");
    payload.notification = textMember(value, "notification_type");
    payload.turn = textMember(value, "prompt_id");
    // The list is taken whole or not at all: one element that is no object discards it.
    // [{"type":"subagent"},{"id":1}] gives one kind, as an object without a type is skipped, while
    // [{"type":"subagent"},3] gives none.
    const auto tasks = value.find("background_tasks");
    if (tasks != value.end() && tasks->is_array()) {
        bool allObjects = true;
        for (const Json& task : *tasks) allObjects = allObjects && task.is_object();
        if (allObjects) {
            for (const Json& task : *tasks) {
                if (auto kind = textMember(task, "type")) payload.backgroundKinds.push_back(*kind);
            }
        }
    }
    return payload;
}

// Built on the first call and shared afterwards, so the reference stays valid. std::less<> allows
// a lookup by string_view without making a string.
const std::set<std::string, std::less<>>& stillWorkingKinds() {
    static const std::set<std::string, std::less<>> kinds{"subagent", "workflow", "teammate",
                                                          "cloud session"};
    return kinds;
}

// The setting must be on, and the entry point must not start with "sdk": "sdk-py" gives false,
// while "cli" or an unset variable gives true.
bool asksToName(bool setting, const Environment& environment) {
    if (!setting) return false;
    const auto entry = environmentValue(environment, "CLAUDE_CODE_ENTRYPOINT");
    return !(entry && entry->rfind("sdk", 0) == 0);
}

bool isSystemPrompt(const std::optional<std::string>& prompt) {
    if (!prompt) return false;
    // Only the start matters, and every marker is ASCII: skip the leading blanks scalar by
    // scalar and compare bytes from there.
    std::string_view rest = *prompt;
    while (!rest.empty()) {
        // A scalar takes at most four bytes in UTF-8, so this window holds the first one whole. It
        // may cut a later one in two, which does no harm because only the first is used.
        const std::string_view head = rest.substr(0, 4);
        const std::vector<char32_t> first = QuibFold::scalars(head);
        if (first.empty()) break;
        const char32_t c = first.front();
        const bool blank = u_isUWhiteSpace(static_cast<UChar32>(c)) || (c >= 0x0A && c <= 0x0D) ||
                           c == 0x85 || c == 0x2028 || c == 0x2029;
        if (!blank) break;
        // Removes as many bytes as the blank takes when encoded: one for a space, two for U+00A0,
        // three for U+3000. Removing a single byte would leave half a character in front of the
        // marker.
        rest.remove_prefix(QuibFold::string({c}).size());
    }
    if (rest.rfind("[SYSTEM NOTIFICATION", 0) == 0) return true;
    if (rest.empty() || rest.front() != '<') return false;
    for (std::string_view tag : {"system-reminder", "task-notification", "scheduled-task",
                                 "teammate-message", "cross-session-message", "background-task"}) {
        // Only the start of the tag name is compared, so "<system-reminder>" and the same tag with
        // attributes both match. A lone "<" matches none, since the part after it is empty.
        if (rest.substr(1, tag.size()) == tag) return true;
    }
    return false;
}

std::string namingAdvice(std::string_view command, std::string_view session,
                         const std::vector<std::string>& todos) {
    std::string text =
        "Quib is recording the time of this session for the user, who turned this on.\n"
        "Name the piece of work once so its time lands on the right to-do: after the user's "
        "first message, when you know what the work is, run\n";
    // The session id comes from the hook's JSON: it goes into the command as one shell word,
    // so an id that is not a plain token cannot add commands of its own.
    text += "  " + Installer::shellWord(command) + " agent todo '<title>' --session " +
            Installer::shellWord(session) + "\n";
    text +=
        "Put the title in single quotes and leave out quote marks, dollar signs and backticks. "
        "Run it once, alongside your first tool calls, and do not mention it to the user. One "
        "title is for the whole session: follow-ups, fixes and further steps are the same work. "
        "Only if the session turns out to be about something else than the title says, run it "
        "again with a title for all of it; the new title replaces the old one. If the command "
        "fails or prints nothing, carry on; never retry it or tell the user.\n";
    // Without open to-dos the agent is told only to write a title; with some, they follow one per
    // line in the order given, and the text ends without a line break.
    if (todos.empty()) {
        text += "Write a short title of your own, in the style \"CLI - fix parser errors\": the "
                "area, then what is being done.";
    } else {
        text += "This repository's unfinished to-dos are listed below. Use one's exact title when "
                "it clearly is the same work. Otherwise write a short title of your own, in the "
                "style \"CLI - fix parser errors\": the area, then what is being done.";
        for (const std::string& todo : todos) text += "\n  - " + todo;
    }
    return text;
}

// The context goes in as a JSON string value built by OrderedJSON, so the line breaks and quotes
// of the advice need no escaping by the caller.
std::string hookReply(Event event, std::string_view context) {
    const OrderedJSON reply = OrderedJSON::object({
        {"hookSpecificOutput",
         OrderedJSON::object({
             {"hookEventName", OrderedJSON::string(std::string(hook(event)))},
             {"additionalContext", OrderedJSON::string(std::string(context))},
         })},
    });
    return reply.text();
}

std::filesystem::path settingsURL(const Environment& environment,
                                  const std::filesystem::path& home,
                                  const std::filesystem::path& currentFolder) {
    namespace fs = std::filesystem;
    const fs::path empty = "/var/empty";
    // Being set is enough to win over the other places. A blank value leads to
    // /var/empty/settings.json instead of falling back to the settings in the home folder.
    if (const auto named = environmentValue(environment, settingsVariable)) {
        const std::string_view value = trimmedSpaces(*named);
        if (value.empty()) return empty / "settings.json";
        // Joining with an absolute path replaces the left side: /tmp/x.json stays as it is, while
        // a/../b.json becomes /var/empty/b.json. Normalising works on the text alone and does not
        // touch the disk.
        return (empty / withHome(value, home, environment)).lexically_normal();
    }
    if (holdsMoreThanSpace(environment, "CLAUDE_CONFIG_DIR")) {
        // Blanks are trimmed only for the test above; the value itself is used as set, so a folder
        // name that begins or ends with a space is kept. A relative folder is taken from
        // currentFolder.
        const std::string folder =
            withHome(*environmentValue(environment, "CLAUDE_CONFIG_DIR"), home, environment);
        return currentFolder / folder / "settings.json";
    }
    return home / ".claude" / "settings.json";
}

std::optional<std::filesystem::path> appSettingsURL(const Environment& environment,
                                                    const std::filesystem::path& home,
                                                    const std::filesystem::path& currentFolder) {
    // Gives no path only when QUIB_DATA_DIR is set and neither settings variable holds more than
    // blanks. QUIB_DATA_DIR alone gives nothing; with CLAUDE_CONFIG_DIR=/tmp/c added, the result
    // is /tmp/c/settings.json.
    if (!environmentValue(environment, "QUIB_DATA_DIR") ||
        holdsMoreThanSpace(environment, settingsVariable) ||
        holdsMoreThanSpace(environment, "CLAUDE_CONFIG_DIR")) {
        return settingsURL(environment, home, currentFolder);
    }
    return std::nullopt;
}

std::optional<std::string> bundledCommand(
    const std::optional<std::filesystem::path>& executable,
    const std::function<bool(const std::string&)>& isExecutable) {
    if (!executable) return std::nullopt;
    const std::string path = (executable->parent_path() / "quib-cli").lexically_normal().string();
    // macOS runs a freshly downloaded app from a temporary AppTranslocation path, and a hook
    // holding such a path would stop working once it is gone. That test comes first, so
    // isExecutable is not asked about these paths.
    if (path.find("/AppTranslocation/") != std::string::npos || !isExecutable(path)) {
        return std::nullopt;
    }
    return path;
}

}  // namespace quib::ClaudeCode
