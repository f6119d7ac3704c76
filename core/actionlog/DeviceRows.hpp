#pragma once
// The device row of a machine: its name and what a forget or a rejoin recorded.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

class Database;

struct Device {
    Uuid id;  // the machine key
    std::string name;
    std::optional<Instant> forgottenAt;
    std::optional<std::int64_t> forgottenSeq;
    std::optional<std::string> successor;
    std::optional<std::string> statedBy;
    Instant createdAt;
    Instant updatedAt;

    friend bool operator==(const Device&, const Device&) = default;
};

std::optional<Device> fetchDevice(Database& db, const Uuid& id);

// The most user-perceived characters a machine's name holds.
inline constexpr std::size_t machineNameLimit = 60;

// One line: every line-break character becomes one space, and tabs and space separators
// are trimmed from both ends. Inner spacing and letter case stay.
std::string machineNameLine(std::string_view text);
// machineNameLine, or none when that is empty or longer than machineNameLimit characters.
std::optional<std::string> normalizedMachineName(std::string_view text);

// Saves every column of an existing row.
void saveDevice(Database& db, const Device& device);

// Writes this Mac's row inside the caller's "machine.announce" scope: a new row
// named `name` at `now`, or the existing row with only its name replaced.
void announceDeviceRow(Database& db, const std::optional<Device>& existing, const std::string& name,
                       const Uuid& id, Instant now);

// The device row of `id`, made (without a name) in a nested "machine.announce"
// scope when missing. Must run inside an open scope.
Device deviceRowMakingIfMissing(Database& db, const Uuid& id, Instant now);

}  // namespace quib
