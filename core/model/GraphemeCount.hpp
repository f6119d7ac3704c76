#pragma once
// How many user-perceived characters a text holds: the length limits on names, titles and
// notes count these, so a flag or an accented letter typed as two scalars counts once.
#include <unicode/brkiter.h>

#include <cstddef>
#include <string_view>

namespace quib {

// Extended grapheme clusters of `utf8`, as ICU's character break iterator finds them.
// Malformed UTF-8 counts each replacement character ICU reads it as.
std::size_t graphemeCount(std::string_view utf8);

// The first `count` user-perceived characters of `utf8`; the whole text when it holds no
// more.
std::string_view graphemePrefix(std::string_view utf8, std::size_t count);

// This thread's character break iterator over the root locale, made once; none when ICU
// cannot make one. Each caller sets its own text before walking it.
icu::BreakIterator* characterBreaks();

}  // namespace quib
