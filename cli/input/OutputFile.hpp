#pragma once
// The files a person names for a command to write (an export's --output, the data folder's
// logo): only a regular file is ever written over. A device, a FIFO, a socket, a folder or a
// symbolic link standing at the name is refused with one sentence and left as it was.
#include <filesystem>
#include <string>
#include <string_view>

#include "cli/frame/CLIError.hpp"
#include "support/Files.hpp"

namespace quib::cli {

// "Could not write <path>: it is a FIFO, not a file, and only a file is ever replaced."
// A usage failure.
CLIError notAFileRefusal(const std::filesystem::path& path, FileKind kind);

// "Could not write <path>: " and the system's reason, for a failure with that errno. A usage
// failure.
CLIError writeRefusal(const std::filesystem::path& path, int error);

// Throws notAFileRefusal when something other than a regular file stands at the path, and
// writeRefusal when the name cannot be looked at (too long, say); nothing, or a file, passes.
void refuseAnythingButAFile(const std::filesystem::path& path);

// The system's reason for a failed write of a file the user named, for "Could not write
// <path>: " to precede; where it concerns the temporary file beside it, the folder is named.
std::string writeFailureReason(const FileError& error);

// replaceFileAtomically, with what it finds standing in the way worded as above. Other
// failures of the write pass on as FileError.
void replaceUserFile(const std::filesystem::path& path, std::string_view contents);

}  // namespace quib::cli
