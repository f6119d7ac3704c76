#include "sync/FolderPath.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>

#include "settings/FolderRefusal.hpp"
#include "support/Files.hpp"
#include "support/Instant.hpp"
#include "support/Json.hpp"
#include "support/Uuid.hpp"
#include "sync/ClaimFile.hpp"
#include "sync/PathError.hpp"
#include "sync/PathNames.hpp"

namespace quib {

namespace fs = std::filesystem;

namespace {

constexpr const char* temporaryPrefixOfPlacing = ".tmp-";
constexpr const char* probePrefix = ".quib-probe-";
constexpr const char* iconFileName = "Icon\r";
constexpr FolderPath::Date secondsPerHour = 3600;
constexpr FolderPath::Date secondsPerDay = 86400;
// A path file is a few ids deep at most.
constexpr int pathFileDepth = 8;

bool startsWith(std::string_view text, std::string_view head) {
    return text.substr(0, head.size()) == head;
}

bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool isPathFileName(std::string_view name) {
    return startsWith(name, "quib-path") && endsWith(name, ".json");
}

bool isCanonicalUuid(std::string_view text) {
    const auto id = Uuid::parse(text);
    return id && id->text() == text;
}

FolderPath::Date dateOf(const struct timespec& time) {
    return FolderPath::Date(time.tv_sec) + FolderPath::Date(time.tv_nsec) / 1e9;
}

FolderPath::Date dateOf(const struct stat& info) {
    return dateOf(info.st_mtim);
}

std::string errorText(int error) {
    return std::strerror(error);
}

std::string pathText(const fs::path& path) {
    return path.string();
}

// What identify answers as probed: the identity and the place it was proved at.
std::string probeMemo(const std::string& id, const std::string& rootText) {
    return id + "|" + rootText;
}

}  // namespace

const char* const FolderPath::googleDriveReason = folderrefusal::googleDrive;
const char* const FolderPath::syncthingReason = folderrefusal::syncthing;
const char* const FolderPath::iCloudDriveReason = folderrefusal::iCloudDrive;

std::size_t FolderPath::readLimit(std::string_view fileName) {
    if (fileName.find(".quibbatch") != std::string_view::npos) return batchReadLimit;
    if (fileName.find(".claim") != std::string_view::npos) return claimReadLimit;
    return smallReadLimit;
}

FolderPath::IO FolderPath::IO::live(const fs::path& folder) {
    const fs::path root = standardised(folder);
    IO io;
    io.read = [root](const fs::path& file) {
        const auto relative = RootedFolder::below(root, file);
        if (!relative || relative->empty()) {
            throw FileError("not in the sync folder: \"" + file.string() + "\"", EINVAL);
        }
        return RootedFolder(root).read(*relative, readLimit(file.filename().string()));
    };
    io.isDataless = [](const fs::path&) { return false; };
    io.requestDownload = [](const fs::path&) {};
    io.now = [] {
        const auto since = std::chrono::system_clock::now().time_since_epoch();
        return std::chrono::duration<Date>(since).count();
    };
    const auto twoNames = [root](const fs::path& from, const fs::path& to, auto call) {
        const auto source = RootedFolder::below(root, from);
        const auto target = RootedFolder::below(root, to);
        if (!source || !target || source->empty() || target->empty()) return EINVAL;
        try {
            return call(RootedFolder(root), *source, *target);
        } catch (const FileError& error) {
            return error.error() != 0 ? error.error() : ENOENT;
        }
    };
    io.rename = [twoNames](const fs::path& from, const fs::path& to) {
        return twoNames(
            from, to,
            [](const RootedFolder& disk, const std::string& source, const std::string& target) {
                return disk.renameExclusive(source, target);
            });
    };
    io.link = [twoNames](const fs::path& from, const fs::path& to) {
        return twoNames(from, to,
                        [](const RootedFolder& disk, const std::string& source,
                           const std::string& target) { return disk.link(source, target); });
    };
    return io;
}

FolderPath::FolderPath(const fs::path& folder, IO io, fs::path home)
    : folder_(standardised(folder)), io_(std::move(io)), home_(std::move(home)) {}

fs::path FolderPath::standardised(const fs::path& folder) {
    fs::path path = fs::absolute(folder).lexically_normal();
    while (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    return path;
}

FolderPath::DiskCalls FolderPath::diskCalls() const {
    return state_.withLock([](const CacheState& state) { return state.calls; });
}

std::optional<std::string> FolderPath::unsupportedReason(const fs::path& folder,
                                                         const fs::path& home) {
    return refusedFolderReason(folder, home);
}

void FolderPath::count(int DiskCalls::*counter) const {
    state_.withLock([counter](CacheState& state) { ++(state.calls.*counter); });
}

std::optional<std::string> FolderPath::below(const fs::path& path) const {
    return RootedFolder::below(folder_, path);
}

std::shared_ptr<const RootedFolder> FolderPath::openRoot(bool withinRun) const {
    if (withinRun) {
        std::shared_ptr<const RootedFolder> kept = state_.withLock(
            [](const CacheState& state) { return state.inRun ? state.runRoot : nullptr; });
        if (kept) return kept;
    }
    std::shared_ptr<const RootedFolder> opened;
    try {
        opened = std::make_shared<const RootedFolder>(folder_);
    } catch (const FileError&) {
        return nullptr;
    }
    state_.withLock([&](CacheState& state) {
        if (state.inRun && !state.runRoot) state.runRoot = opened;
    });
    return opened;
}

std::vector<FolderPath::Entry> FolderPath::readDirectory(const fs::path& directory) {
    count(&DiskCalls::listings);
    int error = EINVAL;
    std::vector<Entry> entries;
    if (const auto relative = below(directory)) {
        try {
            error = RootedFolder(folder_).list(*relative, entries);
        } catch (const FileError& failure) {
            error = failure.error() != 0 ? failure.error() : ENOENT;
        }
    }
    if (error != 0) {
        throw PathError::unreachable(pathText(directory) + " cannot be read (" + errorText(error) +
                                     ")");
    }
    return entries;
}

FolderPath::FileStamp FolderPath::fileStat(const fs::path& file) {
    const auto relative = below(file);
    if (!relative) {
        count(&DiskCalls::stats);
        return {};
    }
    return statBelow(*relative);
}

FolderPath::FileStamp FolderPath::statBelow(const std::string& relative) {
    count(&DiskCalls::stats);
    const auto root = openRoot();
    struct stat info {};
    if (!root || root->status(relative, info) != 0) return {};
    const Date onDisk = dateOf(info);
    return {std::int64_t(info.st_size), io_.dated ? io_.dated(folder_ / relative, onDisk) : onDisk};
}

FolderPath::KeyFolder::~KeyFolder() {
    if (fd >= 0) ::close(fd);
}

FolderPath::FileStamp FolderPath::statInKeyFolder(const std::string& key, const std::string& name) {
    std::shared_ptr<const KeyFolder> folder = state_.withLock([&](CacheState& state) {
        ++state.calls.stats;
        return state.keptFolder(key);
    });
    return statInKeyFolder(key, name, std::move(folder));
}

FolderPath::FileStamp FolderPath::statInKeyFolder(const std::string& key, const std::string& name,
                                                  std::shared_ptr<const KeyFolder> folder) {
    if (!folder) folder = openKeyFolder(key);
    if (!folder) return {};
    return statIn(*folder, name);
}

std::shared_ptr<const FolderPath::KeyFolder> FolderPath::openKeyFolder(const std::string& key) {
    const auto root = openRoot();
    const int fd = root ? root->open(key, O_PATH | O_DIRECTORY) : -1;
    if (fd < 0) return nullptr;
    // Its place is kept only for a test's IO that shows its own dates.
    auto folder = std::make_shared<const KeyFolder>(fd, io_.dated ? folder_ / key : fs::path());
    state_.withLock([&](CacheState& state) {
        if (!state.inRun) return;
        state.runKey = key;
        state.runKeyFolder = folder;
    });
    return folder;
}

FolderPath::FileStamp FolderPath::statIn(const KeyFolder& folder, const std::string& name) {
    // A name of the listing is one name, never a path: nothing below the key folder is
    // reached but the file itself, and a link is described, not followed.
    struct stat info {};
    if (name.empty() || name.find('/') != std::string::npos ||
        ::fstatat(folder.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return {};
    }
    const Date onDisk = dateOf(info);
    return {std::int64_t(info.st_size), io_.dated ? io_.dated(folder.at / name, onDisk) : onDisk};
}

bool FolderPath::statBelow(const fs::path& path, struct stat& info) {
    count(&DiskCalls::stats);
    const auto relative = below(path);
    const auto root = openRoot();
    return relative && root && root->status(*relative, info) == 0;
}

bool FolderPath::isDirectory(const fs::path& path) {
    struct stat info {};
    return statBelow(path, info) && S_ISDIR(info.st_mode);
}

std::optional<FolderPath::Date> FolderPath::modificationDate(const fs::path& file) {
    struct stat info {};
    if (!statBelow(file, info)) return std::nullopt;
    const Date onDisk = dateOf(info);
    return io_.dated ? io_.dated(file, onDisk) : onDisk;
}

std::optional<FolderPath::FolderStamp> FolderPath::folderStamp(const fs::path& folder) {
    struct stat info {};
    if (!statBelow(folder, info)) return std::nullopt;
    const Date modified = io_.dated ? io_.dated(folder, dateOf(info)) : dateOf(info);
    const Date changed = dateOf(info.st_ctim);
    return FolderStamp{modified, io_.changed ? io_.changed(folder, modified, changed) : changed};
}

PathError FolderPath::cannotWrite(const std::string& reason) const {
    return PathError::unwritable(pathText(folder_) + " (" + reason + ")");
}

void FolderPath::writeNewFile(std::string_view bytes, const fs::path& file) {
    const auto relative = below(file);
    const auto root = openRoot();
    const int fd = relative && !relative->empty() && root
                       ? root->open(*relative, O_WRONLY | O_CREAT | O_EXCL, 0644)
                       : -1;
    if (fd < 0) {
        const int error = relative && !relative->empty() && root ? errno : ENOENT;
        throw cannotWrite(errorText(error));
    }
    int error = 0;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t done = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (done < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        written += std::size_t(done);
    }
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        root->removeFile(*relative);
        throw cannotWrite(errorText(error));
    }
}

bool FolderPath::remove(const fs::path& file) const {
    const auto relative = below(file);
    const auto root = openRoot();
    return relative && !relative->empty() && root && root->removeFile(*relative) == 0;
}

int FolderPath::placeOnto(const fs::path& from, const fs::path& to, bool* noExclusiveWay) const {
    int error = io_.rename(from, to);
    bool neither = false;
    if (noReplaceUnsupported(error)) {
        // Where the file system cannot rename without replacing, a hard link refuses an
        // existing name just the same.
        error = io_.link(from, to);
        if (error == 0) remove(from);
        neither = linkUnsupported(error);
    }
    if (noExclusiveWay != nullptr) *noExclusiveWay = neither;
    return error;
}

bool FolderPath::placeExclusively(std::string_view bytes, const fs::path& target,
                                  const fs::path& temporaryFolder) {
    const fs::path temporary = temporaryFolder / (temporaryPrefixOfPlacing + Uuid::random().text());
    writeNewFile(bytes, temporary);
    bool noExclusiveWay = false;
    const int error = placeOnto(temporary, target, &noExclusiveWay);
    if (error != 0) {
        remove(temporary);
        if (error == EEXIST) return false;
        // Any other way of placing could replace another Mac's file: the folder is refused
        // for what it is, not for the one call that failed.
        if (noExclusiveWay) throw PathError::unsupportedFolder(probeFailedReason);
        throw cannotWrite(errorText(error));
    }
    // Synced once more under its final name; the data were durable before it existed.
    if (const auto root = openRoot()) {
        if (const auto relative = below(target)) {
            const int fd = root->open(*relative, O_RDONLY | O_NONBLOCK);
            if (fd >= 0) {
                ::fsync(fd);
                ::close(fd);
            }
        }
    }
    return true;
}

void FolderPath::tidyTemporaries(const std::string& key, const fs::path& keyFolder) {
    const Date now = io_.now();
    const bool due = state_.withLock([&](CacheState& state) {
        if (state.readsOnly) return false;
        const auto last = state.tidied.find(key);
        if (last != state.tidied.end() && now - last->second < secondsPerHour) return false;
        state.tidied[key] = now;
        return true;
    });
    if (!due) return;
    std::vector<Entry> entries;
    try {
        entries = readDirectory(keyFolder);
    } catch (const PathError&) {
        return;
    }
    for (const Entry& entry : entries) {
        if (entry.kind == Kind::folder || !startsWith(entry.name, temporaryPrefixOfPlacing)) {
            continue;
        }
        const fs::path file = keyFolder / entry.name;
        const auto modified = modificationDate(file);
        if (modified && now - *modified > secondsPerDay) remove(file);
    }
}

std::string FolderPath::encodePathFile(const PathFile& file) {
    Json object = Json::object();
    object["format"] = file.format;
    object["id"] = file.id;
    if (file.createdAt) object["createdAt"] = *file.createdAt;
    if (!file.from.empty()) object["from"] = file.from;
    return writeJson(object, {.pretty = false, .escapeSlashes = true});
}

std::optional<FolderPath::PathFile> FolderPath::decodePathFile(std::string_view bytes) {
    Json object;
    try {
        object = parseJson(bytes, pathFileDepth);
    } catch (const JsonParseError&) {
        return std::nullopt;
    }
    if (!object.is_object()) return std::nullopt;
    const auto id = object.find("id");
    if (id == object.end() || !id->is_string()) return std::nullopt;
    PathFile file;
    file.id = id->get<std::string>();
    // Ids reach the status lines, and no Mac of this system writes any other form.
    if (!isCanonicalUuid(file.id)) return std::nullopt;
    if (const auto format = object.find("format"); format != object.end()) {
        if (!format->is_number_integer()) return std::nullopt;
        // A format beyond any 64-bit count is still a later one.
        file.format = format->is_number_unsigned() &&
                              format->get<std::uint64_t>() >
                                  std::uint64_t(std::numeric_limits<std::int64_t>::max())
                          ? std::numeric_limits<std::int64_t>::max()
                          : format->get<std::int64_t>();
    }
    if (const auto created = object.find("createdAt");
        created != object.end() && !created->is_null()) {
        if (!created->is_string()) return std::nullopt;
        const std::string text = created->get<std::string>();
        if (!parseInternetDateTime(text)) return std::nullopt;
        file.createdAt = text;
    }
    if (const auto from = object.find("from"); from != object.end() && !from->is_null()) {
        if (!from->is_array()) return std::nullopt;
        for (const Json& element : *from) {
            if (!element.is_string()) return std::nullopt;
            const std::string text = element.get<std::string>();
            if (isCanonicalUuid(text)) file.from.push_back(text);
        }
    }
    return file;
}

bool FolderPath::standsBefore(const PathFile& a, const PathFile& b) {
    // Decoding let only dates that parse through.
    const std::optional<Instant> madeA =
        a.createdAt ? parseInternetDateTime(*a.createdAt) : std::nullopt;
    const std::optional<Instant> madeB =
        b.createdAt ? parseInternetDateTime(*b.createdAt) : std::nullopt;
    if (madeA.has_value() != madeB.has_value()) return !madeA.has_value();
    if (madeA && *madeA != *madeB) return *madeA < *madeB;
    return a.id < b.id;
}

std::map<std::string, std::set<std::string>> FolderPath::joinedBy(
    const std::vector<Entry>& root, const std::vector<std::pair<std::string, PathFile>>& files) {
    // A damaged or emptied newest claim leaves the one before it to speak for its Mac; past a
    // few, a key folder tells nothing, as a folder strewn with claims must not cost a read of
    // each.
    constexpr std::size_t triedPerKey = 3;
    std::map<std::string, std::set<std::string>> writers;
    for (const Entry& key : root) {
        if (key.kind != Kind::folder || !isCanonicalUuid(key.name)) continue;
        std::vector<Entry> entries;
        try {
            entries = readDirectory(folder_ / key.name);
        } catch (const PathError&) {
            continue;
        }
        std::vector<std::int64_t> claims;
        for (const Entry& entry : entries) {
            if (entry.kind != Kind::file) continue;
            if (const auto seq = parseClaimName(entry.name)) claims.push_back(*seq);
        }
        std::sort(claims.begin(), claims.end(), std::greater<>());
        if (claims.size() > triedPerKey) claims.resize(triedPerKey);
        for (const std::int64_t seq : claims) {
            count(&DiskCalls::reads);
            std::optional<ClaimedUnder> claim;
            try {
                claim = decodeClaimedUnder(io_.read(folder_ / key.name / claimName(seq)));
            } catch (...) {
                continue;
            }
            if (!claim) continue;
            // The writer, not the key folder: a snapshot's batches are its maker's work.
            const std::optional<BatchName> batch = parseBatchName(claim->batch);
            if (!batch) continue;
            for (const auto& [name, file] : files) {
                const bool counts =
                    claim->path ? isOrCameFrom(file, *claim->path) : file.format < pathFileFormat;
                if (counts) writers[file.id].insert(batch->writer);
            }
            break;
        }
    }
    return writers;
}

FolderPath::PathFiles FolderPath::readPathFiles() {
    std::vector<std::pair<std::string, PathFile>> candidates;
    const std::vector<Entry> root = readDirectory(folder_);
    for (const Entry& entry : root) {
        // Only a regular file is ever opened: a link or a pipe under this name is passed
        // over unread, as a file that cannot be read yet.
        if (!isPathFileName(entry.name) || entry.kind != Kind::file) continue;
        count(&DiskCalls::reads);
        std::optional<PathFile> file;
        try {
            file = decodePathFile(io_.read(folder_ / entry.name));
        } catch (...) {
            continue;
        }
        if (file) candidates.emplace_back(entry.name, std::move(*file));
    }
    const bool several = std::any_of(candidates.begin(), candidates.end(), [&](const auto& each) {
        return each.second.id != candidates.front().second.id;
    });
    // 0 for a start nobody joined, 1 for one joined by one Mac alone, its maker as far as the
    // folder can tell, and 2 for one that other Macs joined too.
    std::map<std::string, std::size_t> joined;
    PathFiles files;
    if (several) {
        for (const auto& [id, writers] : joinedBy(root, candidates)) {
            joined[id] = std::min<std::size_t>(writers.size(), 2);
            files.joined[id] = writers;
        }
    }
    const auto joinedOf = [&](const PathFile& file) {
        const auto found = joined.find(file.id);
        return found == joined.end() ? std::size_t(0) : found->second;
    };
    for (const auto& [name, file] : candidates) {
        if (!files.standing) {
            files.standing = file;
            continue;
        }
        const std::size_t mine = joinedOf(file);
        const std::size_t standing = joinedOf(*files.standing);
        if (mine > standing || (mine == standing && standsBefore(file, *files.standing))) {
            files.standing = file;
        }
    }
    if (!files.standing) return files;
    for (auto& candidate : candidates) {
        // A copy of the file that stands is that identity again, not another.
        if (candidate.second.id != files.standing->id) files.others.push_back(std::move(candidate));
    }
    std::sort(files.others.begin(), files.others.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    return files;
}

std::optional<FolderPath::PathFile> FolderPath::readPathFile() {
    return readPathFiles().standing;
}

bool FolderPath::holdsOnlyIgnoredNames(const std::vector<Entry>& entries) {
    return std::all_of(entries.begin(), entries.end(), [](const Entry& entry) {
        const std::string& name = entry.name;
        // A temporary file is hidden like any other: another Mac placing its path file at
        // this moment has one here, and so does a placing whose process died.
        return name == iconFileName || name == spoiltFolderName || startsWith(name, ".");
    });
}

PathError FolderPath::emptiedFolderError(const std::string& rootText) {
    return PathError::unreachable(rootText + " holds no " + pathFileName +
                                  "; it may not be mounted or synced yet. To start the folder "
                                  "afresh on purpose, run `quib-cli logsync leave` and sync "
                                  "again");
}

std::optional<PathError> FolderPath::emptiedFolder() {
    if (!openRoot(false)) return std::nullopt;
    try {
        const std::vector<Entry> entries = readDirectory(folder_);
        for (const Entry& entry : entries) {
            if (placeholderTarget(entry.name) || isPathFileName(entry.name)) return std::nullopt;
        }
        if (!holdsOnlyIgnoredNames(entries)) return std::nullopt;
    } catch (const PathError&) {
        return std::nullopt;
    }
    return emptiedFolderError(pathText(folder_));
}

PathIdentity FolderPath::identify(const std::optional<std::string>& known,
                                  const std::vector<std::string>& from,
                                  const std::optional<std::string>& probed) {
    const std::string rootText = pathText(folder_);
    if (!openRoot(false)) throw PathError::unreachable(rootText + " is not there");
    if (auto reason = unsupportedReason(folder_, home_)) {
        throw PathError::unsupportedFolder(std::move(*reason));
    }

    const std::vector<Entry> entries = readDirectory(folder_);
    bool placeholders = false;
    for (const Entry& entry : entries) {
        if (const auto target = placeholderTarget(entry.name)) {
            placeholders = true;
            io_.requestDownload(folder_ / *target);
            if (isPathFileName(*target)) {
                throw PathError::unreachable("quib-path.json is not downloaded yet");
            }
        }
    }

    if (const PathFiles files = readPathFiles(); files.standing) {
        const PathFile& existing = *files.standing;
        if (known && !isOrCameFrom(existing, *known)) throw refusal(files, *known, rootText);
        const std::string memo = probeMemo(existing.id, rootText);
        if (probed != memo) probeFolder();
        noteStanding(files);
        return {existing.id, existing.from, false, memo};
    }

    if (placeholders) throw PathError::unreachable("the folder's files are not downloaded yet");
    for (const Entry& entry : entries) {
        if (isPathFileName(entry.name)) {
            throw PathError::unreachable("quib-path.json cannot be read yet");
        }
    }
    if (!holdsOnlyIgnoredNames(entries)) {
        // Two users whose copies saw the starts the other way round, before the claims that
        // tell them apart came, can each set the other's start aside: the folder is then left
        // with none, and no Mac could ever pass again. A Mac on one of them puts its own back,
        // never over a file that came meanwhile, and the starts settle as any two do.
        if (known) {
            if (auto back = setAsideFileOf(*known)) {
                placeExclusively(encodePathFile(*back), folder_ / pathFileName, folder_);
                if (const PathFiles files = readPathFiles(); files.standing) {
                    const PathFile& existing = *files.standing;
                    if (!isOrCameFrom(existing, *known)) throw refusal(files, *known, rootText);
                    const std::string memo = probeMemo(existing.id, rootText);
                    if (probed != memo) probeFolder();
                    noteStanding(files);
                    return {existing.id, existing.from, false, memo};
                }
            }
        }
        throw PathError::notQuibFolder(rootText);
    }
    // A folder this Mac was in and that now looks empty is far more often one that is not
    // mounted or not synced yet than one that was started afresh: a new identity here
    // would split this Mac off from its folder for good once the real one is back.
    if (known) throw emptiedFolderError(rootText);

    probeFolder();

    PathFile fresh;
    fresh.format = pathFileFormat;
    fresh.id = Uuid::random().text();
    fresh.createdAt = internetDateTime(toInstant(std::chrono::sys_time<std::chrono::duration<Date>>(
                                           std::chrono::duration<Date>(io_.now()))),
                                       "UTC");
    if (known) fresh.from.push_back(*known);
    for (const std::string& id : from) {
        if (!known || id != *known) fresh.from.push_back(id);
    }
    // Whichever Mac's file won the name is read back below; this placing's answer is not
    // needed.
    placeExclusively(encodePathFile(fresh), folder_ / pathFileName, folder_);

    const PathFiles files = readPathFiles();
    if (!files.standing) throw PathError::unreachable("quib-path.json cannot be read back");
    const PathFile& placed = *files.standing;
    const bool created = placed.id == fresh.id;
    if (known && !created && !isOrCameFrom(placed, *known)) {
        throw refusal(files, *known, rootText);
    }
    noteStanding(files);
    return {placed.id, placed.from, created, probeMemo(placed.id, rootText)};
}

bool FolderPath::isOrCameFrom(const PathFile& file, const std::string& id) {
    return file.id == id || std::find(file.from.begin(), file.from.end(), id) != file.from.end();
}

PathError FolderPath::refusal(const PathFiles& files, const std::string& known,
                              const std::string& rootText) {
    // This Mac's identity is still here, beside one that stands before it: it was the first
    // Mac of the folder's copy that its sync client kept apart, and the folder is the same.
    for (const auto& [name, file] : files.others) {
        if (isOrCameFrom(file, known)) return PathError::startedTwice(rootText);
    }
    // Another Mac's user may have set this Mac's start aside, as its status told them, before
    // this Mac saw it lose: the file is then in the spoilt folder, and the folder the same.
    if (setAsideHolds(known)) return PathError::startedTwice(rootText);
    // Its sync client may have taken the losing file away before it brought the spoilt
    // folder: the batches this Mac knew on its start, still here as it knew them, say the
    // folder is the same.
    if (holdsBatchesOf(known)) return PathError::startedTwice(rootText);
    return PathError::otherQuibFolder(rootText);
}

bool FolderPath::holdsBatchesOf(const std::string& known) {
    // The last few of each key are enough: a folder that is the same holds them all, and a
    // pass refused here each time must stay a few stats dearer, not a listing of the folder.
    constexpr std::size_t perKey = 2;
    std::vector<std::pair<std::string, PathVerified>> files;
    const auto takeLast = [&](const auto& records, auto recordOf) {
        std::string lastKey;
        std::size_t taken = 0;
        for (auto at = records.rbegin(); at != records.rend(); ++at) {
            const std::string& fileId = at->first;
            const std::size_t slash = fileId.find('/');
            if (slash == std::string::npos) continue;
            const std::string key = fileId.substr(0, slash);
            if (key != lastKey) {
                lastKey = key;
                taken = 0;
            }
            const PathVerified& record = recordOf(at->second);
            if (taken == perKey || !record.modified) continue;
            ++taken;
            files.emplace_back(fileId, record);
        }
    };
    state_.withLock([&](const CacheState& state) {
        // What an earlier process learnt of the path, taken back and not yet adopted, or what
        // this one learnt while it was identified.
        if (state.restored && state.restored->pathId == known) {
            takeLast(state.restored->verified,
                     [](const PathVerified& record) -> const PathVerified& { return record; });
        } else if (state.identified == known) {
            takeLast(state.verified,
                     [](const KnownBatch& batch) -> const PathVerified& { return batch.record; });
        }
    });
    return std::any_of(files.begin(), files.end(), [&](const auto& file) {
        const auto& [fileId, record] = file;
        // A name, size and date to the disk's last digit, on the disk this Mac wrote or read
        // it from: no other folder holds that by chance.
        const FileStamp stamp = fileStat(folder_ / fileId);
        return stamp.size == record.size && stamp.modified == record.modified;
    });
}

std::optional<FolderPath::PathFile> FolderPath::setAsideFile(
    const std::function<bool(const PathFile&)>& wanted) {
    std::vector<Entry> entries;
    try {
        entries = readDirectory(folder_ / spoiltFolderName);
    } catch (const PathError&) {
        return std::nullopt;
    }
    for (const Entry& entry : entries) {
        // A file set aside keeps its name and gains the moment of the move after it.
        if (entry.kind != Kind::file || !startsWith(entry.name, "quib-path") ||
            entry.name.find(".json") == std::string::npos) {
            continue;
        }
        count(&DiskCalls::reads);
        try {
            std::optional<PathFile> file =
                decodePathFile(io_.read(folder_ / spoiltFolderName / entry.name));
            if (file && wanted(*file)) return file;
        } catch (...) {
        }
    }
    return std::nullopt;
}

std::optional<FolderPath::PathFile> FolderPath::setAsideFileOf(const std::string& known) {
    return setAsideFile([&](const PathFile& file) { return file.id == known; });
}

bool FolderPath::setAsideHolds(const std::string& known) {
    return setAsideFile([&](const PathFile& file) { return isOrCameFrom(file, known); })
        .has_value();
}

void FolderPath::noteStanding(const PathFiles& files) {
    std::vector<Skipped> others;
    for (const auto& each : files.others) {
        Skipped entry;
        const std::string& name = each.first;
        entry.name = name;
        entry.why = Skipped::Why::otherPath;
        others.push_back(std::move(entry));
    }
    state_.withLock([&](CacheState& state) {
        state.adopt(files.standing->id);
        state.otherPaths = std::move(others);
    });
}

Fetched FolderPath::withOtherPaths(Fetched fetched) {
    const std::vector<Skipped> others =
        state_.withLock([](const CacheState& state) { return state.otherPaths; });
    if (others.empty()) return fetched;
    fetched.skipped.insert(fetched.skipped.end(), others.begin(), others.end());
    std::stable_sort(fetched.skipped.begin(), fetched.skipped.end(),
                     [](const Skipped& a, const Skipped& b) { return a.id() < b.id(); });
    return fetched;
}

bool FolderPath::probedAt(std::string_view probed, const fs::path& folder) {
    const std::size_t bar = probed.find('|');
    return bar != std::string_view::npos &&
           probed.substr(bar + 1) == pathText(standardised(folder));
}

void FolderPath::probeFolder() {
    const fs::path target = folder_ / (probePrefix + Uuid::random().text());
    const fs::path first = target.string() + "-1";
    const fs::path second = target.string() + "-2";
    bool noExclusiveWay = false;
    const auto cannotPlace = [&](int error) {
        // A file system that can neither rename without replacing nor link (FAT and exFAT,
        // also through FUSE) can take any file, but never refuse a taken name.
        if (noExclusiveWay) return PathError::unsupportedFolder(probeFailedReason);
        return cannotWrite(errorText(error));
    };
    try {
        writeNewFile("1", first);
        if (const int error = placeOnto(first, target, &noExclusiveWay); error != 0) {
            throw cannotPlace(error);
        }
        writeNewFile("2", second);
        const int error = placeOnto(second, target, &noExclusiveWay);
        std::optional<std::string> contents;
        try {
            contents = io_.read(target);
        } catch (...) {
        }
        if (error == 0 || contents == "2") {
            throw PathError::unsupportedFolder(probeFailedReason);
        }
        if (error != EEXIST) throw cannotPlace(error);
    } catch (...) {
        remove(first);
        remove(second);
        remove(target);
        throw;
    }
    remove(first);
    remove(second);
    remove(target);
}

}  // namespace quib
