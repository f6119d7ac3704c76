#pragma once
// Reading the stored form of times fast when they come in order, as a project's rows do.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "support/Instant.hpp"

namespace quib {

// Stored times read in the order of a project's rows: its entries start and end mostly on
// the day, or in the month, of the one before, so the start of the month and of the day of
// the last time read are kept, and a time on the same day reads only its clock. Answers as
// parseStoredInstant does, in milliseconds since 1970.
class StoredTimeReader {
public:
    bool read(std::string_view text, std::int64_t& milliseconds) {
        if (held_ && text.size() == 23) {
            const char* const p = text.data();
            std::uint64_t head = 0;
            std::memcpy(&head, p, sizeof head);
            if (head == month_) {
                std::uint16_t dayDigits = 0;
                std::memcpy(&dayDigits, p + 8, sizeof dayDigits);
                bool dayHeld = dayDigits == dayDigits_;
                if (!dayHeld) {
                    const unsigned tens = digit(p[8]);
                    const unsigned ones = digit(p[9]);
                    const unsigned day = tens * 10 + ones;
                    if (tens <= 9 && ones <= 9 && day >= 1 && day <= monthLength_) {
                        dayDigits_ = dayDigits;
                        dayStart_ = monthStart_ + (std::int64_t{day} - 1) * 86'400'000;
                        dayHeld = true;
                    }
                }
                std::int64_t clock = 0;
                if (dayHeld && readClock(p, clock)) {
                    milliseconds = dayStart_ + clock;
                    return true;
                }
            }
        }
        const std::optional<Instant> parsed = parseStoredInstant(text);
        if (!parsed) return false;
        milliseconds = sinceEpoch(*parsed);
        const std::chrono::year_month_day date{std::chrono::floor<std::chrono::days>(*parsed)};
        std::memcpy(&month_, text.data(), sizeof month_);
        std::memcpy(&dayDigits_, text.data() + 8, sizeof dayDigits_);
        monthStart_ = sinceEpoch(std::chrono::sys_days{date.year() / date.month() / 1});
        dayStart_ = sinceEpoch(std::chrono::sys_days{date});
        monthLength_ = static_cast<unsigned>(
            std::chrono::year_month_day_last{date.year() / date.month() / std::chrono::last}.day());
        held_ = true;
        return true;
    }

private:
    static std::int64_t sinceEpoch(Instant instant) { return instant.time_since_epoch().count(); }
    static unsigned digit(char c) { return static_cast<unsigned char>(c) - unsigned{'0'}; }

    // " HH:MM:SS.mmm" after the date, as milliseconds into the day.
    static bool readClock(const char* p, std::int64_t& clock) {
        if (p[10] != ' ' || p[13] != ':' || p[16] != ':' || p[19] != '.') return false;
        const unsigned h1 = digit(p[11]), h2 = digit(p[12]);
        const unsigned m1 = digit(p[14]), m2 = digit(p[15]);
        const unsigned s1 = digit(p[17]), s2 = digit(p[18]);
        const unsigned f1 = digit(p[20]), f2 = digit(p[21]), f3 = digit(p[22]);
        if ((h1 > 9) | (h2 > 9) | (m1 > 5) | (m2 > 9) | (s1 > 5) | (s2 > 9) | (f1 > 9) | (f2 > 9) |
            (f3 > 9)) {
            return false;
        }
        const unsigned hours = h1 * 10 + h2;
        if (hours > 23) return false;
        clock = ((std::int64_t{hours} * 60 + (m1 * 10 + m2)) * 60 + (s1 * 10 + s2)) * 1000 +
                (f1 * 100 + f2 * 10 + f3);
        return true;
    }

    std::uint64_t month_ = 0;  // the first eight bytes, "YYYY-MM-", of the last time read
    std::uint16_t dayDigits_ = 0;
    std::int64_t monthStart_ = 0;
    std::int64_t dayStart_ = 0;
    unsigned monthLength_ = 0;
    bool held_ = false;
};

}  // namespace quib
