#pragma once
// The one place where machines are listed, found, renamed and forgotten, and where the
// system asks when a machine last did something; also the names under which machines are
// shown: every device row's key with its name (or a placeholder), earlier keys of a machine
// speaking under its latest key's name and counting towards its latest key's activity.
#include <chrono>
#include <cstddef>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actionlog/DeviceRows.hpp"
#include "actionlog/Machine.hpp"
#include "model/TimeEntry.hpp"
#include "support/Instant.hpp"

namespace quib {

class AppDatabase;
class Database;

class MachineService {
public:
    static constexpr std::chrono::seconds awayAfter{2'592'000};     // 30 days
    static constexpr std::size_t maxNameLength = machineNameLimit;  // user-perceived characters

    // What the service refuses; the description is one sentence without a full stop.
    class MachineError : public std::exception {
    public:
        enum class Case { notFound, ambiguous, forgettingHere, emptyName, nameTooLong };

        static MachineError notFound(std::string text);
        static MachineError ambiguous(std::string text, std::vector<std::string> candidates);
        static MachineError forgettingHere();
        static MachineError emptyName();
        static MachineError nameTooLong();

        Case kind() const { return kind_; }
        // The caller's text, untrimmed (not found and ambiguous).
        const std::string& text() const { return text_; }
        const std::vector<std::string>& candidates() const { return candidates_; }
        std::string description() const;
        const char* what() const noexcept override { return description_.c_str(); }

        friend bool operator==(const MachineError& a, const MachineError& b) {
            return a.kind_ == b.kind_ && a.text_ == b.text_ && a.candidates_ == b.candidates_;
        }

    private:
        MachineError(Case kind, std::string text, std::vector<std::string> candidates);
        Case kind_;
        std::string text_;
        std::vector<std::string> candidates_;
        std::string description_;
    };

    struct Forgotten {
        Machine machine;                 // as listed after the write
        std::vector<TimeEntry> stopped;  // the entries the forget ended, in start order
    };

    explicit MachineService(AppDatabase& db) : db_(db) {}

    // The machines a user is shown, in list order, in one read.
    std::vector<Machine> list() const;
    // One machine from typed text, among every machine (forgotten ones too).
    Machine resolve(std::string_view text) const;
    // Gives the machine `text` names the new name in one logged write ("machine.rename"),
    // only when it differs; the machine as read again afterwards.
    Machine rename(std::string_view text, std::string_view newName, Instant now) const;
    // Ends the machine's running entries at the last thing it did and marks it forgotten,
    // in one background "machine.forget" write; a forgotten machine writes nothing.
    Forgotten forget(std::string_view text, Instant now) const;
    // Ends every running entry of a forgotten machine where the forget would have: at the
    // last thing that machine did, never after `now`, as background "entry.stop" writes.
    // Entries under a key of `ownKey`'s chain are this Mac's to run and stay. Runs inside
    // the caller's write; answers how many it ended.
    static int endForgottenTimers(Database& db, std::string_view ownKey, Instant now);
    // lastChange in one read, with this Mac's key.
    std::optional<Instant> lastChange(std::string_view key, Instant now) const;

    // The upper-case text of the UUID `text` spells; none otherwise.
    static std::optional<std::string> key(const std::optional<std::string>& text);
    // The machine `text` names among `machines` (in list order): a key or earlier key, a
    // name, then from 4 characters on the start of a key, all ignoring case.
    static Machine match(std::string_view text, const std::vector<Machine>& machines);

    // Typed text as one trimmed line; throws emptyName or nameTooLong.
    static std::string normalizedName(std::string_view text);

    // Every machine the data knows, sorted; forgotten machines without recorded time only
    // with `all`, rows stated by another key never. Reads inside the caller's read.
    static std::vector<Machine> machineRows(Database& db, const std::optional<std::string>& here,
                                            bool all);
    // A machine is listed unless it is forgotten, is not this Mac and has no entry time
    // under any of its keys.
    static bool isListed(const Machine& machine, const std::map<std::string, Instant>& times);
    // The earlier keys of another machine, oldest first, over every row's successor link.
    static std::vector<std::string> oldestFirst(std::vector<std::string> keys,
                                                const std::vector<Device>& devices);

    // How many successor links lead on from `key` before they end or loop.
    static int successorSteps(const std::string& key,
                              const std::map<std::string, std::string>& successors);
    // Older keys (more steps to their chain's end) first, then by text.
    static bool olderKeyFirst(const std::string& a, const std::string& b,
                              const std::map<std::string, std::string>& successors);
    // Each device row whose successor is a UUID, from its key to that successor's.
    static std::map<std::string, std::string> successorMap(const std::vector<Device>& rows);

    // Reads the device rows (and this Mac's chain of keys when `here` is a UUID) inside
    // the caller's read; throws the database's errors and writes nothing.
    static MachineNameMap names(Database& db, const std::optional<std::string>& here);

    // When the machine of `key` last changed the log, through any key that stands for
    // it, never after `now`; none for a key that is no UUID or names a snapshot, and
    // when nothing of it is known. Throws the database's errors.
    static std::optional<Instant> lastChange(Database& db, std::string_view key,
                                             const std::optional<std::string>& here, Instant now);

    // Each device row with a successor that is a UUID, from its key to the key at the
    // end of its successor links (a cycle stops on the key before the repeat).
    static std::map<std::string, std::string> successorEnds(const std::vector<Device>& rows);

    // Each earlier key to the key it now speaks under: successor links outside this
    // Mac's chain (never into it), and every chain key but the last to the last.
    // `chain` is empty when there is none.
    static std::map<std::string, std::string> keyAliases(const std::vector<Device>& rows,
                                                         const std::vector<std::string>& chain);

    // Every device row, as far as names, the list and successor links need it.
    static std::vector<Device> deviceRows(Database& db);

    // "Unnamed (3F2A5B7C)": what a key without a name shows.
    static std::string placeholder(std::string_view key);

    // The latest wall time the log holds of one key as stored: its newest action by
    // sequence number, or its sequence mark. Inside the caller's read.
    static std::optional<Instant> latestWall(Database& db, const std::string& machine);

private:
    std::vector<Machine> all() const;
    AppDatabase& db_;
};

}  // namespace quib
