#pragma once
// A request from the command-line tool to the menu-bar app running on the same data folder,
// carried as a distributed notification whose user info is a map of texts.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/DistributedNotifications.hpp"
#include "settings/IdleResponse.hpp"
#include "support/Instant.hpp"

namespace quib {

struct AppRequest {
    enum class Kind {
        idleAnswered,
        openLink,
        setAside,
        noticeDismissed,
        syncNow,
        logSyncNow,
        openPopover,
        quit,
        checkForUpdates,
    };
    using UserInfo = std::map<std::string, std::string>;

    static constexpr const char* name = "com.dravilon.quib.request";

    Kind kind = Kind::syncNow;
    // Only the field of the request's own kind is set; the others keep their defaults.
    IdleResponse response = IdleResponse::keep;  // idleAnswered
    std::string link;                            // openLink
    std::string id;                              // setAside
    Instant at{};                                // noticeDismissed

    static AppRequest idleAnswered(IdleResponse response);
    static AppRequest openLink(std::string url);
    static AppRequest setAside(std::string id);
    static AppRequest noticeDismissed(Instant at);
    static AppRequest simple(Kind kind);  // the requests that carry nothing

    friend bool operator==(const AppRequest&, const AppRequest&) = default;

    // "idle-answered", "open-link", "set-aside", "notice-dismissed", "sync-now",
    // "logsync-now", "open", "quit", "check-for-updates".
    static std::string requestName(Kind kind);

    // The folder as both sides compare it: absolute, "." and ".." resolved, symbolic links
    // resolved, no trailing slash.
    static std::string normalizedDataDir(const std::filesystem::path& dataDir);

    // The notification's user info for the folder.
    UserInfo userInfo(const std::filesystem::path& dataDir) const;

    // Posts on the center; never fails visibly.
    void post(const std::filesystem::path& dataDir, DistributedNotificationCenter& center) const;

    // The request in a received notification, or nothing when it is malformed or meant for
    // another data folder.
    static std::optional<AppRequest> decode(const std::optional<UserInfo>& userInfo,
                                            const std::filesystem::path& dataDir);
    static std::optional<AppRequest> decode(const DistributedNotification& notification,
                                            const std::filesystem::path& dataDir);
};

}  // namespace quib
