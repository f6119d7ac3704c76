/*
 * Puts the agent's hooks and one permission rule into its JSON settings file, takes them out
 * again, and tells whether they are there. Own entries carry no mark: they are known by their
 * command line, whose first words are read as a shell reads them and must run a known program name
 * with the expected arguments. Installing reads the file, notes the variable assignments standing
 * before own commands, strips the own entries, appends fresh ones with those assignments and
 * writes the result; removing is the same without the notes and the appending. Writing is the last
 * step, so a member of the wrong kind is refused while the file is still as it was. The settings
 * are read anew for each operation and not kept in the object.
 */
#include "agents/ClaudeInstaller.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/uchar.h>

#include <cerrno>
#include <cstring>

#include "support/Utf8Check.hpp"
#include "model/QuibFold.hpp"
#include "support/Files.hpp"

namespace quib::ClaudeCode {

namespace fs = std::filesystem;

namespace {

// Characters shellWord() leaves unquoted. A single other one, such as a space, gets the whole word
// quoted.
constexpr std::string_view safeCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_/.-+@";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// "A=1" and "_x9=" begin with an assignment; "9A=1" and "A-B=1" do not. The value is not looked at
// and may be empty.
bool startsWithAssignment(std::string_view text) {
    const auto nameStart = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    };
    const auto nameRest = [&](char c) { return nameStart(c) || (c >= '0' && c <= '9'); };
    if (text.empty() || !nameStart(text.front())) return false;
    std::size_t i = 1;
    while (i < text.size() && nameRest(text[i])) ++i;
    return i < text.size() && text[i] == '=';
}

// Takes the bare name or a path ending in it: "/opt/quib" matches, "myquib" does not, as the
// character before the name must be a slash. The size test keeps that index from running below
// zero.
bool isProgram(std::string_view word) {
    for (std::string_view name : {std::string_view("quib"), std::string_view("quib-cli")}) {
        if (word == name) return true;
        if (word.size() > name.size() && word.substr(word.size() - name.size()) == name &&
            word[word.size() - name.size() - 1] == '/') {
            return true;
        }
    }
    return false;
}

// Skips one run of blanks (at least one) and then `literal`; npos when either is missing.
std::size_t afterBlanksAnd(std::string_view text, std::size_t at, std::string_view literal) {
    const std::size_t start = at;
    while (at < text.size() && isBlank(text[at])) ++at;
    // `at` is at most the text's size here, where substr gives an empty piece instead of throwing,
    // so a line that ends early is a plain mismatch.
    if (at == start || text.substr(at, literal.size()) != literal) return std::string_view::npos;
    return at + literal.size();
}

// "[ \t]+agent[ \t]+event[ \t]+<word>([ \t\r\n]|$)" at the start of the rest.
bool restNamesEvent(std::string_view rest, Event event) {
    std::size_t at = afterBlanksAnd(rest, 0, "agent");
    if (at != std::string_view::npos) at = afterBlanksAnd(rest, at, "event");
    if (at != std::string_view::npos) at = afterBlanksAnd(rest, at, word(event));
    if (at == std::string_view::npos) return false;
    // The event's word must end here, so "stopped" is not taken for "stop". What follows the blank
    // is ignored, which lets the redirection that line() adds pass.
    return at == rest.size() || isBlank(rest[at]) || rest[at] == '\r' || rest[at] == '\n';
}

// "[ \t]+agent[ \t]+todo:\*" and nothing more.
bool restNamesTodoRule(std::string_view rest) {
    std::size_t at = afterBlanksAnd(rest, 0, "agent");
    if (at != std::string_view::npos) at = afterBlanksAnd(rest, at, "todo:*");
    // A failed match is npos, which cannot equal the size, so it gives false here too.
    return at == rest.size();
}

// Null when the group is no object or its "hooks" is missing or no list; callers then skip the
// group or keep it untouched. The pointer reaches into `group` and is good as long as that lives
// unchanged.
const std::vector<OrderedJSON>* hooksList(const OrderedJSON& group) {
    const OrderedJSON* hooks = group.isObject() ? group.get("hooks") : nullptr;
    return hooks ? hooks->arrayValue() : nullptr;
}

std::string joined(const std::vector<std::string>& words, std::string last) {
    std::string out;
    for (const std::string& w : words) out += w + " ";
    return out + last;
}

std::string systemReason(int error) { return std::strerror(error); }

// What a member holds, as a refusal names it.
std::string kindPhrase(const OrderedJSON& value) {
    switch (value.kind()) {
        case OrderedJSON::Kind::object: return "a JSON object";
        case OrderedJSON::Kind::array: return "a list";
        case OrderedJSON::Kind::string: return "a text";
        case OrderedJSON::Kind::number: return "a number";
        case OrderedJSON::Kind::boolean: return *value.boolValue() ? "true" : "false";
        case OrderedJSON::Kind::null: return "null";
    }
    return "a value";
}

std::string quotedName(std::string_view name) { return "\"" + std::string(name) + "\""; }

// Follows symbolic links to the file they name, so a linked settings file is written
// through its link and the link stays.
fs::path resolvedTarget(const fs::path& path) {
    fs::path current = path;
    std::error_code error;
    // The limit of 40 steps ends a ring of links that would otherwise be followed forever.
    for (int step = 0; step < 40 && fs::is_symlink(current, error); ++step) {
        const fs::path next = fs::read_symlink(current, error);
        if (error) break;
        // A relative link counts from the folder of the link itself: /a/s.json pointing to
        // ../b/t.json becomes /a/../b/t.json.
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    // The weak form accepts a path whose last parts do not exist, so a link to a file not yet
    // there still gives the place to create it.
    const fs::path resolved = fs::weakly_canonical(current, error);
    return error ? current.lexically_normal() : resolved;
}

// Reads a file named by outside input without blocking on a FIFO or reading a device.
std::string readRegularFile(const fs::path& path) {
    // Without O_NONBLOCK, opening a FIFO would wait until someone writes to it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw FileError(systemReason(errno), errno);
    struct stat info {};
    // Asked of the open descriptor, not of the path, so the file judged is the one that is then
    // read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw FileError("not a regular file", 0);
    }
    std::string text;
    char buffer[65536];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // Saved before close(), which may set errno itself.
            const int error = errno;
            ::close(fd);
            throw FileError(systemReason(error), error);
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

bool isOnlyBlank(std::string_view text) {
    // An empty text passes as well, so an empty settings file reads as an empty object and not as
    // a parse error.
    for (char32_t c : QuibFold::scalars(text)) {
        const bool lineBreak = (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
        if (!lineBreak && !u_isUWhiteSpace(static_cast<UChar32>(c))) return false;
    }
    return true;
}

}  // namespace

// ---- errors ---------------------------------------------------------------------------

InstallError::InstallError(Case kind, std::string path, std::string reason,
                           std::string description)
    : std::runtime_error(std::move(description)),
      kind_(kind),
      path_(std::move(path)),
      reason_(std::move(reason)) {}

InstallError InstallError::notInstalled(std::string folder) {
    // Built before the return line, which moves `folder` away. The other makers keep the same
    // order.
    std::string text = "Claude Code's settings folder was not found at " + folder +
                       ". Run Claude Code once, then try again.";
    return InstallError(Case::notInstalled, std::move(folder), "", std::move(text));
}

InstallError InstallError::unreadable(std::string path, std::string reason) {
    std::string text = "Claude Code's settings at " + path + " could not be read (" + reason +
                       "). Nothing was changed.";
    return InstallError(Case::unreadable, std::move(path), std::move(reason), std::move(text));
}

InstallError InstallError::notAnObject(std::string path) {
    std::string text =
        "Claude Code's settings at " + path + " are not a JSON object. Nothing was changed.";
    return InstallError(Case::notAnObject, std::move(path), "", std::move(text));
}

InstallError InstallError::memberIsNot(std::string path, std::string_view member,
                                       std::string_view wanted, const OrderedJSON& found) {
    // Gives, for instance, "hooks" is a list, not a JSON object. `member` arrives with its
    // quotation marks already on.
    std::string reason = std::string(member) + " is " + kindPhrase(found) + ", not " +
                         std::string(wanted);
    std::string text =
        "In Claude Code's settings at " + path + ", " + reason + ". Nothing was changed.";
    return InstallError(Case::memberIsNot, std::move(path), std::move(reason), std::move(text));
}

InstallError InstallError::unwritable(std::string path, std::string reason) {
    std::string text = "Claude Code's settings at " + path + " could not be written (" + reason +
                       "). Nothing was changed.";
    return InstallError(Case::unwritable, std::move(path), std::move(reason), std::move(text));
}

InstallError InstallError::randomisedCommand(std::string command) {
    std::string text = command +
                       " is a copy macOS runs from a temporary place, gone after a restart. Move "
                       "Quib to Applications, open it from there, then try again. Nothing was "
                       "changed.";
    return InstallError(Case::randomisedCommand, std::move(command), "", std::move(text));
}

// ---- own entries ----------------------------------------------------------------------

std::optional<Installer::ShellWord> Installer::readShellWord(std::string_view text) {
    // Quoted and bare parts join into one word: /opt/'my app'/quib gives the word /opt/my
    // app/quib, and `end` is 18, counted in the raw text with its quotes. Nothing is expanded, so
    // a "$" stays as it stands. None comes back for an unclosed quote, a lone backslash at the end
    // or a shell operator outside quotes.
    std::string word;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (isBlank(c)) break;
        if (c == '\'') {
            // Single quotes know no escapes: all up to the next one is literal.
            const std::size_t close = text.find('\'', i + 1);
            if (close == std::string_view::npos) return std::nullopt;
            word.append(text.substr(i + 1, close - i - 1));
            i = close + 1;
        } else if (c == '"') {
            std::size_t k = i + 1;
            while (true) {
                if (k >= text.size()) return std::nullopt;
                const char d = text[k];
                if (d == '"') break;
                // Inside double quotes a backslash escapes just these four characters; before
                // another one it stays in the word, so "a\b" keeps all three.
                if (d == '\\' && k + 1 < text.size() &&
                    std::string_view("$\\\"`").find(text[k + 1]) != std::string_view::npos) {
                    word.push_back(text[k + 1]);
                    k += 2;
                    continue;
                }
                word.push_back(d);
                ++k;
            }
            i = k + 1;
        } else if (c == '\\') {
            if (i + 1 >= text.size()) return std::nullopt;
            word.push_back(text[i + 1]);
            i += 2;
        } else if (std::string_view(";&|<>()`\n\r").find(c) != std::string_view::npos) {
            return std::nullopt;
        } else {
            word.push_back(c);
            ++i;
        }
    }
    // No progress means an empty text or a leading blank. An empty pair of quotes is a valid empty
    // word, with `i` at 2.
    if (i == 0) return std::nullopt;
    return ShellWord{std::move(word), i};
}

std::optional<Installer::ParsedCommand> Installer::parseOwnCommand(std::string_view command) {
    std::string_view rest = command;
    while (!rest.empty() && (isBlank(rest.front()) || rest.front() == '\n' || rest.front() == '\r')) {
        rest.remove_prefix(1);
    }
    // From A='x y' /opt/quib agent event stop come the assignment A='x y', the program /opt/quib
    // and the rest " agent event stop". The rest keeps its leading blank, which the tests on it
    // require.
    ParsedCommand parsed;
    while (startsWithAssignment(rest)) {
        const auto word = readShellWord(rest);
        if (!word) return std::nullopt;
        // A blank must follow, since an assignment at the end of the text has no program to run.
        if (word->end >= rest.size() || !isBlank(rest[word->end])) return std::nullopt;
        // The raw text is kept, not the unquoted word, so it can be written back with the quoting
        // it had.
        parsed.assignments.emplace_back(rest.substr(0, word->end));
        rest.remove_prefix(word->end);
        while (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
    }
    const auto program = readShellWord(rest);
    if (!program || !isProgram(program->word)) return std::nullopt;
    parsed.program = program->word;
    parsed.rest = std::string(rest.substr(program->end));
    return parsed;
}

// The arguments must name this very event. Where the entry sits in the settings plays no part, so
// callers choose which list to search.
std::optional<Installer::ParsedCommand> Installer::ownHook(const OrderedJSON& entry, Event event) {
    if (!entry.isObject()) return std::nullopt;
    const OrderedJSON* type = entry.get("type");
    const OrderedJSON* line = entry.get("command");
    if (!type || !type->stringValue() || *type->stringValue() != "command") return std::nullopt;
    if (!line || !line->stringValue()) return std::nullopt;
    auto parsed = parseOwnCommand(*line->stringValue());
    if (!parsed || !restNamesEvent(parsed->rest, event)) return std::nullopt;
    return parsed;
}

// Tries each event in turn, so an own entry is recognised even under another event's hook name,
// and removal finds it there.
std::optional<Event> Installer::ownHookEvent(const OrderedJSON& entry) {
    for (Event event : allEvents) {
        if (ownHook(entry, event)) return event;
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> Installer::ownRuleAssignments(const OrderedJSON& element) {
    const std::string* text = element.stringValue();
    if (!text || text->size() < 6 || text->rfind("Bash(", 0) != 0 || text->back() != ')') {
        return std::nullopt;
    }
    const auto parsed = parseOwnCommand(std::string_view(*text).substr(5, text->size() - 6));
    if (!parsed || !restNamesTodoRule(parsed->rest)) return std::nullopt;
    return parsed->assignments;
}

// Collects what stands before own commands, such as a variable set for the tool, so that a new
// install can carry it over.
Installer::Assignments Installer::assignments(const OrderedJSON& settings) {
    Assignments found;
    if (const OrderedJSON* hooks = settings.get("hooks"); hooks && hooks->members()) {
        for (const OrderedJSON::Member& member : *hooks->members()) {
            const auto* groups = member.value.arrayValue();
            if (!groups) continue;
            for (const OrderedJSON& group : *groups) {
                const auto* entries = hooksList(group);
                if (!entries) continue;
                for (const OrderedJSON& entry : *entries) {
                    const auto event = ownHookEvent(entry);
                    // The first own entry of an event decides, even one without assignments: it
                    // stores an empty list, and later entries are passed over.
                    if (!event || found.events.count(*event)) continue;
                    found.events[*event] = ownHook(entry, *event)->assignments;
                }
            }
        }
    }
    if (const OrderedJSON* permissions = settings.get("permissions")) {
        if (const OrderedJSON* allow = permissions->get("allow"); allow && allow->arrayValue()) {
            for (const OrderedJSON& element : *allow->arrayValue()) {
                if (auto words = ownRuleAssignments(element)) {
                    found.rule = *words;
                    break;
                }
            }
        }
    }
    return found;
}

// Drops own entries and then whatever that leaves empty: the group, the event's member and at last
// "hooks" itself. A group that also holds a foreign entry keeps it along with its other members,
// such as a matcher. Parts of an unexpected shape are copied as they are.
OrderedJSON Installer::removingHooks(const OrderedJSON& settings) {
    const OrderedJSON* hooks = settings.get("hooks");
    if (!hooks || !hooks->members() || hooks->members()->empty()) return settings;
    bool removedAny = false;
    std::vector<OrderedJSON::Member> kept;
    for (const OrderedJSON::Member& member : *hooks->members()) {
        const auto* groups = member.value.arrayValue();
        if (!groups) {
            kept.push_back(member);
            continue;
        }
        std::vector<OrderedJSON> keptGroups;
        for (const OrderedJSON& group : *groups) {
            const auto* entries = hooksList(group);
            if (!entries) {
                keptGroups.push_back(group);
                continue;
            }
            std::vector<OrderedJSON> keptEntries;
            for (const OrderedJSON& entry : *entries) {
                if (!ownHookEvent(entry)) keptEntries.push_back(entry);
            }
            // Equal sizes mean no entry was own. This also keeps a group whose list was empty from
            // the start.
            if (keptEntries.size() == entries->size()) {
                keptGroups.push_back(group);
                continue;
            }
            removedAny = true;
            if (keptEntries.empty()) continue;
            OrderedJSON changed = group;
            changed.set("hooks", OrderedJSON::array(std::move(keptEntries)));
            keptGroups.push_back(std::move(changed));
        }
        // Goes when removal emptied the list; a list that was already empty stays.
        if (keptGroups.empty() && !groups->empty()) continue;
        // The member itself stays as written, its key's escapes included.
        kept.push_back(member);
        kept.back().value = OrderedJSON::array(std::move(keptGroups));
    }
    if (!removedAny) return settings;
    OrderedJSON result = settings;
    if (kept.empty()) result.set("hooks", std::nullopt);
    else result.set("hooks", OrderedJSON::object(std::move(kept)));
    return result;
}

OrderedJSON Installer::removingOwn(const OrderedJSON& settings) {
    OrderedJSON result = removingHooks(settings);
    const OrderedJSON* permissions = result.get("permissions");
    if (!permissions || !permissions->isObject()) return result;
    const OrderedJSON* allow = permissions->get("allow");
    if (!allow || !allow->arrayValue()) return result;
    std::vector<OrderedJSON> kept;
    for (const OrderedJSON& element : *allow->arrayValue()) {
        if (!ownRuleAssignments(element)) kept.push_back(element);
    }
    // Without an own rule the permissions stay as they are, an empty "allow" list included.
    if (kept.size() == allow->arrayValue()->size()) return result;
    OrderedJSON changed = *permissions;
    if (kept.empty()) changed.set("allow", std::nullopt);
    else changed.set("allow", OrderedJSON::array(std::move(kept)));
    // {"permissions": {"allow": [own rule]}} loses the whole member, while a "deny" list beside it
    // would keep "permissions" in place.
    if (changed.members()->empty()) result.set("permissions", std::nullopt);
    else result.set("permissions", std::move(changed));
    return result;
}

// ---- the installer --------------------------------------------------------------------

Installer::Installer(fs::path settings, std::string commandPath)
    : settingsURL(std::move(settings)), command(std::move(commandPath)) {}

std::string Installer::shellWord(std::string_view word) {
    // An empty word must be quoted too, or it would vanish from the command line.
    bool safe = !word.empty();
    for (char c : word) safe = safe && safeCharacters.find(c) != std::string_view::npos;
    if (safe) return std::string(word);
    std::string out = "'";
    for (char c : word) {
        // An apostrophe closes the quotes, adds an escaped one and opens them again: it's becomes
        // 'it'\''s', which readShellWord() reads back as it's.
        if (c == '\'') out += "'\\''";
        else out.push_back(c);
    }
    return out + "'";
}

// Gives, for instance, /opt/quib agent event stop 2>/dev/null || true. The ending keeps a missing
// or failing tool from reporting an error to the agent, while standard output stays open for the
// reply. The form must remain one that ownHook() recognises, program name included; otherwise
// isInstalled() says no and a further install adds a second entry.
std::string Installer::line(Event event, const std::vector<std::string>& assignments) const {
    return joined(assignments, shellWord(command) + " agent event " + std::string(word(event)) +
                                   " 2>/dev/null || true");
}

// Must stay in step with ownRuleAssignments(), which finds this rule again for removal.
std::string Installer::permissionRule(const std::vector<std::string>& assignments) const {
    return "Bash(" + joined(assignments, shellWord(command) + " agent todo:*") + ")";
}

// A missing or blank file counts as an empty object. `creating` adds one demand for a missing
// file: its folder must exist, which is taken as the sign that the agent has been run.
OrderedJSON Installer::readSettings(bool creating) const {
    const std::string path = settingsURL.string();
    std::error_code error;
    if (fs::exists(settingsURL, error)) {
        std::string text;
        try {
            text = readRegularFile(settingsURL);
        } catch (const FileError& failure) {
            throw InstallError::unreadable(path, failure.what());
        }
        if (!isValidUtf8(text)) throw InstallError::unreadable(path, "the file is not UTF-8 text");
        if (isOnlyBlank(text)) return OrderedJSON::object();
        OrderedJSON settings;
        try {
            settings = OrderedJSON::parse(text);
        } catch (const OrderedJSON::ParseError& failure) {
            throw InstallError::unreadable(path, failure.errorDescription());
        }
        if (!settings.isObject()) throw InstallError::notAnObject(path);
        return settings;
    }
    if (creating) {
        const fs::path folder = settingsURL.parent_path();
        if (!fs::is_directory(folder, error)) throw InstallError::notInstalled(folder.string());
    }
    return OrderedJSON::object();
}

void Installer::write(const OrderedJSON& settings) const {
    const std::string path = settingsURL.string();
    // The link's target is what gets written, while errors go on naming the path the user knows.
    const fs::path target = resolvedTarget(settingsURL);
    struct stat info {};
    const bool exists = ::stat(target.c_str(), &info) == 0;
    // Checked on the mode bits as well, since a process of the superuser may write anything.
    if (exists && ((info.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)) {
        throw InstallError::unwritable(path, "the file is read-only");
    }
    // A new file ends in a line feed; an existing one keeps the ending it had, with or without.
    bool finalLineFeed = true;
    if (exists) {
        try {
            const std::string current = readRegularFile(target);
            finalLineFeed = !current.empty() && current.back() == '\n';
        } catch (const FileError&) {
            finalLineFeed = true;
        }
    }
    std::string text = settings.text();
    if (finalLineFeed) text.push_back('\n');
    // An existing file keeps its permission bits, so settings that were private to the user do not
    // become readable to others.
    const mode_t mode = exists ? (info.st_mode & 07777) : 0644;
    try {
        writeFileAtomically(target, text, mode);
    } catch (const FileError& failure) {
        // A system error number gives the system's wording; zero means the message itself holds
        // the reason.
        throw InstallError::unwritable(
            path, failure.error() != 0 ? systemReason(failure.error()) : failure.what());
    }
    if (exists) ::chmod(target.c_str(), mode);
}

void Installer::install() const {
    if (command.find("/AppTranslocation/") != std::string::npos) {
        throw InstallError::randomisedCommand(command);
    }
    const OrderedJSON read = readSettings(true);
    // Must come from `read`: the own entries that hold these words are gone from `settings`.
    const Assignments words = assignments(read);
    OrderedJSON settings = removingOwn(read);

    // A member in the way is named and left as it is: nothing of the user's is replaced.
    const auto refuse = [&](const std::string& member, std::string_view wanted,
                            const OrderedJSON& found) {
        return InstallError::memberIsNot(settingsURL.string(), member, wanted, found);
    };
    OrderedJSON hooks = OrderedJSON::object();
    if (const OrderedJSON* present = settings.get("hooks")) {
        if (!present->isObject()) throw refuse(quotedName("hooks"), "a JSON object", *present);
        hooks = *present;
    }
    // All five are checked before the next loop, which can then append to a list or start one.
    for (Event event : allEvents) {
        const OrderedJSON* present = hooks.get(hook(event));
        if (present && !present->arrayValue()) {
            throw refuse(quotedName(hook(event)) + " in " + quotedName("hooks"), "a list",
                         *present);
        }
    }
    for (Event event : allEvents) {
        const auto found = words.events.find(event);
        std::vector<OrderedJSON::Member> entry{
            {"type", OrderedJSON::string("command")},
            {"command", OrderedJSON::string(
                            line(event, found == words.events.end() ? std::vector<std::string>{}
                                                                    : found->second))},
        };
        // handle() returns no reply for these two events, so the agent need not wait for them.
        // Session start and prompt may print advice and must be waited for.
        if (event == Event::stop || event == Event::idle) {
            entry.emplace_back("async", OrderedJSON::boolean(true));
        }
        entry.emplace_back("timeout", OrderedJSON::number(std::to_string(hookTimeout)));
        std::vector<OrderedJSON::Member> group;
        // Narrows the notification hook to the kind that handle() acts on.
        if (event == Event::idle) group.emplace_back("matcher", OrderedJSON::string("idle_prompt"));
        group.emplace_back("hooks", OrderedJSON::array({OrderedJSON::object(std::move(entry))}));

        const std::string name(hook(event));
        std::vector<OrderedJSON> list;
        if (const OrderedJSON* present = hooks.get(name); present && present->arrayValue()) {
            list = *present->arrayValue();
        }
        // Added as a group of its own at the end, so the user's groups keep their order and
        // content.
        list.push_back(OrderedJSON::object(std::move(group)));
        hooks.set(name, OrderedJSON::array(std::move(list)));
    }
    settings.set("hooks", std::move(hooks));

    OrderedJSON permissions = OrderedJSON::object();
    if (const OrderedJSON* present = settings.get("permissions")) {
        if (!present->isObject()) {
            throw refuse(quotedName("permissions"), "a JSON object", *present);
        }
        permissions = *present;
    }
    std::vector<OrderedJSON> allow;
    if (const OrderedJSON* present = permissions.get("allow")) {
        if (!present->arrayValue()) {
            throw refuse(quotedName("allow") + " in " + quotedName("permissions"), "a list",
                         *present);
        }
        allow = *present->arrayValue();
    }
    allow.push_back(OrderedJSON::string(permissionRule(words.rule)));
    permissions.set("allow", OrderedJSON::array(std::move(allow)));
    settings.set("permissions", std::move(permissions));
    write(settings);
}

// False means the file was left alone, because it is missing or holds nothing of ours. Settings
// that cannot be read or written throw an InstallError.
bool Installer::remove() const {
    std::error_code error;
    if (!fs::exists(settingsURL, error)) return false;
    const OrderedJSON read = readSettings(false);
    const OrderedJSON changed = removingOwn(read);
    // Without this the file would be written out anew even when there was nothing to remove.
    if (changed == read) return false;
    write(changed);
    return true;
}

// True when all five events have an own entry under their own hook name; four are not enough. The
// permission rule is not asked about, nor whether the entries name this object's `command`.
// Unreadable settings count as not installed.
bool Installer::isInstalled() const {
    OrderedJSON settings;
    try {
        settings = readSettings(false);
    } catch (const InstallError&) {
        return false;
    }
    const OrderedJSON* hooks = settings.get("hooks");
    if (!hooks) return false;
    for (Event event : allEvents) {
        const OrderedJSON* groups = hooks->get(hook(event));
        bool found = false;
        if (groups && groups->arrayValue()) {
            for (const OrderedJSON& group : *groups->arrayValue()) {
                const auto* entries = hooksList(group);
                if (!entries) continue;
                for (const OrderedJSON& entry : *entries) found = found || ownHook(entry, event);
            }
        }
        if (!found) return false;
    }
    return true;
}

// Gives the program of the first own entry in the order of `allEvents`, not of the file. It comes
// unquoted, so it can be used as a path.
std::optional<std::string> Installer::hookCommand() const {
    OrderedJSON settings;
    try {
        settings = readSettings(false);
    } catch (const InstallError&) {
        return std::nullopt;
    }
    const OrderedJSON* hooks = settings.get("hooks");
    if (!hooks) return std::nullopt;
    for (Event event : allEvents) {
        const OrderedJSON* groups = hooks->get(hook(event));
        if (!groups || !groups->arrayValue()) continue;
        for (const OrderedJSON& group : *groups->arrayValue()) {
            const auto* entries = hooksList(group);
            if (!entries) continue;
            for (const OrderedJSON& entry : *entries) {
                if (auto parsed = ownHook(entry, event)) return parsed->program;
            }
        }
    }
    return std::nullopt;
}

bool Installer::hookCommandIsMissing(const ExecutableTest& isExecutable) const {
    if (!isInstalled()) return false;
    // A second read of the file, which may have changed since isInstalled(), so no program at all
    // is still possible here.
    const auto program = hookCommand();
    // A bare name such as "quib" is looked up by the shell through PATH and cannot be judged as a
    // file, so it is not reported missing.
    if (!program || program->empty() || program->front() != '/') return false;
    // A translocated copy counts as missing even while it can still be run, since its place is
    // temporary.
    if (program->find("/AppTranslocation/") != std::string::npos) return true;
    return !isExecutable(*program);
}

}  // namespace quib::ClaudeCode
