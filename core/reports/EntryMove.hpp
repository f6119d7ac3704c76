#pragma once
// A finished move of a time entry to another place, kept as the notice that offers its undo.
#include <string>
#include <string_view>

#include "reports/EntryPlace.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct EntryMove {
    static constexpr std::string_view undoButton = "Undo";

    Uuid id{};  // new for every move: names the move and its notice
    Uuid entryId{};
    EntryPlace from{};
    EntryPlace to{};
    double seconds = 0;   // whole seconds, never negative
    std::string place{};  // the destination as the notice names it

    EntryMove() = default;
    EntryMove(const Uuid& moved, EntryPlace before, EntryPlace after, double length,
              std::string destination);

    // "Moved 1h 05m to Website · Design".
    std::string title() const;

    friend bool operator==(const EntryMove&, const EntryMove&) = default;
};

}  // namespace quib
