#pragma once
// Why a path cannot be used now; the user reads it as its description.
#include <stdexcept>
#include <string>

namespace quib {

class PathError : public std::runtime_error {
public:
    enum class Kind {
        unreachable,
        notQuibFolder,
        otherQuibFolder,
        unsupportedFolder,
        clash,
        spoilt,
        cloud,
        unavailable
    };

    PathError(Kind kind, std::string payload);

    static PathError unreachable(std::string payload) { return {Kind::unreachable, payload}; }
    static PathError notQuibFolder(std::string folder) { return {Kind::notQuibFolder, folder}; }
    static PathError otherQuibFolder(std::string folder) { return {Kind::otherQuibFolder, folder}; }
    static PathError unsupportedFolder(std::string sentence) {
        return {Kind::unsupportedFolder, sentence};
    }
    static PathError clash(std::string name) { return {Kind::clash, name}; }
    static PathError spoilt(std::string name) { return {Kind::spoilt, name}; }
    static PathError cloud(std::string sentence) { return {Kind::cloud, sentence}; }
    static PathError unavailable(std::string sentence) { return {Kind::unavailable, sentence}; }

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
