#include "services/StoredTimeReader.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/Instant.hpp"

namespace quib {
namespace {

// What the reader answers for a text: the milliseconds it read, none when it refused.
std::optional<std::int64_t> readBy(StoredTimeReader& reader, const std::string& text) {
    std::int64_t milliseconds = 0;
    if (!reader.read(text, milliseconds)) return std::nullopt;
    return milliseconds;
}

std::optional<std::int64_t> parsed(const std::string& text) {
    const std::optional<Instant> instant = parseStoredInstant(text);
    if (!instant) return std::nullopt;
    return instant->time_since_epoch().count();
}

// Texts read one after another, as a project's rows come, answer what the plain reading
// answers, whatever the reader holds from the ones before: the same day, the next one, a
// new month, leap days, clocks at their edges and texts that are no time between them.
TEST(StoredTimeReaderTest, ReadsInSequenceAsThePlainReading) {
    const std::vector<std::string> texts = {
        "2025-03-09 09:00:00.500", "2025-03-09 09:01:01.200",  "2025-03-09 23:59:59.999",
        "2025-03-09 24:00:00.000", "2025-03-09 23:60:00.000",  "2025-03-09 23:00:60.000",
        "2025-03-09 00:00:00.000", "2025-03-10 00:00:00.000",  "2025-03-31 12:00:00.000",
        "2025-03-32 12:00:00.000", "2025-03-00 12:00:00.000",  "2025-02-29 09:00:00.000",
        "2025-02-28 23:59:59.999", "2024-02-29 09:00:00.000",  "2024-02-29 19:59:09.090",
        "2024-02-30 09:00:00.000", "2024-02-29T09:00:00.000",  "2024-02-29 09:00:00,000",
        "2024-02-29 09:00:00.00",  "2024-02-29 09:00:00.0000", "1969-12-31 23:59:59.500",
        "1969-12-31 23:59:59.501", "0000-01-01 00:00:00.000",  "9999-12-31 23:59:59.999",
        "2025-03-09 19:09:09.909", "2025-03-09 20:00:00.000",  "2025-03-09 09:00:00.500",
    };
    StoredTimeReader reader;
    for (const std::string& text : texts) EXPECT_EQ(readBy(reader, text), parsed(text)) << text;
}

// Every byte of the clock, changed to every other byte on a day the reader holds, reads as
// the plain reading does: digits out of their ranges and separators that are wrong refuse.
TEST(StoredTimeReaderTest, EveryChangedClockByteReadsAsThePlainReading) {
    const std::string held = "2025-03-09 13:45:30.250";
    for (std::size_t position = 10; position < held.size(); ++position) {
        for (int byte = 0; byte < 256; ++byte) {
            std::string text = held;
            text[position] = static_cast<char>(byte);
            StoredTimeReader reader;
            ASSERT_EQ(readBy(reader, held), parsed(held));
            ASSERT_EQ(readBy(reader, text), parsed(text))
                << "byte " << byte << " at " << position << ": " << text;
            // And the day is still held rightly after a refusal.
            ASSERT_EQ(readBy(reader, held), parsed(held));
        }
    }
}

}  // namespace
}  // namespace quib
