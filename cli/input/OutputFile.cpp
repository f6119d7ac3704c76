#include "cli/input/OutputFile.hpp"

#include <cerrno>
#include <cstring>
#include <string>

namespace quib::cli {

CLIError notAFileRefusal(const std::filesystem::path& path, FileKind kind) {
    return CLIError::usage("Could not write " + path.string() + ": it is " +
                           std::string(fileKindWords(kind)) +
                           ", not a file, and only a file is ever replaced.");
}

CLIError writeRefusal(const std::filesystem::path& path, int error) {
    return CLIError::usage("Could not write " + path.string() + ": " + std::strerror(error));
}

void refuseAnythingButAFile(const std::filesystem::path& path) {
    int lookFailure = 0;
    const FileKind kind = fileKindAt(path, lookFailure);
    // A name the system will not look at is no file of another kind: its own reason says why.
    if (lookFailure != 0) throw writeRefusal(path, lookFailure);
    if (kind != FileKind::none && kind != FileKind::file) throw notAFileRefusal(path, kind);
}

std::string writeFailureReason(const FileError& error) {
    if (error.error() == 0) return error.what();
    const std::string reason = std::strerror(error.error());
    // A folder of the system's own (such as /proc) takes no new name, and says the name is
    // not there: that is about the temporary file, not the one the user named.
    const auto* temporary = dynamic_cast<const TemporaryFileError*>(&error);
    if (temporary && error.error() == ENOENT) {
        return "no new file can be made in " + temporary->folder().string() + " (" + reason + ")";
    }
    return reason;
}

void replaceUserFile(const std::filesystem::path& path, std::string_view contents) {
    try {
        replaceFileAtomically(path, contents);
    } catch (const NotAFileError& standing) {
        throw notAFileRefusal(path, standing.kind());
    }
}

}  // namespace quib::cli
