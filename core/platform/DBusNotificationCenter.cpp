/*
 * Carries named notifications between processes as D-Bus signals, with the name's last part as the
 * signal's member and the user info as a string map. Posting and observing each have their own
 * connection and mutex, opened on first need and tried once. A listening thread runs the
 * observers' connection and hands each arriving signal to the matching registrations. Tear-down
 * wakes and joins that thread before it releases anything the thread uses.
 */
#include "platform/DBusNotificationCenter.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/SdBusLibrary.hpp"

namespace quib {

namespace {

constexpr std::uint64_t kCallTimeoutMicros = 2'000'000;

// A bus connection and the library it was made through; both empty when there is none.
struct Connection {
    const SdBusLibrary* sd = nullptr;
    sd_bus* bus = nullptr;

    // May be called again without harm, since bus is null after the first time. The library
    // pointer stays set.
    void close() {
        if (bus) sd->sd_bus_flush_close_unref(bus);
        bus = nullptr;
    }
};

// A connected bus, or none when there is none to be had: no address, no libsystemd, or no
// answer. The library is only looked for once there is an address to connect to.
Connection openBus(const std::optional<std::string>& address,
                   const DBusNotificationCenter::LibraryLoader& loader) {
    if (!address) return {};
    const SdBusLibrary* sd = loader();
    if (!sd) return {};
    sd_bus* bus = sd->connect(*address, kCallTimeoutMicros);
    if (!bus) return {};
    return {sd, bus};
}

// Writes one map container, empty when there is no user info. On false the message is incomplete
// and must not be sent.
bool appendUserInfo(const SdBusLibrary& sd, sd_bus_message* m,
                    const std::map<std::string, std::string>& userInfo) {
    if (sd.sd_bus_message_open_container(m, 'a', "{ss}") < 0) return false;
    for (const auto& [key, value] : userInfo) {
        if (sd.sd_bus_message_append(m, "{ss}", key.c_str(), value.c_str()) < 0) return false;
    }
    return sd.sd_bus_message_close_container(m) >= 0;
}

// Reads back what appendUserInfo writes. A message of another shape or a read error gives nothing
// at all, rather than part of a map.
std::optional<std::map<std::string, std::string>> readUserInfo(const SdBusLibrary& sd,
                                                               sd_bus_message* m) {
    std::map<std::string, std::string> info;
    if (sd.sd_bus_message_enter_container(m, 'a', "{ss}") <= 0) return std::nullopt;
    for (;;) {
        int r = sd.sd_bus_message_enter_container(m, 'e', "ss");
        if (r < 0) return std::nullopt;
        // Zero means the array has no more entries, which is the normal way out.
        if (r == 0) break;
        const char* key = nullptr;
        const char* value = nullptr;
        if (sd.sd_bus_message_read(m, "ss", &key, &value) < 0) return std::nullopt;
        // The strings read belong to the message, so they are copied into the map. If a key comes
        // twice, the later value wins.
        info[key ? key : ""] = value ? value : "";
        if (sd.sd_bus_message_exit_container(m) < 0) return std::nullopt;
    }
    if (sd.sd_bus_message_exit_container(m) < 0) return std::nullopt;
    return info;
}

// Follows the D-Bus rule for member names: 1 to 255 letters, digits or underscores, with no digit
// first. "scan2" passes and "2scan" does not.
bool isMemberName(const std::string& text) {
    if (text.empty() || text.size() > 255) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
    }
    return true;
}

}  // namespace

struct DBusNotificationCenter::State {
    struct Registration {
        std::string name;
        DistributedObserver observer;
        // Atomic because removeObserver clears it while the listening thread may read it without
        // the mutex.
        std::atomic<bool> active{true};
    };

    std::optional<std::string> address;
    LibraryLoader loader;

    // Posting: one connection, made on first post.
    std::mutex postMutex;
    Connection posting;
    // Set before the outcome is known, so a missing bus costs one attempt and later posts return
    // quickly.
    bool postTried = false;

    // Observing: a connection owned by the listening thread once it runs.
    std::mutex observeMutex;
    // Raised before each use, so the first token is 1 and no number is given out twice.
    std::uint64_t lastToken = 0;
    // Shared ownership keeps a registration alive while the listening thread calls it, even if it
    // has been removed from the map.
    std::map<std::uint64_t, std::shared_ptr<Registration>> registrations;
    bool listenTried = false;
    Connection listening;
    sd_bus_slot* matchSlot = nullptr;
    int wakeFd = -1;
    std::thread listener;

    ~State() {
        if (listener.joinable()) {
            std::uint64_t one = 1;
            // The write makes the eventfd readable, which ends the poll in listen. Without it the
            // join could wait forever on a quiet bus.
            ssize_t ignored = ::write(wakeFd, &one, sizeof one);
            (void)ignored;
            listener.join();
        }
        // The slot belongs to the bus connection, so it is released before that connection is
        // closed.
        if (matchSlot) listening.sd->sd_bus_slot_unref(matchSlot);
        listening.close();
        if (wakeFd >= 0) ::close(wakeFd);
        posting.close();
    }

    // Runs on the listening thread, from within sd_bus_process. It returns 0 even for signals it
    // skips, since a negative result would report a failure to the bus library.
    static int onSignal(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<State*>(userdata);
        const SdBusLibrary& sd = *self->listening.sd;
        const char* member = sd.sd_bus_message_get_member(m);
        if (!member) return 0;
        auto info = readUserInfo(sd, m);
        if (!info) return 0;  // a signal of another shape is not ours to deliver
        const DistributedNotification notification{std::string(namePrefix) + member,
                                                   std::move(*info)};
        std::vector<std::shared_ptr<Registration>> matching;
        {
            // Matches are copied under the lock and called after it is released, so an observer
            // may add or remove observers without deadlocking on this mutex.
            std::lock_guard guard(self->observeMutex);
            for (const auto& [token, registration] : self->registrations) {
                if (registration->name == notification.name) matching.push_back(registration);
            }
        }
        for (const auto& registration : matching) {
            // Checked just before each call, so an observer removed by an earlier one in the same
            // round is passed over.
            if (!registration->active.load()) continue;
            try {
                registration->observer(notification);
            } catch (...) {
                // An observer's fault stays with it; the others still hear the notice.
            }
        }
        return 0;
    }

    void listen() {
        const SdBusLibrary& sd = *listening.sd;
        sd_bus* bus = listening.bus;
        for (;;) {
            int r = sd.sd_bus_process(bus, nullptr);
            if (r < 0) return;  // the bus went away: nothing more will arrive
            // A positive result means something was handled and more may be queued. The thread
            // sleeps only once the queue is empty, as poll cannot see messages already read in.
            if (r > 0) continue;
            struct pollfd fds[2] = {
                {sd.sd_bus_get_fd(bus), static_cast<short>(sd.sd_bus_get_events(bus)), 0},
                {wakeFd, POLLIN, 0},
            };
            // The library gives an absolute time on the monotonic clock in microseconds, or the
            // largest value for no time limit, which becomes poll's -1.
            std::uint64_t usec = UINT64_MAX;
            sd.sd_bus_get_timeout(bus, &usec);
            int timeoutMs = -1;
            if (usec != UINT64_MAX) {
                struct timespec ts {};
                clock_gettime(CLOCK_MONOTONIC, &ts);
                std::uint64_t now = static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000u +
                                    static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
                // Rounded up so that poll does not return too early and spin: 1500 microseconds
                // left gives 2 milliseconds. A time already past gives 0.
                timeoutMs = usec > now ? static_cast<int>((usec - now + 999) / 1000) : 0;
            }
            // An interrupted poll leaves revents at zero, so the loop simply goes round again.
            if (::poll(fds, 2, timeoutMs) < 0 && errno != EINTR) return;
            if (fds[1].revents & POLLIN) return;
        }
    }

    // Connects and subscribes before the first observer's token is handed out, so nothing
    // posted after addObserver returns can be missed. Called under observeMutex.
    void startListening() {
        if (listenTried) return;
        listenTried = true;
        listening = openBus(address, loader);
        if (!listening.bus) return;
        // Path and interface are fixed, while sender and member are left open. One subscription
        // thus serves all names, and onSignal picks by name.
        if (listening.sd->sd_bus_match_signal(listening.bus, &matchSlot, nullptr, objectPath,
                                              interfaceName, nullptr, &State::onSignal, this) < 0) {
            listening.close();
            return;
        }
        wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeFd < 0) return;
        // Started last, because the thread uses the connection and wakeFd without taking the
        // mutex.
        listener = std::thread([this] { listen(); });
    }
};

DBusNotificationCenter::DBusNotificationCenter(std::optional<std::string> address)
    : DBusNotificationCenter(std::move(address), &SdBusLibrary::shared) {}

DBusNotificationCenter::DBusNotificationCenter(std::optional<std::string> address,
                                               LibraryLoader loader)
    : state_(std::make_unique<State>()) {
    state_->address = std::move(address);
    state_->loader = std::move(loader);
}

// Defined here, where State is complete, because unique_ptr needs the full type to delete it.
DBusNotificationCenter::~DBusNotificationCenter() = default;

std::unique_ptr<DBusNotificationCenter> DBusNotificationCenter::forSession(
    const Environment& environment) {
    return std::make_unique<DBusNotificationCenter>(sessionAddress(environment));
}

std::optional<std::string> DBusNotificationCenter::sessionAddress(const Environment& environment) {
    // An empty variable counts as unset, and the runtime folder is tried next.
    if (auto address = environmentValue(environment, "DBUS_SESSION_BUS_ADDRESS");
        address && !address->empty()) {
        return address;
    }
    if (auto runtime = environmentValue(environment, "XDG_RUNTIME_DIR");
        runtime && !runtime->empty() && runtime->front() == '/') {
        // The address syntax escapes bytes outside a small safe set as %XX.
        std::string escaped;
        static const char* hex = "0123456789abcdef";
        for (char ch : *runtime + "/bus") {
            // Made unsigned so that bytes above 127 give a valid index into the hex digits. A
            // space becomes "%20", while "/run/user/1000" passes unchanged and gives
            // "unix:path=/run/user/1000/bus".
            const auto c = static_cast<unsigned char>(ch);
            bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || ch == '-' || ch == '_' || ch == '/' ||
                        ch == '.' || ch == '\\';
            if (safe) {
                escaped += ch;
            } else {
                escaped += '%';
                escaped += hex[c >> 4];
                escaped += hex[c & 15];
            }
        }
        return "unix:path=" + escaped;
    }
    return std::nullopt;
}

// Gives the part after the prefix when it can serve as a signal member. A name equal to the bare
// prefix leaves an empty member and is refused.
std::optional<std::string> DBusNotificationCenter::memberFor(const std::string& name) {
    const std::string prefix = namePrefix;
    if (name.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    std::string member = name.substr(prefix.size());
    if (!isMemberName(member)) return std::nullopt;
    return member;
}

// Failure is silent throughout: a name that does not fit, a missing bus or a failed send leaves
// the caller with nothing to handle. The name is checked first, so a bad one never opens a
// connection.
void DBusNotificationCenter::post(const std::string& name,
                                  const std::map<std::string, std::string>& userInfo) {
    auto member = memberFor(name);
    if (!member) return;
    // Held until the message is sent, so threads posting at once take turns on the one connection.
    std::lock_guard guard(state_->postMutex);
    if (!state_->postTried) {
        state_->postTried = true;
        state_->posting = openBus(state_->address, state_->loader);
    }
    sd_bus* bus = state_->posting.bus;
    if (!bus) return;
    const SdBusLibrary& sd = *state_->posting.sd;
    sd_bus_message* m = nullptr;
    if (sd.sd_bus_message_new_signal(bus, &m, objectPath, interfaceName, member->c_str()) < 0) {
        return;
    }
    if (appendUserInfo(sd, m, userInfo)) {
        // Flushed at once: the tool usually exits right after posting.
        if (sd.sd_bus_send(bus, m, nullptr) >= 0) sd.sd_bus_flush(bus);
    }
    // Gives up this function's own reference whether or not the message was sent.
    sd.sd_bus_message_unref(m);
}

ObserverToken DBusNotificationCenter::addObserver(const std::string& name,
                                                  DistributedObserver observer) {
    auto registration = std::make_shared<State::Registration>();
    registration->name = name;
    registration->observer = std::move(observer);
    std::lock_guard guard(state_->observeMutex);
    // A name that cannot arrive over the bus starts no connection. Its observer still gets a token
    // that can be removed, but is never called.
    if (memberFor(name)) state_->startListening();
    const ObserverToken token{++state_->lastToken};
    state_->registrations.emplace(token.id, std::move(registration));
    return token;
}

// An unknown or already removed token is ignored. The flag stops calls that onSignal has lined up
// but not begun; a call already running is not waited for, so it may finish after this returns.
void DBusNotificationCenter::removeObserver(ObserverToken token) {
    std::lock_guard guard(state_->observeMutex);
    if (auto found = state_->registrations.find(token.id); found != state_->registrations.end()) {
        found->second->active.store(false);
        state_->registrations.erase(found);
    }
}

}  // namespace quib
