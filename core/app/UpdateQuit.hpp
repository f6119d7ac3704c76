#pragma once
// Whether a quit of the app belongs to the user logging out, restarting or shutting down.
#include <cstdint>
#include <set>
#include <string_view>

namespace quib {

struct UpdateQuit {
    // The codes of "logo", "rlgo", "rest", "rrst", "shut" and "rsdn"; built once.
    static const std::set<std::uint32_t>& sessionEndingReasons();
    // The UTF-8 bytes of the text's first four characters, each shifted in from the right;
    // bits moved past the top are lost. The empty text gives 0.
    static std::uint32_t fourCharCode(std::string_view text);
    static bool endsSession(std::uint32_t quitReason, bool powerOffAnnounced);
};

}  // namespace quib
