/*
 * Turns a typed length into seconds by one of two readings, chosen by whether the trimmed text
 * holds a colon. The clock reading splits at the colons and checks each piece; the unit reading
 * walks the unit table once, moving a position past each number and letter it takes. Both fill one
 * integer total, which must end above zero. Refusals quote the text as typed, blanks included.
 */
#include "cli/input/DurationInput.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/frame/CLIError.hpp"

namespace quib::cli {

namespace {

struct LengthUnit {
    char letter;
    std::int64_t seconds;
};

// The units in the order they may be written.
constexpr std::array<LengthUnit, 3> lengthUnits{{{'h', 3600}, {'m', 60}, {'s', 1}}};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Checks neither digits nor overflow itself: callers pass digits only and at most nine of them, so
// even 999999999 hours times 3600 fits in 64 bits.
std::int64_t toNumber(std::string_view digits) {
    std::int64_t value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

}  // namespace

double parseDuration(std::string_view text) {
    const std::string quoted = "\"" + std::string(text) + "\"";
    const auto notALength = [&] {
        return CLIError::usage(quoted +
                               " is not a length; use 1h30m, 45m, 90s, or H:MM[:SS] (1:30 is an "
                               "hour and a half).");
    };
    const auto noTime = [&] {
        return CLIError::usage(quoted + " is no time at all; a length is at least a second.");
    };

    std::string_view t = text;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);

    // A bare 0 or 000 has no unit and would otherwise be refused as no length; here it gets the
    // sentence about zero.
    if (!t.empty() && t.find_first_not_of('0') == std::string_view::npos) throw noTime();

    std::int64_t total = 0;
    if (t.find(':') != std::string_view::npos) {
        std::vector<std::string_view> pieces;
        std::size_t start = 0;
        while (true) {
            const std::size_t at = t.find(':', start);
            pieces.push_back(t.substr(start, at == std::string_view::npos ? t.npos : at - start));
            if (at == std::string_view::npos) break;
            start = at + 1;
        }
        if (pieces.size() != 2 && pieces.size() != 3) throw notALength();
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const std::string_view piece = pieces[i];
            // Minutes and seconds need exactly two digits, up to 59, so 1:5 and 1:75 are refused,
            // while hours may run past 23.
            if (i > 0 && piece.size() != 2) throw notALength();
            if (piece.empty() || piece.size() > 9) throw notALength();
            for (char c : piece) {
                if (!isDigit(c)) throw notALength();
            }
            if (i > 0 && toNumber(piece) > 59) throw notALength();
        }
        total = toNumber(pieces[0]) * 3600 + toNumber(pieces[1]) * 60 +
                (pieces.size() == 3 ? toNumber(pieces[2]) : 0);
    } else {
        std::size_t position = 0;
        bool readUnit = false;
        for (const LengthUnit& unit : lengthUnits) {
            std::size_t at = position;
            while (at < t.size() && isDigit(t[at])) ++at;
            const std::string_view digits = t.substr(position, at - position);
            while (at < t.size() && t[at] == ' ') ++at;
            // A unit that does not match leaves the position alone, so the next one rereads the
            // same digits: 90s fails for h and m, then gives 90. In 30m1h the 1h stays unread and
            // is refused below.
            if (digits.empty() || at >= t.size() || t[at] != unit.letter) continue;
            // Ten digits of hours would still fit, but nobody means them.
            if (digits.size() >= 10) throw notALength();
            total += toNumber(digits) * unit.seconds;
            ++at;
            while (at < t.size() && t[at] == ' ') ++at;
            position = at;
            readUnit = true;
        }
        if (!readUnit || position != t.size()) throw notALength();
    }
    if (total == 0) throw noTime();
    return static_cast<double>(total);
}

}  // namespace quib::cli
