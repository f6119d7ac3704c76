/*
 * Turns the environment into a preferences store. A suite name is checked first, then mapped to a
 * .plist file, either the path it spells or a file in the preferences folder; a refused name leads
 * to a throwaway store instead. Without a suite, the older domain is copied into the app's own
 * before that one is opened. The app's store is kept for the whole process behind a mutex, while
 * the tool's is worked out on each call. The remaining functions answer which data folder and
 * window state belong to the chosen store.
 */
#include "settings/AppDefaults.hpp"

#include <unistd.h>

#include <mutex>
#include <system_error>

#include "settings/CLILinkService.hpp"
#include "support/Uuid.hpp"

namespace quib {
namespace AppDefaults {

namespace fs = std::filesystem;

namespace {

// Length in bytes of a white-space or line-break character at the start of the text, or 0.
std::size_t leadingSpace(std::string_view text) {
    if (text.empty()) return 0;
    auto byte = static_cast<unsigned char>(text[0]);
    // The range runs from tab to carriage return, so line feed, vertical tab and form feed count
    // as well.
    if (byte == ' ' || (byte >= 0x09 && byte <= 0x0D)) return 1;
    static constexpr std::string_view wide[] = {
        "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
        "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
        "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
        "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    for (auto space : wide) {
        if (text.starts_with(space)) return space.size();
    }
    return 0;
}

// The table's entries are two or three bytes long, so tails of both sizes are tried. The match
// must fill the whole tail: a two-byte space followed by a letter makes a three-byte tail whose
// leading space is 2, not 3, so nothing is trimmed.
std::size_t trailingSpace(std::string_view text) {
    if (text.empty()) return 0;
    auto byte = static_cast<unsigned char>(text.back());
    if (byte == ' ' || (byte >= 0x09 && byte <= 0x0D)) return 1;
    for (std::size_t length : {std::size_t{2}, std::size_t{3}}) {
        if (text.size() >= length && leadingSpace(text.substr(text.size() - length)) == length) {
            return length;
        }
    }
    return 0;
}

// Trims white space and line breaks, Unicode ones included, from both ends.
std::string_view trimmed(std::string_view text) {
    while (std::size_t length = leadingSpace(text)) text.remove_prefix(length);
    while (std::size_t length = trailingSpace(text)) text.remove_suffix(length);
    return text;
}

// Tells the two kinds of suite name apart: a leading slash or tilde makes it a path, anything else
// is taken as a domain.
bool namesFile(std::string_view name) {
    return name.starts_with('/') || name.starts_with('~');
}

fs::path plistFileOf(std::string_view trimmedName, const Environment& environment) {
    std::string expanded = expandTilde(trimmedName, environment);
    // Added only when missing: "/tmp/a" gives "/tmp/a.plist", and "/tmp/a.plist" stays as it is.
    if (!expanded.ends_with(".plist")) expanded += ".plist";
    return fs::path(expanded);
}

// A domain becomes a file name in the preferences folder, so it must be one plain name.
bool isPlainDomain(std::string_view domain) {
    // With ".plist" added, 200 bytes become 206, which stays below the 255 bytes that common Linux
    // file systems allow for one name.
    return !domain.empty() && domain != "." && domain != ".." && domain.size() <= 200 &&
           domain.find('/') == std::string_view::npos &&
           domain.find('\0') == std::string_view::npos;
}

// The throwaway store for a refused suite: one per process, in a folder only this user may
// enter, so the real preferences stay untouched and no other user can plant the file.
UserDefaults refusedSuiteStore(const Environment& environment) {
    static std::mutex mutex;
    static std::optional<UserDefaults> shared;
    // Held while the store is made, so two threads cannot each make one. The environment of the
    // first call decides the folder for all later ones.
    std::lock_guard guard(mutex);
    if (!shared) {
        try {
            fs::path folder = privateTemporaryFolder(environment);
            shared = UserDefaults::file(
                folder / ("quib-refused-defaults-" + std::to_string(::getpid()) + ".plist"));
        } catch (const std::system_error&) {
            // Without a private folder the store lives in memory, so a refused suite still gets a
            // store and the caller sees no exception from here.
            shared = UserDefaults::inMemory();
        }
    }
    return *shared;
}

UserDefaults testStore(const Environment& environment) {
    try {
        fs::path folder = privateTemporaryFolder(environment);
        // The random id gives each call a file of its own, even within one process, so one test
        // store does not start with the keys of another.
        return UserDefaults::file(folder / ("quib-test-defaults-" + std::to_string(::getpid()) +
                                            "-" + Uuid::random().text() + ".plist"));
    } catch (const std::system_error&) {
        return UserDefaults::inMemory();
    }
}

// The app's own domain; a process without any home folder keeps its preferences in memory.
UserDefaults standardStore(const Environment& environment) {
    if (auto opened = openSuite(appDomain, environment)) return *opened;
    return UserDefaults::inMemory();
}

std::string normalisedPath(const fs::path& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) absolute = path;
    // Symbolic links are resolved in the part of the path that exists and the rest is only tidied,
    // so a folder not made yet can still be compared. If that fails, the path is tidied by its
    // text alone.
    fs::path resolved = fs::weakly_canonical(absolute, error);
    if (error) resolved = absolute.lexically_normal();
    std::string text = resolved.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// Guards appStore, which both store() and setStore() touch.
std::mutex appStoreMutex;
std::optional<UserDefaults> appStore;

}  // namespace

std::optional<std::string> suite(const Environment& environment) {
    auto value = environmentValue(environment, suiteVariable);
    if (!value) return std::nullopt;
    // A value of nothing but white space is refused rather than treated as if no suite were named.
    if (trimmed(*value).empty()) {
        throw SuiteRefusal(
            "$QUIB_DEFAULTS_SUITE names no preferences; give a domain, or the path of a .plist "
            "file.");
    }
    // The error is dropped on purpose: a path that does not exist yet is no folder, so a suite
    // whose file is still to be written passes.
    std::error_code error;
    if (fs::is_directory(fs::path(expandTilde(*value, environment)), error)) {
        throw SuiteRefusal("$QUIB_DEFAULTS_SUITE " + *value +
                           " is a folder; give a domain, or the path of a .plist file.");
    }
    return value;
}

std::optional<fs::path> preferencesFolder(const Environment& environment) {
    if (auto config = configHome(environment)) return *config / "quib";
    return std::nullopt;
}

// A path is taken wherever it points, while a domain has to be one plain name: "/tmp/x" gives
// "/tmp/x.plist", "test" gives "test.plist" in the preferences folder, and "a/b" gives none.
std::optional<fs::path> suitePath(std::string_view suiteName, const Environment& environment) {
    std::string_view name = trimmed(suiteName);
    if (namesFile(name)) return plistFileOf(name, environment);
    if (!isPlainDomain(name)) return std::nullopt;
    auto folder = preferencesFolder(environment);
    if (!folder) return std::nullopt;
    return *folder / (std::string(name) + ".plist");
}

std::optional<UserDefaults> openSuite(std::string_view suiteName, const Environment& environment) {
    auto path = suitePath(suiteName, environment);
    if (!path) return std::nullopt;
    return UserDefaults::file(*path);
}

UserDefaults sharedStore(const Environment& environment) {
    std::optional<std::string> named;
    try {
        named = suite(environment);
    } catch (const SuiteRefusal&) {
        return refusedSuiteStore(environment);
    }
    if (!named) {
        // The copy has to come before the store is opened, so that the store handed out finds the
        // older keys in its file.
        migrateLegacyDomain(legacyDomain, appDomain, environment);
        return standardStore(environment);
    }
    if (auto opened = openSuite(*named, environment)) return *opened;
    return standardStore(environment);
}

UserDefaults buildAppStore(const Environment& environment, bool unitTestHost) {
    std::optional<std::string> named;
    try {
        named = suite(environment);
    } catch (const SuiteRefusal&) {
        return refusedSuiteStore(environment);
    }
    if (named) {
        if (auto opened = openSuite(*named, environment)) return *opened;
    }
    // Returning here keeps a test run without a suite from migrating or opening the app's own
    // domain.
    if (unitTestHost) return testStore(environment);
    migrateLegacyDomain(legacyDomain, appDomain, environment);
    return standardStore(environment);
}

UserDefaults store(const Environment& environment) {
    // The lock stays held during the build, so two first callers get the same store. The mutex is
    // not recursive, so nothing that buildAppStore calls may call store() or setStore().
    std::lock_guard guard(appStoreMutex);
    if (!appStore) appStore = buildAppStore(environment);
    return *appStore;
}

void setStore(UserDefaults replacement) {
    std::lock_guard guard(appStoreMutex);
    appStore = std::move(replacement);
}

bool migrateLegacyDomain(std::string_view from, std::string_view to,
                         const Environment& environment) {
    auto target = openSuite(to, environment);
    auto source = openSuite(from, environment);
    if (!target || !source) return false;
    // Damage is asked for as well as emptiness, so that a file that cannot be read is not taken
    // for an empty one and written over.
    if (!target->dictionaryRepresentation().empty() || target->damage()) return false;
    auto copied = source->dictionaryRepresentation();
    if (copied.empty()) return false;
    // Set only inside the update, so the result tells what was really written and not what the
    // check above expected.
    bool replaced = false;
    try {
        // Another process may have written the target meanwhile; its keys win.
        target->update([&](PlistValue::Dictionary& current) {
            if (!current.empty()) return;
            current = copied;
            replaced = true;
        });
    } catch (const DefaultsStoreError&) {
        // A failed write is not passed on. The source is untouched, so a later start can try
        // again.
        return false;
    }
    return replaced;
}

std::optional<fs::path> suiteFile(const Environment& environment) {
    std::optional<std::string> named;
    try {
        named = suite(environment);
    } catch (const SuiteRefusal&) {
        return std::nullopt;
    }
    if (!named) return std::nullopt;
    std::string_view name = trimmed(*named);
    if (!namesFile(name)) return std::nullopt;
    return plistFileOf(name, environment);
}

std::optional<fs::path> defaultDataDirectory(const Environment& environment) {
    if (auto data = dataHome(environment)) return *data / "quib";
    return std::nullopt;
}

// With the app's own domain or no suite, only the default data folder matches. With another suite
// the folder must be the one $QUIB_DATA_DIR names: if that is "/tmp/a", then "/tmp/a/" gives true
// and "/tmp/b" false; if it is not set, every folder gives true.
bool holdsState(const std::optional<fs::path>& folder, const Environment& environment) {
    if (!folder) return true;
    std::optional<fs::path> expected;
    // Reads the variable directly instead of through suite(), which would throw for a refused
    // name.
    auto named = environmentValue(environment, suiteVariable);
    if (named && *named != appDomain) {
        auto dataDir = environmentValue(environment, dataDirVariable);
        if (!dataDir) return true;
        expected = fs::path(expandTilde(*dataDir, environment));
    } else {
        expected = defaultDataDirectory(environment);
    }
    if (!expected) return false;
    return normalisedPath(*folder) == normalisedPath(*expected);
}

bool keepsWindowState(const Environment& environment) {
    try {
        auto named = suite(environment);
        return !named || *named == appDomain;
    } catch (const SuiteRefusal&) {
        // A refused suite runs on a throwaway store, so no window state is kept for it.
        return false;
    }
}

std::optional<std::string> damagedStoreWarning(const UserDefaults& store) {
    const auto path = store.filePath();
    const auto condition = store.damageCondition();
    // The sentence needs both a file to name and a condition to report.
    if (!path || !condition) return std::nullopt;
    return "The preferences file " + path->string() + " " + *condition +
           ". Quib goes on with the default settings, and `" + CLICommand::name +
           " config set` will not write over the file until it is moved away.";
}

}  // namespace AppDefaults
}  // namespace quib
