#pragma once
// Process-wide caches of date and currency formatters: one formatter per
// distinct key, made on first use and kept for the life of the process. Each
// cache has its own lock, held for the whole of a request, so a formatter is
// never used by two threads at once.
#include <optional>
#include <string>
#include <string_view>

#include "model/Calendar.hpp"
#include "model/Decimal.hpp"
#include "support/Instant.hpp"

namespace quib {

class FormatterCache {
public:
    // A pattern in the Unicode date-pattern syntax ("HH:mm"), a skeleton of the fields
    // wanted ("EEEdMMM": the locale orders and punctuates them), or the locale's short time
    // style with no date.
    struct DatePattern {
        enum class Kind { format, shortTime, skeleton };
        Kind kind = Kind::shortTime;
        std::string text;

        static DatePattern format(std::string pattern) {
            return {Kind::format, std::move(pattern)};
        }
        static DatePattern shortTime() { return {Kind::shortTime, {}}; }
        static DatePattern skeleton(std::string fields) {
            return {Kind::skeleton, std::move(fields)};
        }

        friend bool operator==(const DatePattern& a, const DatePattern& b) {
            return a.kind == b.kind && (a.kind == Kind::shortTime || a.text == b.text);
        }
    };

    // The instant in the calendar's zone and the locale (an ICU locale id such
    // as "en_GB").
    static std::string string(Instant instant, const DatePattern& pattern, const Calendar& calendar,
                              std::string_view locale);

    // The amount in the currency style of that code and locale; none when the
    // formatter gives no text (a code that is not three letters, for one).
    static std::optional<std::string> string(const Decimal& amount, std::string_view currencyCode,
                                             std::string_view locale);

    // The amount rounded to a whole unit, halves away from zero, in the currency style of
    // that code and locale ("$1,235"); none when the code is not three letters or ICU
    // refuses it.
    static std::optional<std::string> wholeString(const Decimal& amount,
                                                  std::string_view currencyCode,
                                                  std::string_view locale);

    // How many formatters each cache holds (for tests of the caching).
    static std::size_t dateFormatterCount();
    static std::size_t currencyFormatterCount();
    static std::size_t wholeCurrencyFormatterCount();
};

}  // namespace quib
