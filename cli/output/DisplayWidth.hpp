#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quib::cli {

// The number of terminal cells a text takes: wide (East Asian) characters and emoji two,
// marks, controls and format characters none, everything else one, measured per
// user-perceived character (extended grapheme cluster).
std::size_t displayWidth(std::string_view text);

// The text cut into user-perceived characters, in order; joined they give the text back.
std::vector<std::string_view> graphemeClusters(std::string_view text);

// The width of one user-perceived character.
std::size_t clusterWidth(std::string_view cluster);

}  // namespace quib::cli
