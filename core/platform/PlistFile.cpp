/*
 * Reads and replaces a property-list file shared between processes, turning libplist's node trees
 * into PlistValue and back. Reading goes from read through parse to fromNode; writing goes from
 * update through serialize, which uses toNode and then parses its own output before anything
 * reaches the disk. update reads, changes and replaces under an exclusive lock on a separate lock
 * file, while read takes no lock and relies on writers replacing the file by rename. Nodes and
 * descriptors sit in owners, so an exception on the way releases them.
 */
#include "platform/PlistFile.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/PlistLibrary.hpp"
#include "support/Files.hpp"

namespace quib {

namespace fs = std::filesystem;

namespace {

// Seconds from 1970-01-01 to 2001-01-01, the zero of property-list dates.
constexpr std::int64_t plistEpochOffset = 978307200;

// plist_free takes the whole tree below a node, so a Node may hold only a root or a node not yet
// attached; one already given to a parent would be freed twice.
struct NodeDeleter {
    // A node exists only once the library has loaded.
    void operator()(void* node) const {
        PlistLibrary::shared()->plist_free(static_cast<plist_t>(node));
    }
};
using Node = std::unique_ptr<void, NodeDeleter>;

struct MallocDeleter {
    void operator()(void* memory) const { std::free(memory); }
};

// Owns one descriptor, with -1 for none. It cannot be copied, since two owners would close the
// same number. Closing the lock file's descriptor is also what ends the lock taken in update and
// clearAbandonedTemporaries.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

[[noreturn]] void throwSystem(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

std::int64_t stampNanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// The change time is kept beside the modification time because a program can set the latter back,
// while the former moves on when it does.
PlistFile::Stamp stampOf(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::int64_t>(status.st_size), stampNanoseconds(status.st_mtim),
            stampNanoseconds(status.st_ctim)};
}

// Property lists are XML 1.0 text: NUL and most control characters cannot be carried.
bool fitsXml(const std::string& text) {
    for (char raw : text) {
        // As unsigned char, the bytes of a UTF-8 sequence are 0x80 and above; as a signed char
        // they would be negative and fail the test below.
        auto c = static_cast<unsigned char>(raw);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
    }
    return true;
}

// Builds the libplist tree for one value, going down into arrays and dictionaries. `where` is
// handed down unchanged, so an error deep inside names the top-level key that serialize started
// from. A throw part-way frees what was built, since each unfinished container is held by a Node.
Node toNode(const PlistValue& value, const std::string& where) {
    const PlistLibrary& lib = PlistLibrary::require();
    auto unstorable = [&](const std::string& why) {
        return PlistUnstorable("the value of \"" + where + "\" cannot be stored: " + why);
    };
    switch (value.kind()) {
        case PlistValue::Kind::boolean:
            return Node(lib.plist_new_bool(*value.asBool() ? 1 : 0));
        case PlistValue::Kind::integer:
            // The bits pass as they stand: -1 goes in as 18446744073709551615, and the opposite
            // cast in fromNode makes it -1 again. Whether a number survives the XML form is
            // settled by the read-back in serialize.
            return Node(lib.plist_new_uint(static_cast<std::uint64_t>(*value.asInt())));
        case PlistValue::Kind::real:
            if (!std::isfinite(*value.asReal())) throw unstorable("it is not a finite number");
            return Node(lib.plist_new_real(*value.asReal()));
        case PlistValue::Kind::string:
            if (!fitsXml(*value.asString())) throw unstorable("it holds a control character");
            return Node(lib.plist_new_string(value.asString()->c_str()));
        case PlistValue::Kind::date: {
            auto milliseconds = value.asDate()->time_since_epoch().count();
            auto seconds = milliseconds / 1000;
            auto rest = milliseconds % 1000;
            // Division rounds toward zero, so times before 1970 can leave a negative rest: -1500
            // ms gives -1 s and -500 ms, moved here to -2 s and 500 ms.
            if (rest < 0) {
                rest += 1000;
                seconds -= 1;
            }
            // The library counts from 2001 in 32 bits: 978307260 s since 1970 becomes 60. The
            // range is tested before the cast, which would otherwise silently store another date.
            auto relative = seconds - plistEpochOffset;
            if (relative < std::numeric_limits<std::int32_t>::min() ||
                relative > std::numeric_limits<std::int32_t>::max()) {
                throw unstorable("the date is out of range");
            }
            return Node(lib.plist_new_date(static_cast<std::int32_t>(relative),
                                           static_cast<std::int32_t>(rest * 1000)));
        }
        case PlistValue::Kind::array: {
            Node array(lib.plist_new_array());
            for (const auto& item : *value.asArray()) {
                // The item is complete before release() lets go of it; from then on the array owns
                // it. The dictionary case below works the same way.
                lib.plist_array_append_item(array.get(), toNode(item, where).release());
            }
            return array;
        }
        case PlistValue::Kind::dictionary: {
            Node dictionary(lib.plist_new_dict());
            for (const auto& [key, item] : *value.asDictionary()) {
                if (!fitsXml(key)) throw unstorable("a key holds a control character");
                lib.plist_dict_set_item(dictionary.get(), key.c_str(),
                                        toNode(item, where).release());
            }
            return dictionary;
        }
        case PlistValue::Kind::data: {
            const auto& bytes = *value.asData();
            return Node(
                lib.plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        }
    }
    throw unstorable("unknown kind");
}

// Returns false for a node kind that has no place in preferences (UID, NONE, KEY).
// A text value holding a NUL byte: XML cannot hold one, so the file is damaged.
struct StringWithNul {};

// Copies the tree below `node` into `out`; the node stays the caller's. One unsupported value
// makes every level above it return false, so parse rejects the whole file rather than dropping
// that value. `out` is assigned only once its value is complete.
bool fromNode(plist_t node, PlistValue& out) {
    const PlistLibrary& lib = PlistLibrary::require();
    switch (lib.plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            std::uint8_t flag = 0;
            lib.plist_get_bool_val(node, &flag);
            out = PlistValue::boolean(flag != 0);
            return true;
        }
        case PLIST_UINT: {
            std::uint64_t number = 0;
            lib.plist_get_uint_val(node, &number);
            out = PlistValue::integer(static_cast<std::int64_t>(number));
            return true;
        }
        case PLIST_REAL: {
            double number = 0;
            lib.plist_get_real_val(node, &number);
            out = PlistValue::real(number);
            return true;
        }
        case PLIST_STRING: {
            // The library's copying getter asserts (aborting the process) on a string that
            // holds a NUL byte; its length tells such a string apart first.
            std::uint64_t length = 0;
            const char* text = lib.plist_get_string_ptr(node, &length);
            std::string value = text != nullptr ? std::string(text, length) : std::string();
            if (value.find('\0') != std::string::npos) throw StringWithNul();
            out = PlistValue::string(std::move(value));
            return true;
        }
        case PLIST_DATE: {
            std::int32_t seconds = 0;
            std::int32_t microseconds = 0;
            lib.plist_get_date_val(node, &seconds, &microseconds);
            // Reverses the shift made in toNode: 60 s after the start of 2001 gives 978307260000
            // ms. PlistValue::date then drops any part below a second.
            auto milliseconds = (static_cast<std::int64_t>(seconds) + plistEpochOffset) * 1000 +
                                microseconds / 1000;
            out = PlistValue::date(Instant(Milliseconds(milliseconds)));
            return true;
        }
        case PLIST_DATA: {
            char* bytes = nullptr;
            std::uint64_t length = 0;
            lib.plist_get_data_val(node, &bytes, &length);
            std::unique_ptr<char, MallocDeleter> owner(bytes);
            PlistValue::Data data(reinterpret_cast<std::uint8_t*>(bytes),
                                  reinterpret_cast<std::uint8_t*>(bytes) + length);
            out = PlistValue::data(std::move(data));
            return true;
        }
        case PLIST_ARRAY: {
            PlistValue::Array array;
            std::uint32_t size = lib.plist_array_get_size(node);
            for (std::uint32_t index = 0; index < size; ++index) {
                PlistValue item = PlistValue::boolean(false);
                if (!fromNode(lib.plist_array_get_item(node, index), item)) return false;
                array.push_back(std::move(item));
            }
            out = PlistValue::array(std::move(array));
            return true;
        }
        case PLIST_DICT: {
            PlistValue::Dictionary dictionary;
            plist_dict_iter iterator = nullptr;
            lib.plist_dict_new_iter(node, &iterator);
            std::unique_ptr<void, MallocDeleter> iteratorOwner(iterator);
            for (;;) {
                char* key = nullptr;
                plist_t item = nullptr;
                // Each step returns a key the caller must free and an item that stays the
                // dictionary's. A null item or key marks the end.
                lib.plist_dict_next_item(node, iterator, &key, &item);
                std::unique_ptr<char, MallocDeleter> keyOwner(key);
                if (item == nullptr || key == nullptr) break;
                PlistValue value = PlistValue::boolean(false);
                if (!fromNode(item, value)) return false;
                dictionary.insert_or_assign(std::string(key), std::move(value));
            }
            out = PlistValue::dictionary(std::move(dictionary));
            return true;
        }
        default:
            return false;
    }
}

std::string readAll(int fd, const fs::path& path) {
    std::string contents;
    char buffer[65536];
    for (;;) {
        // Reads until a count of 0 marks the end, without relying on a size known beforehand.
        // EINTR means a signal came before any byte did, so nothing is lost by trying again.
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            throwSystem(errno, "cannot read " + path.string());
        }
        if (count == 0) break;
        contents.append(buffer, static_cast<std::size_t>(count));
    }
    return contents;
}

// Creates each missing folder of the path with mode 0700: preferences are this user's own.
void makeFolders(const fs::path& folder) {
    if (folder.empty()) return;
    fs::path built;
    for (const auto& part : folder) {
        // For /a/b this tries /, /a and /a/b in turn. A folder already there answers EEXIST and
        // keeps its mode; 0700 applies only to those made here.
        built /= part;
        if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) {
            throwSystem(errno, "cannot make the folder " + built.string());
        }
    }
}

// Temporary file beside the target, fsync, rename over it, fsync the folder. On any failure
// the target is untouched and the temporary file is gone. Preferences are this user's own.
void replaceFile(const fs::path& path, std::string_view contents) {
    try {
        writeFileAtomically(path, contents, 0600);
    } catch (const FileError& error) {
        throw std::system_error(error.error(), std::generic_category(), error.what());
    }
}

// A writer killed between writing its temporary file and renaming it leaves that file
// behind. Every writer of the file holds its lock while its temporary file exists, so
// under the lock any such file is abandoned.
std::vector<fs::path> temporariesBeside(const fs::path& path) {
    // Only lists, so that clearAbandonedTemporaries can look before it touches the lock. A folder
    // that is missing or unreadable ends the loop through `error` instead of throwing.
    const std::string prefix = temporaryPrefix(path);
    std::error_code error;
    std::vector<fs::path> found;
    for (fs::directory_iterator it(path.parent_path(), error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().filename().string().starts_with(prefix)) found.push_back(it->path());
    }
    return found;
}

void removeAbandonedTemporaries(const fs::path& path) {
    std::error_code error;
    for (const fs::path& file : temporariesBeside(path)) fs::remove(file, error);
}

}  // namespace

PlistFile::PlistFile(fs::path path) : path_(std::move(path)) {}

// The lock needs a file of its own: replaceFile renames a new inode over the data file, so a lock
// on the data file would stay with the old inode while the next writer locked the new one.
fs::path PlistFile::lockPath() const {
    return fs::path(path_.string() + ".lock");
}

std::optional<PlistFile::Stamp> PlistFile::stamp() const {
    struct stat status {};
    if (::stat(path_.c_str(), &status) != 0) return std::nullopt;
    return stampOf(status);
}

PlistFile::Contents PlistFile::read() const {
    // The text and the stamp both come through this one descriptor. If a writer renames a new file
    // into place meanwhile, the descriptor stays on the old inode, so the two still belong to the
    // same file.
    FileDescriptor fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        // Only a missing file counts as empty. Other failures throw, or update would take an
        // unreadable file for an empty one and write over it.
        if (errno == ENOENT) return {};
        throwSystem(errno, "cannot read " + path_.string());
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) throwSystem(errno, "cannot read " + path_.string());
    if (!S_ISREG(status.st_mode)) {
        throw PlistDamaged("The preferences file " + path_.string() + " is not a file.",
                           "is not a file");
    }
    std::string text = readAll(fd.get(), path_);
    Contents contents;
    contents.stamp = stampOf(status);
    // An empty file is what an interrupted first write of another tool leaves; it holds nothing.
    if (!text.empty()) contents.dictionary = parse(text, path_.string());
    return contents;
}

// The order carries the guarantee: the folders come before the lock file that sits in them, and
// the lock before the read, so no other update can write between reading and replacing. If read,
// change or serialize throws, replaceFile is not reached and the old file stands. Leaving destroys
// lockFd, which ends the lock. The lock file itself stays: removing it would let two writers lock
// different inodes.
PlistFile::Contents PlistFile::update(
    const std::function<void(PlistValue::Dictionary&)>& change) const {
    makeFolders(path_.parent_path());
    fs::path lock = lockPath();
    FileDescriptor lockFd(::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lockFd.get() < 0) throwSystem(errno, "cannot lock " + path_.string());
    while (::flock(lockFd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) throwSystem(errno, "cannot lock " + path_.string());
    }
    removeAbandonedTemporaries(path_);
    Contents contents = read();
    change(contents.dictionary);
    std::string text = serialize(contents.dictionary);
    replaceFile(path_, text);
    // Still under the lock: nobody else can have replaced the file since.
    contents.stamp = stamp();
    return contents;
}

void PlistFile::clearAbandonedTemporaries() const noexcept {
    try {
        const std::vector<fs::path> found = temporariesBeside(path_);
        // With nothing found, the lock is not touched. The open below has no O_CREAT either, so
        // this call never makes a lock file.
        if (found.empty()) return;
        const fs::path lock = lockPath();
        FileDescriptor lockFd(::open(lock.c_str(), O_RDWR | O_CLOEXEC));
        if (lockFd.get() < 0) return;
        // A writer holding the lock may be between its temporary file and the rename.
        int locked = -1;
        do {
            locked = ::flock(lockFd.get(), LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) return;
        // Any writer of those files held the lock; now that nobody does, one still there was
        // abandoned (a finished writer's file has taken the name).
        std::error_code error;
        for (const fs::path& file : found) fs::remove(file, error);
    } catch (...) {
        // Left for the next write, which clears them under its lock.
    }
}

std::string PlistFile::serialize(const PlistValue::Dictionary& dictionary) {
    const PlistLibrary& lib = PlistLibrary::require();
    Node root(lib.plist_new_dict());
    for (const auto& [key, value] : dictionary) {
        // Checked here because toNode sees only the keys of nested dictionaries.
        if (!fitsXml(key)) {
            throw PlistUnstorable("the key \"" + key +
                                  "\" cannot be stored: it holds a control "
                                  "character");
        }
        lib.plist_dict_set_item(root.get(), key.c_str(), toNode(value, key).release());
    }
    char* xml = nullptr;
    std::uint32_t length = 0;
    lib.plist_to_xml(root.get(), &xml, &length);
    if (xml == nullptr)
        throw PlistUnstorable("the preferences cannot be written as a property list");
    std::string text(xml, length);
    lib.plist_to_xml_free(xml);
    // What is written must read back as the same values, or a later read would find the file
    // damaged or changed; refuse here rather than store something that does not survive.
    PlistValue::Dictionary back;
    try {
        back = parse(text, "the written preferences");
    } catch (const PlistDamaged&) {
        throw PlistUnstorable("the preferences cannot be written as a property list");
    }
    if (back != dictionary) {
        // Looks for a key whose value was lost or changed, only to name it in the message. If all
        // match, the difference is a key present only in what was read back, and the general
        // message below applies.
        for (const auto& [key, value] : dictionary) {
            auto found = back.find(key);
            if (found == back.end() || !(found->second == value)) {
                throw PlistUnstorable("the value of \"" + key +
                                      "\" cannot be stored: it does not read back the same");
            }
        }
        throw PlistUnstorable("the preferences do not read back the same");
    }
    return text;
}

PlistValue::Dictionary PlistFile::parse(std::string_view text, std::string_view source) {
    auto damaged = [&](const std::string& why) {
        return PlistDamaged("The preferences file " + std::string(source) + " is damaged (" + why +
                                "); it was left as it is.",
                            "is damaged (" + why + ")");
    };
    // The library takes a 32-bit length: 4294967297 bytes would pass as 1 after the cast, so the
    // size is tested first.
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) throw damaged("it is too large");
    const PlistLibrary& lib = PlistLibrary::require();
    plist_t raw = nullptr;
    lib.plist_from_memory(text.data(), static_cast<std::uint32_t>(text.size()), &raw);
    Node root(raw);
    if (!root) throw damaged("it is not a property list");
    // Checked before the conversion so that asDictionary() at the end cannot be null: for a
    // dictionary node, fromNode either yields a dictionary or does not return true.
    if (lib.plist_get_node_type(root.get()) != PLIST_DICT) {
        throw damaged("its top level is not a dictionary");
    }
    PlistValue value = PlistValue::boolean(false);
    try {
        // This PlistDamaged passes the handler below, which catches only StringWithNul and adds
        // the source name that fromNode does not know.
        if (!fromNode(root.get(), value)) throw damaged("it holds a value of an unknown kind");
    } catch (const StringWithNul&) {
        throw damaged("a text in it holds a NUL character");
    }
    return *value.asDictionary();
}

}  // namespace quib
