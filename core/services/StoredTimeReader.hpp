#pragma once
// Reading the stored form of times fast when they come in order, as a project's rows do.
#include <bit>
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
        // A time in the month and on the day held reads its clock alone, here where the walk
        // calls it; anything else goes the longer way.
        if (held_ && text.size() == 23) {
            const char* const p = text.data();
            std::uint64_t head = 0;
            std::memcpy(&head, p, sizeof head);
            std::uint16_t dayDigits = 0;
            std::memcpy(&dayDigits, p + 8, sizeof dayDigits);
            std::int64_t clock = 0;
            if (head == month_ && dayDigits == dayDigits_ && readClock(p, clock)) {
                milliseconds = dayStart_ + clock;
                return true;
            }
        }
        return readDay(text, milliseconds);
    }

private:
    [[gnu::noinline]] bool readDay(std::string_view text, std::int64_t& milliseconds) {
        if (held_ && text.size() == 23) {
            const char* const p = text.data();
            std::uint64_t head = 0;
            std::memcpy(&head, p, sizeof head);
            if (head == month_) {
                const unsigned tens = digit(p[8]);
                const unsigned ones = digit(p[9]);
                const unsigned day = tens * 10 + ones;
                std::int64_t clock = 0;
                if (tens <= 9 && ones <= 9 && day >= 1 && day <= monthLength_ &&
                    readClock(p, clock)) {
                    std::memcpy(&dayDigits_, p + 8, sizeof dayDigits_);
                    dayStart_ = monthStart_ + (std::int64_t{day} - 1) * 86'400'000;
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

    static std::int64_t sinceEpoch(Instant instant) { return instant.time_since_epoch().count(); }
    static unsigned digit(char c) { return static_cast<unsigned char>(c) - unsigned{'0'}; }

    // " HH:MM:SS.mmm" after the date, as milliseconds into the day. Read eight bytes at a
    // time, as every row of a long history passes here: "HH:MM:SS" and ".mmm" are each checked
    // for their separators and digits at once, and their pairs of digits made numbers together.
    static bool readClock(const char* p, std::int64_t& clock) {
        if (p[10] != ' ') return false;
        std::uint64_t wall = 0;  // "HH:MM:SS", the first character in the lowest byte
        std::memcpy(&wall, p + 11, sizeof wall);
        std::uint32_t fraction = 0;  // ".mmm"
        std::memcpy(&fraction, p + 19, sizeof fraction);
        if constexpr (std::endian::native == std::endian::big) {
            wall = __builtin_bswap64(wall);
            fraction = __builtin_bswap32(fraction);
        }
        constexpr std::uint64_t wallDigits = 0xFFFF'00FF'FF00'FFFFull;
        constexpr std::uint64_t zeros = 0x3030'0030'3000'3030ull;
        constexpr std::uint64_t colons = 0x0000'3A00'003A'0000ull;
        constexpr std::uint64_t highs = 0xF0F0'00F0'F000'F0F0ull;
        constexpr std::uint64_t sixes = 0x0606'0006'0600'0606ull;
        // A byte is a digit when it and it plus six both have 3 as their high half; a byte
        // that is no digit fails the first test, whatever the second carries into the next.
        if ((wall & ~wallDigits) != colons || (wall & highs) != zeros ||
            ((wall + sixes) & highs) != zeros) {
            return false;
        }
        constexpr std::uint32_t fractionDigits = 0xFFFF'FF00u;
        if ((fraction & ~fractionDigits) != '.' || (fraction & 0xF0F0'F000u) != 0x3030'3000u ||
            ((fraction + 0x0606'0600u) & 0xF0F0'F000u) != 0x3030'3000u) {
            return false;
        }
        const std::uint64_t values = (wall & wallDigits) - zeros;
        // Each pair's tens times ten plus its ones, in the byte of its tens: no byte passes 99.
        const std::uint64_t pairs = values * 10 + (values >> 8);
        const unsigned hours = static_cast<unsigned>(pairs & 0xFF);
        const unsigned minutes = static_cast<unsigned>((pairs >> 24) & 0xFF);
        const unsigned seconds = static_cast<unsigned>((pairs >> 48) & 0xFF);
        if (hours > 23 || minutes > 59 || seconds > 59) return false;
        const std::uint32_t thousandths = (fraction & fractionDigits) - 0x3030'3000u;
        const unsigned milliseconds = ((thousandths >> 8) & 0xFF) * 100 +
                                      ((thousandths >> 16) & 0xFF) * 10 + (thousandths >> 24);
        clock = ((std::int64_t{hours} * 60 + minutes) * 60 + seconds) * 1000 + milliseconds;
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
