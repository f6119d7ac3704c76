#pragma once
// A note that one of this Mac's picks on a question did not stand: another Mac had
// decided the same question first, without this Mac knowing, and chose another side.
#include <cstddef>
#include <functional>
#include <string>

#include "support/Instant.hpp"

namespace quib {

struct ConflictOverruled {
    std::string decision;  // "machine:seq" of this Mac's overruled decision; also its id
    std::string title;     // the record the pick was about
    std::string machine;   // the shown name of the machine whose pick stands
    Instant at{};          // when this Mac's pick was made
    std::string text;      // the sentence shown

    const std::string& id() const { return decision; }

    // The note with its sentence composed from the title and the machine.
    static ConflictOverruled make(std::string decision, std::string title, std::string machine,
                                  Instant at);

    friend bool operator==(const ConflictOverruled&, const ConflictOverruled&) = default;
};

}  // namespace quib

template <>
struct std::hash<quib::ConflictOverruled> {
    std::size_t operator()(const quib::ConflictOverruled& note) const noexcept;
};
