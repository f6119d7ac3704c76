#pragma once
// The shared log carried by an ordinary folder that several Macs share through a file-sync
// service or a network share. Everything in it is outside input: another Mac, a sync client
// or anyone with access may have written it. So nothing below the folder is followed (every
// name is reached from its own folder's descriptor), reads are bounded and never wait, and
// no file is ever put where another Mac's file of that name stands.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/RootedFolder.hpp"
#include "support/Locked.hpp"
#include "sync/ActionPath.hpp"

namespace quib {

class FolderPath {
public:
    // Seconds since 1970, as file times come from the disk.
    using Date = double;

    // Every disk call a test may need to replace, so that it can play any file system.
    struct IO {
        // The file's bytes; throws (FileError, NotDownloaded) when it cannot be read.
        std::function<std::string(const std::filesystem::path&)> read;
        std::function<bool(const std::filesystem::path&)> isDataless;
        std::function<void(const std::filesystem::path&)> requestDownload;
        std::function<Date()> now;
        // 0, or the errno of the failure; EEXIST when the target name stands.
        std::function<int(const std::filesystem::path&, const std::filesystem::path&)> rename;
        std::function<int(const std::filesystem::path&, const std::filesystem::path&)> link;

        // The disk itself, below `folder` only: any path elsewhere, or one that passes
        // through a link, fails. Reads are bounded by readLimit. This system has no
        // files whose data stay elsewhere, so isDataless is false and requestDownload
        // does nothing.
        static IO live(const std::filesystem::path& folder);
    };

    // What an IO replacement throws for a file whose data are not on this Mac.
    struct NotDownloaded {};

    struct DiskCalls {
        int stats = 0;
        int listings = 0;
        int reads = 0;
        friend bool operator==(const DiskCalls&, const DiskCalls&) = default;
    };

    struct FileStamp {
        std::optional<std::int64_t> size;
        std::optional<Date> modified;
        friend bool operator==(const FileStamp&, const FileStamp&) = default;
    };

    using Entry = RootedFolder::Entry;
    using Kind = RootedFolder::Kind;

    // The folder's identity file.
    struct PathFile {
        std::string id;
        std::optional<std::string> createdAt;  // "2026-12-16T09:00:00Z"
        std::vector<std::string> from;
        friend bool operator==(const PathFile&, const PathFile&) = default;
    };

    static constexpr const char* pathFileName = "quib-path.json";
    static constexpr const char* spoiltFolderName = "spoilt";
    static constexpr const char* probeFailedReason =
        "Quib cannot sync through this folder: it can replace a file another Mac has just "
        "written, so two Macs could each keep their own. A Dropbox or OneDrive folder, or an "
        "SMB or NFS share, works.";
    static const char* const googleDriveReason;
    static const char* const syncthingReason;
    static const char* const iCloudDriveReason;

    // The most of a file that is read: a valid batch stays far below its 4 MiB, a claim
    // below 4 KiB, a path file below 64 KiB. A copy counts as its base's kind.
    static constexpr std::size_t batchReadLimit = 4 * 1024 * 1024;
    static constexpr std::size_t claimReadLimit = 4 * 1024;
    static constexpr std::size_t smallReadLimit = 64 * 1024;
    static std::size_t readLimit(std::string_view fileName);

    // `home` is the user's home folder, which the refusal of known sync services needs.
    FolderPath(const std::filesystem::path& folder, IO io, std::filesystem::path home);

    // The absolute, normalised form of a folder, without a trailing separator.
    static std::filesystem::path standardised(const std::filesystem::path& folder);

    const std::filesystem::path& folder() const { return folder_; }
    const IO& io() const { return io_; }
    DiskCalls diskCalls() const;

    // The sentence refusing a folder kept by a sync service this log cannot trust.
    static std::optional<std::string> unsupportedReason(const std::filesystem::path& folder,
                                                        const std::filesystem::path& home);

    // Reads the folder's identity, creating it in an empty folder, and proves once per
    // identity and place that the folder never lets a second file replace a first one.
    // Throws PathError.
    PathIdentity identify(const std::optional<std::string>& known,
                          const std::vector<std::string>& from,
                          const std::optional<std::string>& probed = std::nullopt);
    // The chosen identity file of the folder: of every readable candidate, the smallest
    // id. Throws only what readDirectory throws.
    std::optional<PathFile> readPathFile();

    static std::string encodePathFile(const PathFile& file);
    // Nothing unless an object with an id that is a UUID's canonical text; "from" entries
    // that are not are dropped.
    static std::optional<PathFile> decodePathFile(std::string_view bytes);

    // Counted disk operations on paths below the folder. A path that passes through a
    // link, or lies outside, reads as missing.
    // Throws PathError.unreachable when the folder cannot be listed.
    std::vector<Entry> readDirectory(const std::filesystem::path& directory);
    FileStamp fileStat(const std::filesystem::path& file);
    bool isDirectory(const std::filesystem::path& path);  // a real folder, not a link to one
    std::optional<Date> modificationDate(const std::filesystem::path& file);

    // Creates the file, which must not exist, with all the bytes made durable; a failure
    // leaves no file. Throws PathError.unreachable.
    void writeNewFile(std::string_view bytes, const std::filesystem::path& file);
    // Writes the bytes under a temporary name in `temporaryFolder` and gives them the
    // target's name only where no file stands there. True when the file now stands under
    // the target name; false when one already did (nothing changed). Throws
    // PathError.unreachable; no temporary file is left unless the process dies midway.
    bool placeExclusively(std::string_view bytes, const std::filesystem::path& target,
                          const std::filesystem::path& temporaryFolder);
    // Removes the temporary files of placings that a dead process left in a key folder
    // more than a day ago; at most once an hour per key. Never throws.
    void tidyTemporaries(const std::string& key, const std::filesystem::path& keyFolder);

private:
    struct CacheState {
        std::map<std::string, Date> tidied;
        DiskCalls calls;
    };

    std::optional<std::string> below(const std::filesystem::path& path) const;
    std::optional<RootedFolder> openRoot() const;
    void count(int DiskCalls::*counter) const;
    int placeOnto(const std::filesystem::path& from, const std::filesystem::path& to) const;
    void remove(const std::filesystem::path& file) const;
    void probeFolder();

    std::filesystem::path folder_;
    IO io_;
    std::filesystem::path home_;
    Locked<CacheState> state_;
};

}  // namespace quib
