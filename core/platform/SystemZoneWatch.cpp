/*
 * Finds the machine's zone through a chain of fallbacks and runs a thread that reports when the
 * answer changes. start() watches the settings folder with inotify and opens an eventfd, and the
 * thread sleeps on both. A folder event makes it read zone() again and post a differing answer to
 * the runner; stop() writes to the eventfd and joins. Posted reports hold the callback weakly, so
 * dropping told_ silences those still queued.
 */
#include "platform/SystemZoneWatch.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <system_error>

namespace quib {

namespace {

// Cuts after the first "zoneinfo/", 9 characters long: "/usr/share/zoneinfo/Europe/Paris" gives
// "Europe/Paris".
std::optional<std::string> afterZoneinfo(const std::string& path) {
    const auto at = path.find("zoneinfo/");
    if (at == std::string::npos) return std::nullopt;
    std::string name = path.substr(at + 9);
    if (name.empty()) return std::nullopt;
    return name;
}

}  // namespace

SystemZoneWatch::SystemZoneWatch(Environment environment, std::filesystem::path etc)
    : environment_(std::move(environment)), etc_(std::move(etc)) {}

SystemZoneWatch::~SystemZoneWatch() {
    stop();
}

std::string SystemZoneWatch::hostZone(const std::filesystem::path& etc) {
    std::error_code error;
    // Only the link's text is read, so its target need not exist. A plain file here is an error
    // and leads on to "timezone".
    const std::filesystem::path target = std::filesystem::read_symlink(etc / "localtime", error);
    if (!error) {
        if (auto name = afterZoneinfo(target.string())) return *name;
    }
    std::string name;
    if (std::ifstream file(etc / "timezone"); file && std::getline(file, name) && !name.empty()) {
        return name;
    }
    return "UTC";
}

std::optional<std::string> SystemZoneWatch::zoneOfTZ(const std::string& value) {
    std::string name = value;
    if (!name.empty() && name.front() == ':') name.erase(0, 1);
    // A lone ":" ends up empty too, and zone() then falls back to the machine's settings.
    if (name.empty()) return std::nullopt;
    if (auto inFolder = afterZoneinfo(name)) return inFolder;
    return name;
}

std::string SystemZoneWatch::zone() const {
    if (auto tz = environmentValue(environment_, "TZ")) {
        if (auto name = zoneOfTZ(*tz)) return *name;
    }
    return hostZone(etc_);
}

void SystemZoneWatch::start(TaskRunner& runner, Changed changed) {
    stop();
    const int inotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (inotify < 0) return;
    // The link is replaced by a rename or made anew, so the folder is what is watched.
    if (inotify_add_watch(inotify, etc_.c_str(),
                          IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE | IN_ATTRIB) < 0) {
        close(inotify);
        return;
    }
    const int stopEvent = eventfd(0, EFD_CLOEXEC);
    if (stopEvent < 0) {
        close(inotify);
        return;
    }
    auto told = std::make_shared<Changed>(std::move(changed));
    std::lock_guard guard(mutex_);
    stopEvent_ = stopEvent;
    // `last` is read after the folder watch is in place, so a change made in between cannot be
    // missed.
    thread_ = std::thread([this, inotify, stopEvent, &runner, told, last = zone()]() mutable {
        std::weak_ptr<Changed> weak = told;
        told.reset();
        std::array<char, 4096> buffer{};
        for (;;) {
            std::array<pollfd, 2> fds{pollfd{inotify, POLLIN, 0}, pollfd{stopEvent, POLLIN, 0}};
            if (poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (fds[1].revents != 0) break;
            // Empties the non-blocking descriptor; events left unread would make the next poll()
            // return at once.
            while (read(inotify, buffer.data(), buffer.size()) > 0) {
            }
            const std::string now = zone();
            // Other files in the folder wake the thread too, and this drops those wake-ups.
            if (now == last) continue;
            last = now;
            runner.post([weak, now] {
                if (auto callback = weak.lock()) (*callback)(now);
            });
        }
        close(inotify);
    });
    told_ = std::move(told);
}

void SystemZoneWatch::stop() {
    std::lock_guard guard(mutex_);
    told_.reset();
    if (!thread_.joinable()) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = write(stopEvent_, &one, sizeof one);
    thread_.join();
    // Closed only after the join, since the thread polls this descriptor until it ends.
    close(stopEvent_);
    stopEvent_ = -1;
}

}  // namespace quib
