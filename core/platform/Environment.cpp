/*
 * Turns the environment block into a map and answers from it where a user's folders are. Home,
 * configuration and data folders come from an absolute variable first, with the home folder as the
 * base for the other two and the password database behind it. The temporary folder is the one
 * answer that touches the disk: candidates are made and checked in turn, ending in a freshly named
 * one.
 */
#include "platform/Environment.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <system_error>

namespace quib {

namespace fs = std::filesystem;

Environment environmentFrom(char** entries) {
    Environment environment;
    if (entries == nullptr) return environment;
    for (char** entry = entries; *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        // Splits at the first "=", so "A=b=c" gives the name "A" and the value "b=c". An entry
        // without "=" or with nothing before it is skipped.
        auto equals = text.find('=');
        if (equals == std::string_view::npos || equals == 0) continue;
        // The first occurrence wins, as getenv does.
        environment.emplace(std::string(text.substr(0, equals)),
                            std::string(text.substr(equals + 1)));
    }
    return environment;
}

std::optional<std::string> environmentValue(const Environment& environment, std::string_view name) {
    auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
}

namespace {

// The home folder of a user from the password database; none when unknown.
std::optional<fs::path> passwordHome(const char* name, uid_t uid) {
    // sysconf gives -1 when there is no fixed size, and the buffer then starts at 16384 bytes.
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    struct passwd entry {};
    struct passwd* result = nullptr;
    for (;;) {
        int status = name != nullptr
                         ? getpwnam_r(name, &entry, buffer.data(), buffer.size(), &result)
                         : getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result);
        // ERANGE means the entry did not fit. Doubling from 16384 reaches 1048576 after six
        // rounds; a further ERANGE then ends the loop with no result, so the lookup cannot grow
        // without bound.
        if (status == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        break;
    }
    if (result == nullptr || result->pw_dir == nullptr || result->pw_dir[0] != '/') {
        return std::nullopt;
    }
    // The text of pw_dir lies in the local buffer, so it has to be copied into a path before
    // returning.
    return fs::path(result->pw_dir);
}

std::optional<fs::path> absoluteVariable(const Environment& environment, std::string_view name) {
    auto value = environmentValue(environment, name);
    // An empty or relative value counts as not set, which sends the caller on to its next choice.
    if (!value || value->empty() || (*value)[0] != '/') return std::nullopt;
    return fs::path(*value);
}

}  // namespace

std::optional<fs::path> homeFolder(const Environment& environment) {
    if (auto home = absoluteVariable(environment, "HOME")) return home;
    return passwordHome(nullptr, getuid());
}

std::string expandTilde(std::string_view text, const Environment& environment) {
    if (text.empty() || text[0] != '~') return std::string(text);
    auto slash = text.find('/');
    // For "~ann/x" the slash is at 4, so the user is the 3 characters "ann" and the rest is "/x",
    // slash included. Without a slash the whole remainder is the user.
    std::string_view user = text.substr(1, slash == std::string_view::npos ? text.npos : slash - 1);
    std::string_view rest =
        slash == std::string_view::npos ? std::string_view() : text.substr(slash);
    std::optional<fs::path> home;
    if (user.empty()) {
        home = homeFolder(environment);
    } else {
        // The user id is ignored when a name is given.
        home = passwordHome(std::string(user).c_str(), 0);
    }
    if (!home) return std::string(text);
    std::string expanded = home->string();
    // "/" + "/x" must not become "//x".
    if (!rest.empty() && !expanded.empty() && expanded.back() == '/') rest.remove_prefix(1);
    expanded += rest;
    return expanded;
}

std::optional<fs::path> configHome(const Environment& environment) {
    if (auto config = absoluteVariable(environment, "XDG_CONFIG_HOME")) return config;
    if (auto home = homeFolder(environment)) return *home / ".config";
    return std::nullopt;
}

std::optional<fs::path> dataHome(const Environment& environment) {
    if (auto data = absoluteVariable(environment, "XDG_DATA_HOME")) return data;
    if (auto home = homeFolder(environment)) return *home / ".local" / "share";
    return std::nullopt;
}

namespace {

// A real folder (not a link) owned by this user that nobody else may enter.
bool isPrivateFolder(const fs::path& folder) {
    struct stat status {};
    // lstat looks at a link itself rather than its target, so a link to a folder fails the S_ISDIR
    // test. The mask 0077 covers group and others: mode 0700 passes, 0750 does not.
    if (lstat(folder.c_str(), &status) != 0) return false;
    return S_ISDIR(status.st_mode) && status.st_uid == geteuid() && (status.st_mode & 0077) == 0;
}

// Makes the folder private when it does not exist; true when it is private afterwards.
bool makePrivateFolder(const fs::path& folder) {
    // A name that already exists is no failure yet; the check that follows decides whether what
    // stands there can be used.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return isPrivateFolder(folder);
}

}  // namespace

fs::path privateTemporaryFolder(const Environment& environment) {
    if (auto runtime = absoluteVariable(environment, "XDG_RUNTIME_DIR")) {
        struct stat status {};
        // Only the type and owner of the runtime folder matter here, as the mode is checked on the
        // folder inside it. If either step fails, control falls through to the temporary folder.
        if (lstat(runtime->c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
            status.st_uid == geteuid()) {
            fs::path folder = *runtime / "quib";
            if (makePrivateFolder(folder)) return folder;
        }
    }
    fs::path temporary = "/tmp";
    if (auto tmpdir = absoluteVariable(environment, "TMPDIR")) temporary = *tmpdir;
    fs::path folder = temporary / ("quib-" + std::to_string(geteuid()));
    if (makePrivateFolder(folder)) return folder;
    // Someone else holds that name: never use it, take an unpredictable one instead.
    std::string pattern = (temporary / "quib-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters, so pattern holds the real path
    // afterwards. Each call that gets this far makes another folder.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(),
                                "cannot make a private folder in " + temporary.string());
    }
    return fs::path(pattern);
}

}  // namespace quib
