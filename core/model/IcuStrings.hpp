#pragma once
// The model keeps its texts in UTF-8 and ICU works in UTF-16: the two conversions every
// ICU caller of the model makes.
#include <unicode/unistr.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace quib {

inline icu::UnicodeString icuString(std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

inline std::string utf8String(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace quib
