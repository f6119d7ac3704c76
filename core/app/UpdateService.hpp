#pragma once
// How the command-line tool sees the app's updates without fetching anything: the report of
// this program's version, the daily-check switch and the stored record; and the request to
// the app running on a data folder to check now, answered by watching the record change.
// Every outside effect is a function given at creation.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/UpdateStatus.hpp"
#include "platform/PlistFile.hpp"
#include "settings/UserDefaults.hpp"
#include "support/Instant.hpp"

namespace quib {

struct UpdateService {
    struct Report {
        std::string version;
        std::int64_t build = 0;
        std::string feed;
        bool check = true;
        UpdateStatus status;
        friend bool operator==(const Report&, const Report&) = default;
    };

    struct CheckAnswer {
        enum class Case { checked, waiting, declined, timedOut, appQuit, noApp };
        Case kind = Case::noApp;
        std::optional<Report> report;  // every case but noApp
        std::string reason;            // declined

        // "checked", "waiting", "declined", "timed-out", "app-quit"; none for noApp.
        std::optional<std::string> word() const;
        friend bool operator==(const CheckAnswer&, const CheckAnswer&) = default;
    };

    using Poster = std::function<void(const std::filesystem::path& dataDir)>;
    using AppTest = std::function<bool(const std::filesystem::path& dataDir)>;
    using Clock = std::function<Instant()>;
    using Sleep = std::function<void(double seconds)>;

    UpdateService(UserDefaults store, std::optional<std::filesystem::path> suiteFile,
                  std::string version, std::int64_t runningBuild, Poster post, AppTest isAppRunning,
                  Clock clock, Sleep sleep, double pollInterval);

    UserDefaults store;
    std::string version;
    std::int64_t runningBuild = 0;
    Poster post;
    AppTest isAppRunning;
    Clock clock;
    Sleep sleep;
    double pollInterval = 0.2;
    std::optional<std::filesystem::path> suiteFile;

    Report status() const;
    // Blocks for up to the wait (a negative one counts as zero), plus a poll.
    CheckAnswer requestCheck(const std::filesystem::path& dataDir, double wait) const;

    // The stored record. A file unchanged since the previous read (the same stamp) gives
    // the previous reading without parsing it again; a changed one is read whole.
    UpdateStatus readStatus() const;

private:
    struct LastRead {
        std::optional<std::filesystem::path> path;
        std::optional<PlistFile::Stamp> stamp;
        UpdateStatus status;
    };
    Report report() const;
    UpdateStatus readAfresh() const;
    // Shared by copies, so a copy made for one request still skips unchanged files.
    std::shared_ptr<std::optional<LastRead>> lastRead_ =
        std::make_shared<std::optional<LastRead>>();
};

}  // namespace quib
