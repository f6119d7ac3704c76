#pragma once
// The failures of a path. Each carries one text and reads as the sentence the user sees;
// the sync state keeps that sentence as the pass's last error. A problem with one file is
// never a PathError: it is a Skipped.
#include <stdexcept>
#include <string>

namespace quib {

class PathError : public std::runtime_error {
public:
    enum class Kind {
        unreachable,        // "The sync folder cannot be reached: " + payload + "."
        unwritable,         // "The sync folder could not be written to: " + payload + "."
        notQuibFolder,      // payload + " is not a Quib folder: …"
        otherQuibFolder,    // "This is another Quib folder: " + payload + " was not …"
        startedTwice,       // "Two Macs each started " + payload + " as its first Mac …"
        unsupportedFolder,  // the payload, a whole sentence
        clash,              // "Another Mac wrote " + payload + " with other actions."
        spoilt,             // payload + " on the path cannot be read."
        cloud,              // the payload, a whole sentence
        unavailable,        // the payload, a whole sentence
    };

    PathError(Kind kind, std::string payload);

    static PathError unreachable(std::string what) { return {Kind::unreachable, std::move(what)}; }
    // A folder that was read but refused a write: its path and the system's reason.
    static PathError unwritable(std::string what) { return {Kind::unwritable, std::move(what)}; }
    static PathError notQuibFolder(std::string folder) {
        return {Kind::notQuibFolder, std::move(folder)};
    }
    static PathError otherQuibFolder(std::string folder) {
        return {Kind::otherQuibFolder, std::move(folder)};
    }
    // The folder holds this Mac's identity beside an older one that stands: two Macs each
    // became its first while their sync clients were apart, and this one's start lost.
    static PathError startedTwice(std::string folder) {
        return {Kind::startedTwice, std::move(folder)};
    }
    static PathError unsupportedFolder(std::string sentence) {
        return {Kind::unsupportedFolder, std::move(sentence)};
    }
    static PathError clash(std::string name) { return {Kind::clash, std::move(name)}; }
    static PathError spoilt(std::string name) { return {Kind::spoilt, std::move(name)}; }
    static PathError cloud(std::string sentence) { return {Kind::cloud, std::move(sentence)}; }
    static PathError unavailable(std::string sentence) {
        return {Kind::unavailable, std::move(sentence)};
    }

    // The fixed text and the payload joined with nothing added or removed.
    static std::string describe(Kind kind, const std::string& payload);
    // Whether a stored last error is the sentence of `startedTwice`, whatever its folder: the
    // sync state keeps errors as their sentences only.
    static bool isStartedTwice(const std::string& sentence);
    // Whether a stored last error is the sentence of a folder the pass refuses for what it is
    // (one Quib cannot sync through, one holding other files, another Quib folder, a start
    // that lost): no later pass joins it as it stands, where one that could not reach the
    // folder or write to it joins once it can.
    static bool refusesTheFolder(const std::string& sentence);

    Kind kind() const { return kind_; }
    const std::string& payload() const { return payload_; }
    std::string description() const { return what(); }

    friend bool operator==(const PathError& a, const PathError& b) {
        return a.kind_ == b.kind_ && a.payload_ == b.payload_;
    }

private:
    Kind kind_;
    std::string payload_;
};

}  // namespace quib
