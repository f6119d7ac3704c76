#pragma once
// Text rules the crash code shares: trimming as people see white space, and the scalars a
// report never carries (controls, line separators, invisible and direction-changing marks).
#include <string>
#include <string_view>
#include <vector>

namespace quib {

struct CrashText {
    // The scalars of `utf8`; malformed UTF-8 becomes U+FFFD.
    static std::vector<char32_t> scalars(std::string_view utf8);

    // Without Unicode white space and line breaks at either end. Malformed UTF-8 becomes
    // U+FFFD, as everywhere a text is read as characters.
    static std::string trimmed(std::string_view utf8);

    // Whether a report drops the scalar from what the user typed: controls other than a tab
    // and a line feed, the line and paragraph separators, and the invisible and
    // direction-changing marks.
    static bool isDropped(char32_t scalar);

    // Outside text made fit for a line of its own: every dropped scalar, tab and line feed
    // included, is left out, so it can neither start a line nor move a terminal's cursor.
    static std::string oneLine(std::string_view utf8);
};

}  // namespace quib
