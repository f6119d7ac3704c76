#pragma once
#include <sys/types.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quib {

// A file-system failure carrying the path and the system's own error text.
class FileError : public std::runtime_error {
public:
    FileError(std::string what, int error);
    int error() const { return error_; }  // errno, or 0

private:
    int error_;
};

std::string readFile(const std::filesystem::path& path);

// What stands at a path, a symbolic link seen as itself and not followed.
enum class FileKind { none, file, folder, symbolicLink, fifo, socket, device, other };
FileKind fileKindAt(const std::filesystem::path& path);
// The same, with the errno of a name that could not be looked at (kind `other`) in
// `lookFailure`, 0 otherwise: a name too long, or a folder on the way without search rights.
FileKind fileKindAt(const std::filesystem::path& path, int& lookFailure);
// "a file", "a folder", "a symbolic link", "a FIFO", "a socket", "a device", "something
// other than a file" (and "nothing" for none), for sentences that name what stands there.
std::string_view fileKindWords(FileKind kind);

// Thrown by replaceFileAtomically when what stands at the path is not a regular file.
class NotAFileError : public FileError {
public:
    NotAFileError(const std::filesystem::path& path, FileKind kind);
    FileKind kind() const { return kind_; }

private:
    FileKind kind_;
};

// Thrown by the atomic writes below when their temporary file cannot be made in the folder
// that holds the target: the system's error is about a new name in that folder, not about
// the target, which may well be there.
class TemporaryFileError : public FileError {
public:
    TemporaryFileError(const std::filesystem::path& path, std::filesystem::path folder, int error);
    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
};

// Writes a temporary file beside the target, fsyncs it, renames it over the
// target and fsyncs the folder. On any failure the target is untouched and no
// temporary file is left behind. Once the rename is made the write is done:
// a folder that then fails to flush is not reported (here and below), since
// the change stands and a caller told otherwise would make it again.
void writeFileAtomically(const std::filesystem::path& path, std::string_view contents,
                         mode_t mode = 0644);

// The same, except that only a regular file is replaced: what stands at the path is looked
// at once more just before the move into place, and a folder, a symbolic link, a FIFO, a
// device or a socket there throws NotAFileError and is left as it was. A file a person names
// must never turn a device into a file, or a link into a copy beside its target.
void replaceFileAtomically(const std::filesystem::path& path, std::string_view contents,
                           mode_t mode = 0644);

// How the temporary files of the writes above begin for `path`: "." + its name + ".tmp-".
// A writer killed between its temporary file and the move leaves one; whoever knows that no
// writer of the file is at work (its lock is held) may remove those.
std::string temporaryPrefix(const std::filesystem::path& path);

// The same, except that the file is moved into place only where nothing stands yet,
// however late that appears. Returns false, leaving nothing behind, when the path exists.
bool writeNewFileAtomically(const std::filesystem::path& path, std::string_view contents,
                            mode_t mode = 0644);

// Creates the file only if nothing stands at the path (O_CREAT|O_EXCL), writes
// and fsyncs it. Returns false when the path already exists.
bool createFileOnce(const std::filesystem::path& path, std::string_view contents,
                    mode_t mode = 0644);

// Copies the bytes and permission bits of `from` into a new file `to`, created only if
// nothing stands there, and flushes it. Throws FileError on any failure (an existing `to`
// included) and then leaves no part of the copy behind.
void copyFileExclusively(const std::filesystem::path& from, const std::filesystem::path& to);

// Flushes the finished file `from` and moves it over `to`, then flushes the folder: a copy
// written under a temporary name takes its real one only whole. Throws FileError, leaving
// `from` to the caller.
void flushAndMove(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves a file into place without ever replacing what is there
// (renameat2 RENAME_NOREPLACE, else link + unlink). Returns false when the target exists.
bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// The same move between names relative to two open folders (AT_FDCWD for the working
// folder). The folder holding the target is not flushed; the caller knows whether it must be.
bool renameNoReplaceAt(int fromFolder, const std::string& from, int toFolder,
                       const std::string& to);

// The exclusive rename alone: 0 when the name was given, else its errno (EEXIST when the
// target stands, one that noReplaceUnsupported accepts where the file system cannot do it).
int renameNoReplaceCallAt(int fromFolder, const char* from, int toFolder, const char* to);

// Whether an exclusive rename failed only because the file system or kernel lacks it, so
// that a hard link should be tried in its place.
bool noReplaceUnsupported(int error);
// Whether a hard link failed because the file system has none (FAT and exFAT, also through
// FUSE, answer EPERM), not for the names or the folder.
bool linkUnsupported(int error);

}  // namespace quib
