#pragma once
// This machine's identity: the host UUID that the machine-key files record, and the
// name the machine goes by in texts shown to the user.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quib {

// The machine id (32 hexadecimal digits) written as an upper-case 8-4-4-4-12 UUID.
// Nothing when the file is missing, unreadable, not a plain file or malformed;
// never blocks and never throws.
std::optional<std::string> hardwareUUID(
    const std::filesystem::path& machineIdFile = "/etc/machine-id");

// The user's name for this machine: PRETTY_HOSTNAME from the machine-info file (a
// shell-style assignment list), else the host name. Never throws; empty only when
// neither can be had.
std::string computerName(const std::filesystem::path& machineInfoFile = "/etc/machine-info");

// The bytes of a plain file of at most 64 KiB, opened without blocking; none for anything
// else (a FIFO, a device, a folder, a larger file). Never throws.
std::optional<std::string> smallPlainFileContents(const std::filesystem::path& path);

// The value the last assignment to `key` gives in a shell-style assignment list (the
// machine-info and os-release files), quotes and escapes undone; none when none is made.
std::optional<std::string> shellAssignedValue(std::string_view contents, std::string_view key);

}  // namespace quib
