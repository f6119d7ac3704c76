/*
 * Does file operations below one folder, starting from the descriptor the constructor opened. Each
 * operation on a path below the root builds a Parent, which walks to the folder holding the last
 * name, and then makes one *at call on that folder's descriptor and the name. The empty path has
 * no last name, so open() and status() handle it apart, while the calls that remove, make, rename
 * or link refuse it with EINVAL. list() and read() go through open() and so get the same walk.
 */
#include "platform/RootedFolder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "support/Files.hpp"

namespace quib {

namespace {

// `mode` matters only when the flags create a file. On failure errno is left as openat set it, for
// the caller to read.
int openRetrying(int folder, const char* name, int flags, mode_t mode = 0) {
    int fd = -1;
    do {
        fd = ::openat(folder, name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The names of a relative path, or nothing when one is empty, "." or "..".
std::optional<std::vector<std::string_view>> namesOf(std::string_view relative) {
    std::vector<std::string_view> names;
    // An empty path gives an empty list, not a refusal: below() takes it as the root, while Parent
    // turns it down.
    if (relative.empty()) return names;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = relative.find('/', start);
        const std::string_view name =
            relative.substr(start, slash == std::string_view::npos ? slash : slash - start);
        // An empty name comes from a leading, doubled or trailing slash, so "/a", "a//b" and "a/"
        // are all refused.
        if (name.empty() || name == "." || name == "..") return std::nullopt;
        // The names are views into the caller's text and must not outlive it.
        names.push_back(name);
        if (slash == std::string_view::npos) return names;
        start = slash + 1;
    }
}

// The folder holding the last name of a relative path, reached name by name without
// following a link, and that last name. `fd` is the root's own descriptor for a name
// directly below it, and is closed on leaving otherwise.
class Parent {
public:
    Parent(int root, std::string_view relative) : fd_(root), root_(root) {
        const auto names = namesOf(relative);
        if (!names || names->empty()) {
            error_ = EINVAL;
            return;
        }
        // Stops before the last name: for "a/b/c" it opens "a", then "b" inside it, and leaves "c"
        // for name_. O_NOFOLLOW guards only the final part of a path, which is why each name gets
        // an openat of its own.
        for (std::size_t i = 0; i + 1 < names->size(); ++i) {
            const std::string name((*names)[i]);
            const int next =
                openRetrying(fd_, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // fd_ still holds the last folder reached, which the destructor closes.
            if (next < 0) {
                error_ = errno;
                return;
            }
            // The old folder can be closed only now, since the openat above was relative to it.
            release();
            fd_ = next;
        }
        name_ = std::string(names->back());
    }
    ~Parent() { release(); }
    Parent(const Parent&) = delete;
    Parent& operator=(const Parent&) = delete;

    int error() const { return error_; }
    int fd() const { return fd_; }
    const char* name() const { return name_.c_str(); }

private:
    void release() {
        // The root's descriptor belongs to the RootedFolder and has to outlive this walk.
        if (fd_ != root_ && fd_ >= 0) ::close(fd_);
    }
    int fd_;
    int root_;
    int error_ = 0;
    std::string name_;
};

// Owns a descriptor and closes it on every way out, exceptions included; a negative one from a
// failed open is accepted and ignored.
class Closing {
public:
    explicit Closing(int fd) : fd_(fd) {}
    ~Closing() {
        if (fd_ >= 0) ::close(fd_);
    }
    Closing(const Closing&) = delete;
    Closing& operator=(const Closing&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The error comes in as a value, so building the message cannot disturb it through errno.
[[noreturn]] void fail(std::string_view action, const std::filesystem::path& path, int error) {
    throw FileError(std::string(action) + " \"" + path.string() + "\": " + std::strerror(error),
                    error);
}

RootedFolder::Kind kindOf(mode_t mode) {
    if (S_ISREG(mode)) return RootedFolder::Kind::file;
    if (S_ISDIR(mode)) return RootedFolder::Kind::folder;
    return RootedFolder::Kind::other;
}

}  // namespace

RootedFolder::RootedFolder(const std::filesystem::path& root) : root_(root) {
    // O_NOFOLLOW is left out here, unlike in open(), so the root may itself be a link.
    fd_ = openRetrying(AT_FDCWD, root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) fail("could not open", root, errno);
}

RootedFolder::~RootedFolder() {
    if (fd_ >= 0) ::close(fd_);
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here.
RootedFolder::RootedFolder(RootedFolder&& other) noexcept
    : root_(std::move(other.root_)), fd_(std::exchange(other.fd_, -1)) {}

// Compares text only and never asks the file system, so both paths must be spelled the same way.
// With the root "/a/b", "/a/b/c/" gives "c" and "/a/b/" gives "".
std::optional<std::string> RootedFolder::below(const std::filesystem::path& root,
                                               const std::filesystem::path& path) {
    const std::string base = root.string();
    const std::string full = path.string();
    if (full == base) return std::string();
    if (base.empty() || full.size() <= base.size() || full.compare(0, base.size(), base) != 0) {
        return std::nullopt;
    }
    std::string rest = full.substr(base.size());
    // A matching prefix is not enough: "/a/bc" starts with "/a/b" but leaves "c", with no slash in
    // front. A root that ends in a slash, such as "/", has already used up the separator.
    if (base.back() != '/') {
        if (rest.front() != '/') return std::nullopt;
        rest.erase(0, 1);
    }
    while (!rest.empty() && rest.back() == '/') rest.pop_back();
    if (!namesOf(rest)) return std::nullopt;
    return rest;
}

int RootedFolder::open(std::string_view relative, int flags, mode_t mode) const {
    flags |= O_NOFOLLOW | O_CLOEXEC;
    // Opening "." yields a new descriptor with its own read position, so list() can read through
    // it and close it without touching fd_.
    if (relative.empty()) return openRetrying(fd_, ".", flags, mode);
    const Parent parent(fd_, relative);
    if (parent.error() != 0) {
        // A path refused by namesOf failed in no system call, so errno has to be set by hand for
        // callers that read it, such as list() and read().
        errno = parent.error();
        return -1;
    }
    return openRetrying(parent.fd(), parent.name(), flags, mode);
}

int RootedFolder::list(std::string_view relative, std::vector<Entry>& entries) const {
    entries.clear();
    const int fd = open(relative, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return errno;
    // On success the DIR owns fd and closedir closes it; only on failure is it still ours to
    // close, with errno saved first.
    DIR* folder = ::fdopendir(fd);
    if (folder == nullptr) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    int error = 0;
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno tells them apart.
        // It is cleared on each round because the calls further down may set it.
        errno = 0;
        const dirent* entry = ::readdir(folder);
        if (entry == nullptr) {
            error = errno;
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        Kind kind = Kind::other;
        if (entry->d_type == DT_REG) {
            kind = Kind::file;
        } else if (entry->d_type == DT_DIR) {
            kind = Kind::folder;
        } else if (entry->d_type == DT_UNKNOWN) {
            // Some file systems leave the type out of the listing.
            struct stat info {};
            // If this fails, for instance because the entry has just gone, the entry is still
            // listed, as `other`.
            if (::fstatat(::dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
                kind = kindOf(info.st_mode);
            }
        }
        entries.push_back({std::string(name), kind});
    }
    ::closedir(folder);
    // A listing cut short is dropped, so a caller never takes part of a folder for the whole.
    if (error != 0) entries.clear();
    return error;
}

int RootedFolder::status(std::string_view relative, struct stat& info) const {
    if (relative.empty()) return ::fstat(fd_, &info) == 0 ? 0 : errno;
    const Parent parent(fd_, relative);
    if (parent.error() != 0) return parent.error();
    return ::fstatat(parent.fd(), parent.name(), &info, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

int RootedFolder::removeFile(std::string_view relative) const {
    const Parent parent(fd_, relative);
    if (parent.error() != 0) return parent.error();
    // Without AT_REMOVEDIR a folder is refused, and a link is removed itself, not its target.
    return ::unlinkat(parent.fd(), parent.name(), 0) == 0 ? 0 : errno;
}

int RootedFolder::removeFolder(std::string_view relative) const {
    const Parent parent(fd_, relative);
    if (parent.error() != 0) return parent.error();
    return ::unlinkat(parent.fd(), parent.name(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

int RootedFolder::makeFolder(std::string_view relative, mode_t mode) const {
    const Parent parent(fd_, relative);
    if (parent.error() != 0) return parent.error();
    return ::mkdirat(parent.fd(), parent.name(), mode) == 0 ? 0 : errno;
}

int RootedFolder::renameExclusive(std::string_view from, std::string_view to) const {
    // Both parents stay open until the rename is done; when both paths are bad, the source's error
    // is the one returned.
    const Parent source(fd_, from);
    if (source.error() != 0) return source.error();
    const Parent target(fd_, to);
    if (target.error() != 0) return target.error();
    return renameNoReplaceCallAt(source.fd(), source.name(), target.fd(), target.name());
}

// Makes a hard link, so both names then stand for the same file; a target that already exists is
// not replaced.
int RootedFolder::link(std::string_view from, std::string_view to) const {
    const Parent source(fd_, from);
    if (source.error() != 0) return source.error();
    const Parent target(fd_, to);
    if (target.error() != 0) return target.error();
    // Without AT_SYMLINK_FOLLOW a link is linked itself, never its target.
    return ::linkat(source.fd(), source.name(), target.fd(), target.name(), 0) == 0 ? 0 : errno;
}

std::string RootedFolder::read(std::string_view relative, std::size_t limit) const {
    const std::filesystem::path shown = root_ / std::string(relative);
    // Without O_NONBLOCK, opening a pipe that has no writer would wait here, before the check for
    // a regular file could refuse it.
    const Closing file(open(relative, O_RDONLY | O_NONBLOCK));
    if (file.get() < 0) fail("could not open", shown, errno);
    struct stat info {};
    // Asks the open descriptor, not the name, so the file checked is the one read even if the name
    // is replaced meanwhile.
    if (::fstat(file.get(), &info) != 0) fail("could not read", shown, errno);
    if (!S_ISREG(info.st_mode)) fail("not a regular file", shown, EINVAL);
    if (info.st_size < 0 || std::size_t(info.st_size) > limit) fail("too large", shown, EFBIG);
    // One byte past the limit shows a file that grew since fstat.
    std::string contents(std::size_t(info.st_size) + 1, '\0');
    std::size_t used = 0;
    for (;;) {
        // With a size of 10 and a limit of 100 the buffer holds 11 bytes: one read fills 10, the
        // next gives 0 and nothing grows. If the file grew and filled all 11, the buffer doubles
        // to 22, and later stops at 101, where a full buffer proves the file too large.
        if (used == contents.size()) {
            if (used > limit) fail("too large", shown, EFBIG);
            contents.resize(std::min(limit + 1, contents.size() * 2));
        }
        const ssize_t got = ::read(file.get(), contents.data() + used, contents.size() - used);
        if (got < 0) {
            if (errno == EINTR) continue;
            fail("could not read", shown, errno);
        }
        if (got == 0) break;
        used += std::size_t(got);
    }
    if (used > limit) fail("too large", shown, EFBIG);
    // Cuts off the unused zero bytes; a file that shrank since fstat gives just what was read.
    contents.resize(used);
    return contents;
}

}  // namespace quib
