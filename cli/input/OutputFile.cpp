#include "cli/input/OutputFile.hpp"

#include <string>

namespace quib::cli {

CLIError notAFileRefusal(const std::filesystem::path& path, FileKind kind) {
    return CLIError::usage("Could not write " + path.string() + ": it is " +
                           std::string(fileKindWords(kind)) +
                           ", not a file, and only a file is ever replaced.");
}

void refuseAnythingButAFile(const std::filesystem::path& path) {
    const FileKind kind = fileKindAt(path);
    if (kind != FileKind::none && kind != FileKind::file) throw notAFileRefusal(path, kind);
}

void replaceUserFile(const std::filesystem::path& path, std::string_view contents) {
    try {
        replaceFileAtomically(path, contents);
    } catch (const NotAFileError& standing) {
        throw notAFileRefusal(path, standing.kind());
    }
}

}  // namespace quib::cli
