#pragma once
// A user's request to move one skipped or unverified file of the path out of the way, so the
// sync goes on past it. The set-aside command and the app name the file by its id, as the
// sync status lists it ("<key>/<name>", or the name alone for a file under no key); only
// what the last pass listed may be moved, and the move itself is the path's.
#include <stdexcept>
#include <string>
#include <string_view>

#include "actionlog/Skipped.hpp"

namespace quib {

class ActionPath;
class AppDatabase;
class Database;

namespace MoveAside {

// Why an id may not be moved. Each reads as the sentence the user sees.
class Refusal : public std::runtime_error {
public:
    enum class Kind {
        notListed,  // payload: the id
        newer,      // payload: the skipped file's name
        locked,     // payload: the id; the sentence does not show it
        gone,       // payload: the id, listed still but no longer on the path
        joined,     // payload: the name of an identity file of a start Macs are on
        notJoined,  // payload: the name of an identity file, asked of a Mac that joined none
    };

    Refusal(Kind kind, std::string payload);

    static Refusal notListed(std::string id) { return {Kind::notListed, std::move(id)}; }
    static Refusal newer(std::string name) { return {Kind::newer, std::move(name)}; }
    static Refusal locked(std::string id) { return {Kind::locked, std::move(id)}; }
    static Refusal gone(std::string id) { return {Kind::gone, std::move(id)}; }
    static Refusal joined(std::string name) { return {Kind::joined, std::move(name)}; }
    static Refusal notJoined(std::string name) { return {Kind::notJoined, std::move(name)}; }

    static std::string describe(Kind kind, const std::string& payload);

    Kind kind() const { return kind_; }
    const std::string& payload() const { return payload_; }
    std::string description() const { return what(); }

    friend bool operator==(const Refusal& a, const Refusal& b) {
        return a.kind_ == b.kind_ && a.payload_ == b.payload_;
    }

private:
    Kind kind_;
    std::string payload_;
};

// What a caller asks before it moves anything.
inline constexpr std::string_view question =
    "Its actions are lost unless another Mac holds them; once its Mac is forgotten a snapshot "
    "covers the gap.";
// The same for an identity file of another start of the folder, which holds no actions.
inline constexpr std::string_view otherPathQuestion =
    "It names another start of this folder and holds none of any Mac's actions.";
inline constexpr std::string_view lockedSentence =
    "This Mac can't read some of Quib's iCloud records yet. If Advanced Data Protection is on, "
    "approve this Mac from one of your other devices.";

// What the id names, as the last pass left it in the sync state; changes nothing. Inside the
// caller's read. Throws Refusal, and the database's errors.
Skipped check(Database& db, std::string_view id);

// Checks the id in one read, then moves what it names through the path: a claim by its
// number, an identity file of a later start by its name, anything else as a batch file, with
// the claim that stands for it. Answers the id.
// Throws Refusal and the database's errors before anything moved, Refusal::gone when the
// file is no longer there, and whatever else the path's move throws (a PathError).
std::string perform(AppDatabase& app, ActionPath& path, const std::string& id);

}  // namespace MoveAside
}  // namespace quib
