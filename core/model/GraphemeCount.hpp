#pragma once
// How many user-perceived characters a text holds: the length limits on names, titles and
// notes count these, so a flag or an accented letter typed as two scalars counts once.
#include <cstddef>
#include <string_view>

namespace quib {

// Extended grapheme clusters of `utf8`, as ICU's character break iterator finds them.
// Malformed UTF-8 counts each replacement character ICU reads it as.
std::size_t graphemeCount(std::string_view utf8);

}  // namespace quib
