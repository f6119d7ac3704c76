#pragma once
// A folder whose contents come from outside (another machine, a file-sync client, anyone
// with access). Everything below it is reached one name at a time from the descriptor of
// its own folder, never following a link, so no name inside can lead out of it; reads are
// bounded and never wait on a pipe or a device.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quib {

class RootedFolder {
public:
    enum class Kind { file, folder, other };  // other: a link, a pipe, a device, a socket
    struct Entry {
        std::string name;
        Kind kind = Kind::other;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // Opens the root itself; links in the root's own path are followed, as the user chose
    // it. Throws FileError when it is missing or not a folder.
    explicit RootedFolder(const std::filesystem::path& root);
    ~RootedFolder();
    RootedFolder(RootedFolder&& other) noexcept;
    RootedFolder& operator=(RootedFolder&&) = delete;
    RootedFolder(const RootedFolder&) = delete;
    RootedFolder& operator=(const RootedFolder&) = delete;

    const std::filesystem::path& root() const { return root_; }

    // The path below the root as names joined by "/" ("" for the root itself), or nothing
    // when it is not below the root or passes through ".." or ".".
    static std::optional<std::string> below(const std::filesystem::path& root,
                                            const std::filesystem::path& path);

    // Each call takes a relative path of names joined by "/" ("" is the root; no empty
    // name, ".", ".."). Integer results are 0 or the errno of the failure; a path that
    // passes through a link or leaves the root fails with ELOOP, ENOTDIR or EINVAL.

    // A descriptor (to close) or -1 with errno set. O_NOFOLLOW and O_CLOEXEC are added.
    int open(std::string_view relative, int flags, mode_t mode = 0) const;
    int list(std::string_view relative, std::vector<Entry>& entries) const;
    // The entry itself (a link is described, not followed).
    int status(std::string_view relative, struct stat& info) const;
    int removeFile(std::string_view relative) const;
    // An empty folder only: ENOTEMPTY while anything stands in it.
    int removeFolder(std::string_view relative) const;
    int makeFolder(std::string_view relative, mode_t mode) const;
    // renameat2 with RENAME_NOREPLACE: EEXIST when the target stands.
    int renameExclusive(std::string_view from, std::string_view to) const;
    int link(std::string_view from, std::string_view to) const;

    // At most `limit` bytes of a regular file, opened so that it never blocks and never
    // follows a link. Throws FileError: EFBIG when larger, EINVAL when not a regular file.
    std::string read(std::string_view relative, std::size_t limit) const;

private:
    std::filesystem::path root_;
    int fd_ = -1;
};

}  // namespace quib
