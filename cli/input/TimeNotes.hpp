#pragma once
#include <algorithm>
#include <string>
#include <vector>

namespace quib::cli {

// Lines printed under a command's result (a time that the clocks show twice, and the
// like). One box is shared by everything a command runs, so it is passed by pointer.
struct TimeNotes {
    std::vector<std::string> lines;

    // The same sentence is kept once, however often it comes up.
    void add(std::string line) {
        if (std::find(lines.begin(), lines.end(), line) == lines.end()) {
            lines.push_back(std::move(line));
        }
    }
};

}  // namespace quib::cli
