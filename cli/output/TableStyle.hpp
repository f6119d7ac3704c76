#pragma once
#include <array>
#include <optional>
#include <string_view>

namespace quib::cli {

// How tables are drawn: boxes when the terminal can take them (automatic), always
// boxes, or plain columns. The words are "auto", "boxed" and "plain".
enum class TableStyle { automatic, boxed, plain };

inline constexpr std::array<TableStyle, 3> allTableStyles{TableStyle::automatic, TableStyle::boxed,
                                                          TableStyle::plain};

constexpr std::string_view rawValue(TableStyle style) {
    switch (style) {
        case TableStyle::automatic:
            return "auto";
        case TableStyle::boxed:
            return "boxed";
        case TableStyle::plain:
            return "plain";
    }
    return "auto";
}

// Exactly the word.
constexpr std::optional<TableStyle> tableStyleNamed(std::string_view raw) {
    for (TableStyle style : allTableStyles) {
        if (rawValue(style) == raw) return style;
    }
    return std::nullopt;
}

// What the user typed, in any letter case.
constexpr std::optional<TableStyle> tableStyleFromArgument(std::string_view typed) {
    for (TableStyle style : allTableStyles) {
        const std::string_view word = rawValue(style);
        if (word.size() != typed.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < word.size(); ++i) {
            char c = typed[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != word[i]) same = false;
        }
        if (same) return style;
    }
    return std::nullopt;
}

}  // namespace quib::cli
