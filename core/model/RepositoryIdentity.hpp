#pragma once
// A code repository as agent time names it: a stable key shared by every clone
// of one remote (host and path, lower case) or, without a remote, the folder's
// resolved absolute path; and a short name for display.
#include <functional>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quib {

struct RepositoryIdentity {
    std::string key;
    std::string name;

    RepositoryIdentity() = default;
    RepositoryIdentity(std::string keyText, std::string nameText)
        : key(std::move(keyText)), name(std::move(nameText)) {}

    // A remote address ("git@host:owner/repo.git", "https://host/owner/repo",
    // "host.name/owner/repo"); none for a local path or anything else.
    static std::optional<RepositoryIdentity> remote(std::string_view text);
    // Where a typed folder is read from: the user's home folder ("~"; empty leaves "~" as it
    // is) and the folder a relative path starts in. The caller knows both; nothing here asks
    // the process.
    struct Place {
        std::filesystem::path home;
        std::filesystem::path folder;
    };
    // A folder: "~" expanded, made absolute against the place's folder, "." and ".."
    // removed and symbolic links resolved as far as the path exists.
    static RepositoryIdentity path(std::string_view text, const Place& place);
    // What a user typed: a remote address when it reads as one, else a path.
    static RepositoryIdentity typed(std::string_view text, const Place& place);

    friend bool operator==(const RepositoryIdentity&, const RepositoryIdentity&) = default;
};

}  // namespace quib

template <>
struct std::hash<quib::RepositoryIdentity> {
    std::size_t operator()(const quib::RepositoryIdentity& identity) const noexcept {
        std::size_t h = std::hash<std::string>{}(identity.key);
        return h * 31 ^ std::hash<std::string>{}(identity.name);
    }
};
