// The argument list of one run of the tool, as a user or a script types it: the input's
// bytes split at NUL bytes into arguments. Each run starts from the same throwaway home,
// data folder and preferences file, seeded once with a company, a project and a running
// timer so commands find something to work on, and put back as they were after every run:
// an input that crashes does so again on its own. A run must answer, never crash.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/frame/QuibCLI.hpp"
#include "database/SqliteArena.hpp"

namespace {

namespace fs = std::filesystem;

// The reset's own branches follow what the run wrote, not the tool's code: counted as coverage
// they would steer the search and fill the corpus with inputs that differ only in what the
// reset had to put back.
#define NOT_COVERED __attribute__((no_sanitize("coverage")))

// What is under the throwaway root after seeding: every folder and every file with its bytes,
// kept in memory. Putting it back after a run touches only what the run changed: a run that
// only reads (most of them) costs a read of each file and a listing of each folder, where
// removing and copying the whole tree back cost a file system round trip per file and folder.
class Snapshot {
public:
    explicit Snapshot(const fs::path& root) {
        take(root);
        for (const auto& entry : fs::recursive_directory_iterator(root)) take(entry.path());
    }

    // The tree under the root as it was taken, whatever the run did to it.
    NOT_COVERED void restore() {
        for (auto& [path, item] : items_) {
            if (item.folder) {
                restoreFolder(path, item);
            } else {
                restoreFile(path, item);
            }
        }
    }

private:
    struct Item {
        bool folder = false;
        mode_t mode = 0;
        std::string bytes;
        struct timespec times[2] = {};
    };

    void take(const fs::path& path) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) ::abort();
        Item item;
        item.mode = status.st_mode & 07777;
        item.times[0] = status.st_atim;
        item.times[1] = status.st_mtim;
        if (S_ISDIR(status.st_mode)) {
            item.folder = true;
        } else if (S_ISREG(status.st_mode)) {
            if (!read(path.c_str(), item.bytes)) ::abort();
        } else {
            ::abort();  // seeding makes only folders and plain files
        }
        items_.emplace(path.string(), std::move(item));
    }

    NOT_COVERED static bool read(const char* path, std::string& into) {
        into.clear();
        const int file = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (file < 0) return false;
        char chunk[1 << 16];
        ssize_t got = 0;
        while ((got = ::read(file, chunk, sizeof chunk)) > 0) {
            into.append(chunk, static_cast<std::size_t>(got));
        }
        ::close(file);
        return got == 0;
    }

    // Whatever is at `path`, taken away; a folder the run made unreadable is opened first.
    NOT_COVERED static void removeAll(const std::string& path) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) {
            if (errno == ENOENT) return;
            ::abort();
        }
        if (S_ISDIR(status.st_mode) && (status.st_mode & S_IRWXU) != S_IRWXU) {
            ::chmod(path.c_str(), (status.st_mode & 07777) | S_IRWXU);
        }
        std::error_code error;
        fs::remove_all(path, error);
        if (error) ::abort();
    }

    NOT_COVERED void restoreFolder(const std::string& path, const Item& item) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
            removeAll(path);
            if (::mkdir(path.c_str(), 0700) != 0) ::abort();
            status.st_mode = S_IFDIR | 0700;
        }
        // Listed with every right, put back to the taken mode after.
        if ((status.st_mode & 07777) != (item.mode | S_IRWXU)) {
            if (::chmod(path.c_str(), item.mode | S_IRWXU) != 0) ::abort();
        }
        // Whatever the run added in the folder goes. The folder is listed with the system
        // call into a buffer kept for it: a directory iterator's allocations, under the address
        // sanitizer, cost more than the rest of a reset.
        std::vector<std::string> added;
        const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) ::abort();
        long got = 0;
        while ((got = ::syscall(SYS_getdents64, folder, listing_, sizeof listing_)) > 0) {
            for (long at = 0; at < got;) {
                const auto* entry = reinterpret_cast<const Dirent*>(listing_ + at);
                at += entry->length;
                const char* name = entry->name;
                if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
                std::string child = path + "/" + name;
                if (!items_.contains(child)) added.push_back(std::move(child));
            }
        }
        ::close(folder);
        if (got < 0) ::abort();
        for (const auto& child : added) removeAll(child);
        if (item.mode != (item.mode | S_IRWXU) && ::chmod(path.c_str(), item.mode) != 0) ::abort();
    }

    NOT_COVERED void restoreFile(const std::string& path, const Item& item) {
        struct stat status {};
        const bool present = ::lstat(path.c_str(), &status) == 0;
        if (present && S_ISREG(status.st_mode) && (status.st_mode & 07777) == item.mode &&
            static_cast<std::size_t>(status.st_size) == item.bytes.size() &&
            read(path.c_str(), scratch_) && scratch_ == item.bytes) {
            return;
        }
        if (present) removeAll(path);
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (file < 0) ::abort();
        std::size_t written = 0;
        while (written < item.bytes.size()) {
            const ssize_t put =
                ::write(file, item.bytes.data() + written, item.bytes.size() - written);
            if (put <= 0) ::abort();
            written += static_cast<std::size_t>(put);
        }
        if (::fchmod(file, item.mode) != 0 || ::futimens(file, item.times) != 0) ::abort();
        ::close(file);
    }

    // One record of getdents64's answer.
    struct Dirent {
        std::uint64_t inode;
        std::int64_t offset;
        unsigned short length;
        unsigned char type;
        char name[1];
    };
    alignas(8) char listing_[4096];

    // Sorted by path, so a folder comes before what is in it.
    std::map<std::string, Item> items_;
    std::string scratch_;
};

struct Home {
    fs::path root;
    quib::Environment environment;
    std::optional<Snapshot> seeded;

    Home() {
        // A memory-backed folder where there is one: every run reads the seeded files back.
        const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm")
                                                           : fs::temp_directory_path();
        std::string pattern = (base / "quib-fuzz-run-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) ::abort();
        root = pattern;
        environment = {{"HOME", (root / "home").string()},
                       {"XDG_CONFIG_HOME", (root / "config").string()},
                       {"XDG_DATA_HOME", (root / "share").string()},
                       {"TMPDIR", (root / "tmp").string()},
                       {"QUIB_DATA_DIR", (root / "data").string()},
                       {"QUIB_DEFAULTS_SUITE", (root / "prefs" / "quib.plist").string()}};
        for (const char* part : {"home", "config", "share", "tmp", "data", "prefs"}) {
            fs::create_directories(root / part);
        }
        run({"company", "add", "Acme"});
        run({"project", "add", "Website", "-c", "Acme"});
        run({"start", "Fix login bug", "-p", "Website"});
        // The table that names a mistyped option's closest match is built on first use, which
        // on a busy machine takes longer than an input may: built here, before any input is
        // timed, like the schema template.
        run({"project", "edit", "Website", "--no-such-option"});
        // Everything under the root, the temporary folder too: nothing one run leaves behind
        // may change what the next one finds.
        seeded.emplace(root);
        checkReset();
    }

    void reset() { seeded->restore(); }

    // A reset that missed what a run wrote would let one input change what the next finds, and
    // a crash would then not come again from its input alone: checked once per process with a
    // write to the data and one to the preferences, by what the tool answers before and after.
    void checkReset() {
        const auto seen = [this] {
            std::string answers;
            for (const char* command : {"status", "project list", "config list"}) {
                std::vector<std::string> arguments;
                for (const char* at = command; *at != '\0';) {
                    const char* end = at;
                    while (*end != '\0' && *end != ' ') ++end;
                    arguments.emplace_back(at, end);
                    at = *end == ' ' ? end + 1 : end;
                }
                answers += run(std::move(arguments)).standardOutput;
            }
            return answers;
        };
        const std::string before = seen();
        reset();
        run({"project", "add", "Zeta", "-c", "Acme"});
        run({"stop"});
        run({"config", "set", "week.start", "sunday"});
        const std::string written = seen();
        reset();
        const std::string after = seen();
        reset();
        if (written == before || after != before) {
            std::fprintf(stderr, "the throwaway home was not put back as seeded:\n%s\n---\n%s\n",
                         before.c_str(), after.c_str());
            ::abort();
        }
    }

    ~Home() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    quib::cli::CLIResult run(std::vector<std::string> arguments) const {
        quib::cli::RunInputs inputs;
        inputs.arguments = std::move(arguments);
        inputs.environment = environment;
        inputs.now = quib::Instant{quib::Milliseconds{1714546800000}};
        inputs.calendarZone = "Europe/London";
        return quib::cli::QuibCLI::run(inputs);
    }
};

Home* home = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quib::configureSqliteForShortProcess();
    home = new Home();
    std::atexit([] { delete home; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> arguments(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.emplace_back();
        } else {
            arguments.back().push_back(static_cast<char>(data[i]));
        }
    }
    if (size == 0) arguments.clear();
    home->run(std::move(arguments));
    home->reset();
    return 0;
}
