#include "sync/PathError.hpp"

#include <utility>

namespace quib {

namespace {

std::string describePathError(PathError::Kind kind, const std::string& payload) {
    switch (kind) {
        case PathError::Kind::unreachable:
            return "The sync folder cannot be reached: " + payload + ".";
        case PathError::Kind::notQuibFolder:
            return payload + " is not a Quib folder: it holds other files and no quib-path.json.";
        case PathError::Kind::otherQuibFolder:
            return "This is another Quib folder: " + payload +
                   " was not started from the one this Mac joined.";
        case PathError::Kind::clash:
            return "Another Mac wrote " + payload + " with other actions.";
        case PathError::Kind::spoilt:
            return payload + " on the path cannot be read.";
        case PathError::Kind::unsupportedFolder:
        case PathError::Kind::cloud:
        case PathError::Kind::unavailable:
            break;
    }
    return payload;
}

}  // namespace

PathError::PathError(Kind kind, std::string payload)
    : std::runtime_error(describePathError(kind, payload)),
      kind_(kind),
      payload_(std::move(payload)) {}

}  // namespace quib
