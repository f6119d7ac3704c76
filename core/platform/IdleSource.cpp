#include "platform/IdleSource.hpp"

#include <locale.h>
#include <time.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cmath>
#include <cstdlib>
#include <string_view>

#include "platform/DBusNotificationCenter.hpp"
#include "platform/SdBusLibrary.hpp"
#include "support/Files.hpp"

namespace quib {

namespace {

// An idle check runs on the app's tick; a service that does not answer must not hold it up.
constexpr std::uint64_t kIdleCallTimeoutMicros = 1'000'000;

std::uint64_t monotonicMicros() {
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000u +
           static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

class Bus {
public:
    Bus(const SdBusLibrary& sd, const std::string& address)
        : sd_(sd), bus_(sd.connect(address, kIdleCallTimeoutMicros)) {}
    ~Bus() {
        if (bus_) sd_.sd_bus_flush_close_unref(bus_);
    }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;
    sd_bus* get() const { return bus_; }

private:
    const SdBusLibrary& sd_;
    sd_bus* bus_;
};

// The screen saver's count of idle seconds; none when no screen saver answers.
std::optional<double> askScreenSaver(const SdBusLibrary& sd, const std::string& address) {
    Bus bus(sd, address);
    if (!bus.get()) return std::nullopt;
    // Desktops serve the interface at one of these two paths, some at both.
    for (const char* path : {"/org/freedesktop/ScreenSaver", "/ScreenSaver"}) {
        sd_bus_message* reply = nullptr;
        sd_bus_error error{};  // SD_BUS_ERROR_NULL, a compound literal C++ does not have
        int r = sd.sd_bus_call_method(bus.get(), "org.freedesktop.ScreenSaver", path,
                                      "org.freedesktop.ScreenSaver", "GetSessionIdleTime", &error,
                                      &reply, "");
        sd.sd_bus_error_free(&error);
        if (r < 0) continue;
        std::uint32_t seconds = 0;
        r = sd.sd_bus_message_read(reply, "u", &seconds);
        sd.sd_bus_message_unref(reply);
        if (r > 0) return static_cast<double>(seconds);
    }
    return std::nullopt;
}

// The login manager's idle hint of the caller's session; none when it does not answer.
std::optional<double> askLoginManager(const SdBusLibrary& sd, const std::string& address,
                                      const SystemIdleSource::MonotonicClock& clock) {
    Bus bus(sd, address);
    if (!bus.get()) return std::nullopt;
    const char* destination = "org.freedesktop.login1";
    const char* path = "/org/freedesktop/login1/session/auto";
    const char* interface = "org.freedesktop.login1.Session";
    sd_bus_error error{};  // SD_BUS_ERROR_NULL, a compound literal C++ does not have
    int idle = 0;
    int r = sd.sd_bus_get_property_trivial(bus.get(), destination, path, interface, "IdleHint",
                                           &error, 'b', &idle);
    sd.sd_bus_error_free(&error);
    if (r < 0) return std::nullopt;
    if (!idle) return 0.0;
    std::uint64_t since = 0;
    r = sd.sd_bus_get_property_trivial(bus.get(), destination, path, interface,
                                       "IdleSinceHintMonotonic", &error, 't', &since);
    sd.sd_bus_error_free(&error);
    if (r < 0) return std::nullopt;
    const std::uint64_t now = clock();
    if (since == 0 || since > now) return 0.0;
    return static_cast<double>(now - since) / 1'000'000.0;
}

// The text without Unicode white space at either end; none when it is not UTF-8.
std::optional<std::string_view> trimmedUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    if (text.size() != static_cast<std::size_t>(length)) return std::nullopt;
    std::int32_t start = -1;
    std::int32_t end = 0;
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t at = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return std::nullopt;
        if (!u_isUWhiteSpace(c)) {
            if (start < 0) start = at;
            end = i;
        }
    }
    if (start < 0) return std::string_view{};
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

}  // namespace

SystemIdleSource::SystemIdleSource(Buses buses, LibraryLoader loader, MonotonicClock clock)
    : buses_(std::move(buses)), loader_(std::move(loader)), clock_(std::move(clock)) {
    if (!loader_) loader_ = &SdBusLibrary::shared;
    if (!clock_) clock_ = &monotonicMicros;
}

SystemIdleSource SystemIdleSource::forEnvironment(const Environment& environment) {
    return SystemIdleSource(
        Buses{DBusNotificationCenter::sessionAddress(environment), systemAddress(environment)});
}

std::string SystemIdleSource::systemAddress(const Environment& environment) {
    if (auto address = environmentValue(environment, "DBUS_SYSTEM_BUS_ADDRESS");
        address && !address->empty()) {
        return *address;
    }
    return "unix:path=/run/dbus/system_bus_socket";
}

double SystemIdleSource::secondsSinceLastInput() const {
    if (!buses_.session && !buses_.system) return 0;
    const SdBusLibrary* sd = loader_();
    if (!sd) return 0;
    if (buses_.session) {
        if (auto seconds = askScreenSaver(*sd, *buses_.session)) return *seconds;
    }
    if (buses_.system) {
        if (auto seconds = askLoginManager(*sd, *buses_.system, clock_)) return *seconds;
    }
    return 0;
}

double FileIdleSource::secondsSinceLastInput() const {
    std::string contents;
    try {
        contents = readFile(url_);
    } catch (const std::exception&) {
        return 0;
    }
    const std::optional<std::string_view> text = trimmedUtf8(contents);
    if (!text || text->empty()) return 0;
    // The C locale's number, whatever locale the process runs in: a point, never a comma.
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", locale_t{});
    if (cLocale == locale_t{}) return 0;
    const std::string number(*text);
    char* end = nullptr;
    const double seconds = ::strtod_l(number.c_str(), &end, cLocale);
    if (end != number.c_str() + number.size()) return 0;
    // "inf" and "nan" read as numbers, but no idle stretch starts at no time.
    if (!std::isfinite(seconds)) return 0;
    return seconds;
}

}  // namespace quib
