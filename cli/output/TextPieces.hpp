#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace quib::cli {

// Where a long output goes while it is still being written, so it is never held whole: once
// the text written so far reaches `size` bytes, `handOn` writes it out and the text starts
// again. Empty: the run keeps its whole output in its result.
struct TextPieces {
    std::function<void(std::string_view piece)> handOn;
    std::size_t size = 64 * 1024;

    explicit operator bool() const { return static_cast<bool>(handOn); }
    // Hands the text on when it has reached the size.
    void offer(std::string& text) const {
        if (!handOn || text.size() < size) return;
        handOn(text);
        text.clear();
    }
};

}  // namespace quib::cli
