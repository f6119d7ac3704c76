#pragma once
// The process environment travels as a value: main reads it once and every
// layer below takes the map it is given, so tests can pass any environment.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quib {

using Environment = std::map<std::string, std::string, std::less<>>;

// Builds the map from a NUL-terminated "NAME=value" array (main's envp or environ).
Environment environmentFrom(char** entries);

// The variable's value, untrimmed; none when it is not set.
std::optional<std::string> environmentValue(const Environment& environment, std::string_view name);

// The home folder: $HOME when it is set and absolute, else the password database's entry
// for this user. None when neither gives one.
std::optional<std::filesystem::path> homeFolder(const Environment& environment);

// Expands a leading "~" or "~/" with the home folder and "~name" with that user's home
// folder. Any other text, and a tilde that cannot be expanded, is returned unchanged.
std::string expandTilde(std::string_view text, const Environment& environment);

// $XDG_CONFIG_HOME when set and absolute, else home/.config. None without a home folder.
std::optional<std::filesystem::path> configHome(const Environment& environment);

// $XDG_DATA_HOME when set and absolute, else home/.local/share. None without a home folder.
std::optional<std::filesystem::path> dataHome(const Environment& environment);

// A folder only this user may enter (mode 0700) for throwaway files: "quib" inside
// $XDG_RUNTIME_DIR when that is a folder owned by this user, else "quib-" + uid inside the
// temporary folder ($TMPDIR, else /tmp) provided it is a real folder (not a link) owned by
// this user with mode 0700; when that name is taken by anything else, a fresh mkdtemp'd
// folder. Throws std::system_error when no such folder can be made.
std::filesystem::path privateTemporaryFolder(const Environment& environment);

}  // namespace quib
