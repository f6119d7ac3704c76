#pragma once
// Which preferences store a process opens: the app's domain, a suite that
// $QUIB_DEFAULTS_SUITE names (a domain, or the path of a .plist file), or a throwaway one.
// A domain D lives in the file "D.plist" in preferencesFolder().
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/Environment.hpp"
#include "settings/UserDefaults.hpp"

namespace quib {
namespace AppDefaults {

inline constexpr std::string_view appDomain = "com.dravilon.quib";
inline constexpr std::string_view legacyDomain = "com.lorendasko.quib";
inline constexpr std::string_view suiteVariable = "QUIB_DEFAULTS_SUITE";
inline constexpr std::string_view dataDirVariable = "QUIB_DATA_DIR";

// The suite named in the environment cannot be used; message is the whole sentence.
struct SuiteRefusal : std::exception {
    explicit SuiteRefusal(std::string text) : message(std::move(text)) {}
    std::string message;
    const char* what() const noexcept override { return message.c_str(); }
    friend bool operator==(const SuiteRefusal& a, const SuiteRefusal& b) {
        return a.message == b.message;
    }
};

// The suite name, untrimmed; none when the variable is not set. Throws SuiteRefusal.
std::optional<std::string> suite(const Environment& environment);

// The command-line tool's store; never fails. A refused suite gives the refused-suite store,
// so the real preferences stay untouched; the caller reports the refusal through suite().
UserDefaults sharedStore(const Environment& environment);

// The app's store, built on first use from the environment given then; later calls return
// the same store whatever they pass. setStore replaces it.
UserDefaults store(const Environment& environment);
void setStore(UserDefaults replacement);
// How the app's store is built: the named suite, else (in a unit-test host) a fresh test
// store, else the app's domain after copying the older domain.
UserDefaults buildAppStore(const Environment& environment, bool unitTestHost = false);

// Copies the source domain into the target once: only when the target holds no key and the
// source holds some. Returns whether anything was copied. The source is left as it was.
bool migrateLegacyDomain(std::string_view from, std::string_view to,
                         const Environment& environment);

// The .plist file of a suite named by path; none for a domain, no suite, or a refused one.
std::optional<std::filesystem::path> suiteFile(const Environment& environment);

// Whether the store holds the per-machine state of the data folder given (none: true).
bool holdsState(const std::optional<std::filesystem::path>& folder, const Environment& environment);

// Whether the app keeps its windows' saved state: with its own domain only.
bool keepsWindowState(const Environment& environment);

// When the store's file cannot be read: the sentence every command says once before it goes
// on with the default settings, naming the file and why a `config set` is refused meanwhile.
// None when the file reads (or there is none yet).
std::optional<std::string> damagedStoreWarning(const UserDefaults& store);

// Where domains live: $XDG_CONFIG_HOME/quib (default ~/.config/quib). None without a home.
std::optional<std::filesystem::path> preferencesFolder(const Environment& environment);
// The file of a domain, or of a suite name that is a path (trimmed, tilde expanded,
// ".plist" added when missing). None when no preferences folder can be found.
std::optional<std::filesystem::path> suitePath(std::string_view suiteName,
                                               const Environment& environment);
// A store over a suite name; none when the name gives no usable file (a domain name that is
// not a plain file name, or no preferences folder).
std::optional<UserDefaults> openSuite(std::string_view suiteName, const Environment& environment);

// The data folder used when none is given: $XDG_DATA_HOME/quib (default ~/.local/share/quib).
std::optional<std::filesystem::path> defaultDataDirectory(const Environment& environment);

}  // namespace AppDefaults
}  // namespace quib
