#include "support/Files.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <linux/fs.h>
#include <utility>

namespace quib {

namespace {

[[noreturn]] void fail(std::string_view action, const std::filesystem::path& path, int error) {
    throw FileError(std::string(action) + " \"" + path.string() + "\": " + std::strerror(error),
                    error);
}

// Closes on every path out, so a failure never leaks a descriptor.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closing can report a write-back failure, so it is checked where data was written.
    int close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

int openRetrying(const char* path, int flags, mode_t mode = 0) {
    int fd = -1;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Returns 0, or the errno of the failed write.
int writeAll(int fd, std::string_view contents) {
    const char* data = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += written;
        left -= std::size_t(written);
    }
    return 0;
}

std::filesystem::path folderOf(const std::filesystem::path& path) {
    const auto parent = path.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

// A rename or a new name is only durable once the folder holding it is on disk. It is asked
// for once the file stands in place, and by then the change is made: every reader sees it, and
// only its surviving a power cut in the next moments is in doubt. A failure here is therefore
// not a failure of the write; reporting the change as not made would be untrue, and a caller
// that tried again would make it twice.
void syncFolderOnceInPlace(const std::filesystem::path& folder) {
    Descriptor fd(openRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) ::fsync(fd.get());
}

// Another process guessing the name could otherwise plant a file or a link there first.
std::string unpredictableSuffix() {
    std::array<unsigned char, 8> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw FileError(std::string("could not get random bytes: ") + std::strerror(errno),
                            errno);
        }
        filled += std::size_t(got);
    }
    std::string text;
    for (unsigned char byte : bytes) {
        std::array<char, 3> hex{};
        std::snprintf(hex.data(), hex.size(), "%02x", byte);
        text += hex.data();
    }
    return text;
}

}  // namespace

int renameNoReplaceCallAt(int fromFolder, const char* from, int toFolder, const char* to) {
#ifdef SYS_renameat2
    if (::syscall(SYS_renameat2, fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0) return 0;
    return errno;
#else
    return ENOSYS;
#endif
}

bool noReplaceUnsupported(int error) {
    // ENOTSUP and EOPNOTSUPP are one value on Linux, two elsewhere; both are named.
    return error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

bool linkUnsupported(int error) {
    return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

FileError::FileError(std::string what, int error) : std::runtime_error(what), error_(error) {}

FileKind fileKindAt(const std::filesystem::path& path) {
    int ignored = 0;
    return fileKindAt(path, ignored);
}

FileKind fileKindAt(const std::filesystem::path& path, int& lookFailure) {
    lookFailure = 0;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        // A name that cannot be looked at (a folder on the way without search rights) is
        // something, not nothing: nothing must not be taken as a free name to write over.
        if (errno == ENOENT || errno == ENOTDIR) return FileKind::none;
        lookFailure = errno;
        return FileKind::other;
    }
    switch (info.st_mode & S_IFMT) {
        case S_IFREG: return FileKind::file;
        case S_IFDIR: return FileKind::folder;
        case S_IFLNK: return FileKind::symbolicLink;
        case S_IFIFO: return FileKind::fifo;
        case S_IFSOCK: return FileKind::socket;
        case S_IFCHR:
        case S_IFBLK: return FileKind::device;
        default: return FileKind::other;
    }
}

std::string_view fileKindWords(FileKind kind) {
    switch (kind) {
        case FileKind::none: return "nothing";
        case FileKind::file: return "a file";
        case FileKind::folder: return "a folder";
        case FileKind::symbolicLink: return "a symbolic link";
        case FileKind::fifo: return "a FIFO";
        case FileKind::socket: return "a socket";
        case FileKind::device: return "a device";
        case FileKind::other: break;
    }
    return "something other than a file";
}

NotAFileError::NotAFileError(const std::filesystem::path& path, FileKind kind)
    : FileError("could not replace \"" + path.string() + "\": it is " +
                    std::string(fileKindWords(kind)) + ", not a file",
                0),
      kind_(kind) {}

TemporaryFileError::TemporaryFileError(const std::filesystem::path& path,
                                       std::filesystem::path folder, int error)
    : FileError("could not write \"" + path.string() + "\": " + std::strerror(error), error),
      folder_(std::move(folder)) {}

std::string readFile(const std::filesystem::path& path) {
    Descriptor fd(openRetrying(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) fail("could not open", path, errno);
    // Read straight into the text, sized by the file's length where it has one: most files
    // read here are a few bytes, and a large buffer cleared for each would cost more.
    struct stat info {};
    const bool sized = ::fstat(fd.get(), &info) == 0 && info.st_size > 0;
    std::string contents(sized ? std::size_t(info.st_size) + 1 : 4096, '\0');
    std::size_t used = 0;
    for (;;) {
        if (used == contents.size()) contents.resize(contents.size() * 2);
        const ssize_t got = ::read(fd.get(), contents.data() + used, contents.size() - used);
        if (got < 0) {
            if (errno == EINTR) continue;
            fail("could not read", path, errno);
        }
        if (got == 0) break;
        used += std::size_t(got);
    }
    contents.resize(used);
    return contents;
}

namespace {

// How an atomic write may take the name: only where nothing stands, over anything, or over
// nothing or a regular file.
enum class Takes { freeName, anything, fileOnly };

// The steps the atomic writes share; only the last move differs. False when the name must be
// free and something already stands at the path.
bool writeThroughTemporary(const std::filesystem::path& path, std::string_view contents,
                           mode_t mode, Takes takes) {
    if (!path.has_filename()) fail("could not write", path, EISDIR);
    const std::filesystem::path folder = folderOf(path);
    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = folder / (temporaryPrefix(path) + unpredictableSuffix());
        fd = openRetrying(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) {
            const int error = errno;
            throw TemporaryFileError(path, folder, error);
        }
    }
    if (fd < 0) throw TemporaryFileError(path, folder, EEXIST);
    Descriptor file(fd);

    const auto abandon = [&](std::string_view action, int error) {
        file.close();
        ::unlink(temporary.c_str());
        fail(action, path, error);
    };
    if (const int error = writeAll(file.get(), contents); error != 0) {
        abandon("could not write", error);
    }
    if (::fsync(file.get()) != 0) abandon("could not flush", errno);
    if (file.close() != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        fail("could not write", path, error);
    }
    if (takes == Takes::freeName) {
        bool placed = false;
        try {
            placed = renameNoReplace(temporary, path);
        } catch (...) {
            ::unlink(temporary.c_str());
            throw;
        }
        if (!placed) ::unlink(temporary.c_str());
        return placed;
    }
    if (takes == Takes::fileOnly) {
        // Looked at as late as it can be, so that what the caller checked earlier cannot
        // have become something else in the time the data took to write.
        int lookFailure = 0;
        const FileKind standing = fileKindAt(path, lookFailure);
        if (standing != FileKind::none && standing != FileKind::file) {
            ::unlink(temporary.c_str());
            if (lookFailure != 0) fail("could not replace", path, lookFailure);
            throw NotAFileError(path, standing);
        }
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        fail("could not replace", path, error);
    }
    syncFolderOnceInPlace(folder);
    return true;
}

}  // namespace

void writeFileAtomically(const std::filesystem::path& path, std::string_view contents,
                         mode_t mode) {
    writeThroughTemporary(path, contents, mode, Takes::anything);
}

void replaceFileAtomically(const std::filesystem::path& path, std::string_view contents,
                           mode_t mode) {
    writeThroughTemporary(path, contents, mode, Takes::fileOnly);
}

std::string temporaryPrefix(const std::filesystem::path& path) {
    return "." + path.filename().string() + ".tmp-";
}

bool writeNewFileAtomically(const std::filesystem::path& path, std::string_view contents,
                            mode_t mode) {
    return writeThroughTemporary(path, contents, mode, Takes::freeName);
}

bool createFileOnce(const std::filesystem::path& path, std::string_view contents, mode_t mode) {
    Descriptor file(
        openRetrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (file.get() < 0) {
        if (errno == EEXIST) return false;
        fail("could not create", path, errno);
    }
    // A half-written file must not stay behind to be taken for a whole one.
    const auto abandon = [&](std::string_view action, int error) {
        file.close();
        ::unlink(path.c_str());
        fail(action, path, error);
    };
    if (const int error = writeAll(file.get(), contents); error != 0) {
        abandon("could not write", error);
    }
    if (::fsync(file.get()) != 0) abandon("could not flush", errno);
    if (file.close() != 0) {
        const int error = errno;
        ::unlink(path.c_str());
        fail("could not write", path, error);
    }
    syncFolderOnceInPlace(folderOf(path));
    return true;
}

void copyFileExclusively(const std::filesystem::path& from, const std::filesystem::path& to) {
    Descriptor source(openRetrying(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0) fail("could not open", from, errno);
    struct stat info {};
    if (::fstat(source.get(), &info) != 0) fail("could not read", from, errno);
    Descriptor target(openRetrying(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                                   info.st_mode & 0777));
    if (target.get() < 0) fail("could not create", to, errno);
    const auto abandon = [&](std::string_view action, const std::filesystem::path& path,
                             int error) {
        target.close();
        ::unlink(to.c_str());
        fail(action, path, error);
    };
    std::string buffer(1 << 20, '\0');
    for (;;) {
        const ssize_t got = ::read(source.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            abandon("could not read", from, errno);
        }
        if (got == 0) break;
        if (const int error =
                writeAll(target.get(), std::string_view(buffer.data(), std::size_t(got)));
            error != 0) {
            abandon("could not write", to, error);
        }
    }
    if (::fsync(target.get()) != 0) abandon("could not flush", to, errno);
    if (target.close() != 0) {
        const int error = errno;
        ::unlink(to.c_str());
        fail("could not write", to, error);
    }
}

void flushAndMove(const std::filesystem::path& from, const std::filesystem::path& to) {
    {
        Descriptor file(openRetrying(from.c_str(), O_RDONLY | O_CLOEXEC));
        if (file.get() < 0) fail("could not open", from, errno);
        if (::fsync(file.get()) != 0) fail("could not flush", from, errno);
    }
    if (::rename(from.c_str(), to.c_str()) != 0) fail("could not replace", to, errno);
    syncFolderOnceInPlace(folderOf(to));
}

bool renameNoReplaceAt(int fromFolder, const std::string& from, int toFolder,
                       const std::string& to) {
    const int error = renameNoReplaceCallAt(fromFolder, from.c_str(), toFolder, to.c_str());
    if (error == 0) return true;
    if (error == EEXIST) return false;
    if (!noReplaceUnsupported(error)) fail("could not move to", to, error);
    // Some file systems lack the no-replace flag; a hard link also refuses an
    // existing name, and the old name is dropped only once the new one stands.
    if (::linkat(fromFolder, from.c_str(), toFolder, to.c_str(), 0) != 0) {
        if (errno == EEXIST) return false;
        fail("could not move to", to, errno);
    }
    if (::unlinkat(fromFolder, from.c_str(), 0) != 0) fail("could not remove", from, errno);
    return true;
}

bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!renameNoReplaceAt(AT_FDCWD, from.string(), AT_FDCWD, to.string())) return false;
    syncFolderOnceInPlace(folderOf(to));
    return true;
}

}  // namespace quib
