#pragma once
// Writes this tool's five hooks and its permission rule into Claude Code's settings file and
// takes them out again, leaving everything else in the file as it was: other members, other
// tools' hooks, their order and the exact text of their numbers. What counts as this tool's
// own is decided by reading each command line the way a POSIX shell splits words, so nothing
// of another tool's is ever rewritten.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "agents/ClaudeCode.hpp"
#include "agents/OrderedJSON.hpp"

namespace quib::ClaudeCode {

class InstallError : public std::runtime_error {
public:
    enum class Case {
        notInstalled,
        unreadable,
        notAnObject,
        memberIsNot,
        unwritable,
        randomisedCommand
    };

    static InstallError notInstalled(std::string folder);
    static InstallError unreadable(std::string path, std::string reason);
    static InstallError notAnObject(std::string path);
    // A member install must add to holds something else: `member` names it ("\"Stop\" in
    // \"hooks\""), `wanted` says what it must be ("a list"); the reason is the clause
    // "<member> is <what it holds>, not <wanted>".
    static InstallError memberIsNot(std::string path, std::string_view member,
                                    std::string_view wanted, const OrderedJSON& found);
    static InstallError unwritable(std::string path, std::string reason);
    static InstallError randomisedCommand(std::string command);

    Case kind() const { return kind_; }
    const std::string& path() const { return path_; }
    const std::string& reason() const { return reason_; }
    std::string errorDescription() const { return what(); }

    friend bool operator==(const InstallError& a, const InstallError& b) {
        return a.kind_ == b.kind_ && a.path_ == b.path_ && a.reason_ == b.reason_;
    }

private:
    InstallError(Case kind, std::string path, std::string reason, std::string description);

    Case kind_;
    std::string path_;
    std::string reason_;
};

class Installer {
public:
    using ExecutableTest = std::function<bool(const std::string& path)>;

    Installer(std::filesystem::path settingsURL, std::string command);

    std::filesystem::path settingsURL;
    std::string command;

    // Whether each of the five events carries one of this tool's hooks under its own name.
    bool isInstalled() const;
    // The program of the first own hook; none when there is none or the file does not read.
    std::optional<std::string> hookCommand() const;
    // Whether the installed hooks run an absolute path that is gone.
    bool hookCommandIsMissing(const ExecutableTest& isExecutable) const;
    // Writes fresh hooks and the permission rule; throws InstallError and then changes nothing.
    void install() const;
    // Takes out own hooks and rules; whether the file changed. Throws InstallError.
    bool remove() const;

    std::string line(Event event, const std::vector<std::string>& assignments) const;
    std::string permissionRule() const { return permissionRule({}); }
    std::string permissionRule(const std::vector<std::string>& assignments) const;
    // One word for a POSIX shell: bare when it holds only safe characters, else single-quoted.
    static std::string shellWord(std::string_view word);

    // ---- what is this tool's own --------------------------------------------------------
    struct ShellWord {
        std::string word;  // unquoted
        std::size_t end;   // where the word ends in the text
    };
    struct ParsedCommand {
        std::vector<std::string> assignments;  // as written, quotes included
        std::string program;                   // unquoted
        std::string rest;                      // the text after the program word
    };
    struct Assignments {
        std::map<Event, std::vector<std::string>> events;  // events with an own hook only
        std::vector<std::string> rule;
    };

    static std::optional<ShellWord> readShellWord(std::string_view text);
    // Assignment words, then a program named quib or quib-cli; none for anything else.
    static std::optional<ParsedCommand> parseOwnCommand(std::string_view command);
    // The event an own hook entry is for (the first word its line matches).
    static std::optional<Event> ownHookEvent(const OrderedJSON& entry);
    // The entry's parsed line when it is an own hook entry for exactly that event.
    static std::optional<ParsedCommand> ownHook(const OrderedJSON& entry, Event event);
    static std::optional<std::vector<std::string>> ownRuleAssignments(const OrderedJSON& element);
    static Assignments assignments(const OrderedJSON& settings);
    static OrderedJSON removingHooks(const OrderedJSON& settings);
    static OrderedJSON removingOwn(const OrderedJSON& settings);

private:
    OrderedJSON readSettings(bool creating) const;
    void write(const OrderedJSON& settings) const;
};

}  // namespace quib::ClaudeCode
