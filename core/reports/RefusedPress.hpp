#pragma once
// Why a press on a timeline block starts no drag, in the words the window shows.
#include <optional>
#include <string>
#include <utility>

namespace quib {

struct RefusedPress {
    enum class Kind { anotherMac, runningEnd };
    Kind kind = Kind::runningEnd;
    std::optional<std::string> machine{};  // only for `anotherMac`: the Mac's shown name

    // The timer runs on another Mac, named when its name is known.
    static RefusedPress anotherMac(std::optional<std::string> machine) {
        return {Kind::anotherMac, std::move(machine)};
    }
    static RefusedPress runningEnd() { return {Kind::runningEnd, std::nullopt}; }

    // "Running on Studio. Stop it there first."; "Still running. Its end is set when the
    // timer stops."
    std::string text() const;

    friend bool operator==(const RefusedPress&, const RefusedPress&) = default;
};

}  // namespace quib
