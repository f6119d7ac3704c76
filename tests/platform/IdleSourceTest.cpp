/*
 * Checks three sources of the seconds since the last input: one asking services over D-Bus, one
 * reading a number from a file, and one holding a set value. For the first, private buses carry a
 * fake service running on its own thread, and a fixed clock makes the idle times exact. The D-Bus
 * source asks the screen saver on the session bus first, then the login manager on the system bus.
 * Whatever cannot be read or makes no sense counts as 0, which means active.
 */
#include "platform/IdleSource.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/PrivateBus.hpp"
#include "platform/SdBusLibrary.hpp"

namespace quib {
namespace {

namespace fs = std::filesystem;
using testing::PrivateBus;

// A service on a private bus that answers the two questions an idle source asks: the screen
// saver's idle seconds and the login manager's idle hint. Only tests serve objects, so the
// serving calls are looked up here rather than in the tool's table of sd-bus calls.
class FakeIdleService {
public:
    // What the fake replies with. The two services use different fields, so a test sets only those
    // its service is asked for. Times since idle are in microseconds on the monotonic clock.
    struct Answers {
        std::uint32_t screenSaverSeconds = 0;
        bool idleHint = false;
        std::uint64_t idleSinceMonotonic = 0;
    };

    // Connects, claims the name and registers the object before the thread starts, because an
    // sd-bus connection must not be used by two threads at once. Any failed step returns early
    // with ready_ still false, so tests must check ready() before relying on the answers.
    FakeIdleService(const std::string& address, const char* name, const char* path, Answers answers)
        : sd_(*SdBusLibrary::shared()), answers_(answers) {
        void* handle = ::dlopen(SdBusLibrary::soname, RTLD_NOW | RTLD_LOCAL);
        // decltype of the declared function gives the pointer its exact signature without
        // referring to the symbol at link time. A lookup that fails leaves null, which is checked
        // below before anything is called.
        requestName_ = reinterpret_cast<decltype(&::sd_bus_request_name)>(
            ::dlsym(handle, "sd_bus_request_name"));
        addObject_ =
            reinterpret_cast<decltype(&::sd_bus_add_object)>(::dlsym(handle, "sd_bus_add_object"));
        reply_ = reinterpret_cast<decltype(&::sd_bus_reply_method_return)>(
            ::dlsym(handle, "sd_bus_reply_method_return"));
        isCall_ = reinterpret_cast<decltype(&::sd_bus_message_is_method_call)>(
            ::dlsym(handle, "sd_bus_message_is_method_call"));
        wait_ = reinterpret_cast<decltype(&::sd_bus_wait)>(::dlsym(handle, "sd_bus_wait"));
        bus_ = sd_.connect(address, 2'000'000);
        if (!bus_ || !requestName_ || !addObject_ || !reply_ || !isCall_ || !wait_) return;
        if (requestName_(bus_, name, 0) < 0) return;
        // The object pointer travels as userdata and comes back in onCall, so this instance must
        // stay at the same address while the slot is registered.
        if (addObject_(bus_, &slot_, path, &FakeIdleService::onCall, this) < 0) return;
        ready_ = true;
        loop_ = std::thread([this] {
            while (!stop_.load()) {
                // A positive result means something was handled and more may be queued, so the
                // loop goes round again without waiting.
                if (sd_.sd_bus_process(bus_, nullptr) > 0) continue;
                // Waits at most 20,000 microseconds (20 ms) for traffic, which also bounds how
                // long the destructor waits for the stop flag to be noticed.
                wait_(bus_, 20'000);
            }
        });
    }
    ~FakeIdleService() {
        // The thread must be stopped and joined before the slot and the bus are released, since it
        // uses both until it ends. The checks let this also clean up after a constructor that
        // returned early.
        stop_.store(true);
        if (loop_.joinable()) loop_.join();
        if (slot_) sd_.sd_bus_slot_unref(slot_);
        if (bus_) sd_.sd_bus_flush_close_unref(bus_);
    }
    bool ready() const { return ready_; }

private:
    // Runs on the loop thread, inside sd_bus_process. A positive or negative result ends the
    // handling of the message, while 0 passes it on as not handled.
    static int onCall(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<FakeIdleService*>(userdata);
        if (self->isCall_(m, "org.freedesktop.ScreenSaver", "GetSessionIdleTime") > 0) {
            return self->reply_(m, "u", self->answers_.screenSaverSeconds);
        }
        if (self->isCall_(m, "org.freedesktop.DBus.Properties", "Get") > 0) {
            const char* interface = nullptr;
            const char* property = nullptr;
            // Get carries two strings, the interface and the property name. Both must be read in
            // order to reach the second, though only the property decides the answer. The strings
            // belong to the message, so the name is copied for comparing.
            if (self->sd_.sd_bus_message_read(m, "ss", &interface, &property) < 0) return 0;
            const std::string name = property ? property : "";
            // A property's value travels in a variant: "v" opens it and "b" names the type inside.
            // sd-bus takes a boolean as an int, which a bool becomes when passed through variable
            // arguments.
            if (name == "IdleHint") return self->reply_(m, "v", "b", self->answers_.idleHint);
            if (name == "IdleSinceHintMonotonic") {
                // "t" reads a 64-bit unsigned value from the arguments, so the field's type must
                // stay exactly that wide.
                return self->reply_(m, "v", "t", self->answers_.idleSinceMonotonic);
            }
        }
        return 0;  // sd-bus answers that the method is unknown
    }

    const SdBusLibrary& sd_;
    Answers answers_;
    decltype(&::sd_bus_request_name) requestName_ = nullptr;
    decltype(&::sd_bus_add_object) addObject_ = nullptr;
    decltype(&::sd_bus_reply_method_return) reply_ = nullptr;
    decltype(&::sd_bus_message_is_method_call) isCall_ = nullptr;
    decltype(&::sd_bus_wait) wait_ = nullptr;
    sd_bus* bus_ = nullptr;
    sd_bus_slot* slot_ = nullptr;
    bool ready_ = false;
    // Written by the destroying thread and read by the loop thread, hence atomic.
    std::atomic<bool> stop_{false};
    std::thread loop_;
};

// 5,000 seconds, large enough that subtracting the idle times used below cannot wrap around the
// unsigned type.
constexpr std::uint64_t kNow = 5'000'000'000;  // the fixed monotonic clock, in microseconds

// Builds a source for the given session and system addresses; nullopt means that bus does not
// exist. The clock is fixed so that idle times come out exact.
SystemIdleSource sourceOn(std::optional<std::string> session, std::optional<std::string> system) {
    return SystemIdleSource({std::move(session), std::move(system)}, {}, [] { return kNow; });
}

TEST(SystemIdleSource, LoadsNothingUntilAskedAndNothingWithoutABus) {
    // Counts calls to the loader, showing when the source first reaches for the library: not on
    // construction, and not on asking if there is no address to connect to.
    int loads = 0;
    const auto counting = [&]() -> const SdBusLibrary* {
        ++loads;
        return SdBusLibrary::shared();
    };
    SystemIdleSource none({std::nullopt, std::nullopt}, counting);
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(none.secondsSinceLastInput(), 0);
    EXPECT_EQ(loads, 0);

    // Both addresses fail to connect, yet the loader runs just once for the two attempts.
    SystemIdleSource unreachable({"unix:path=/nonexistent/quib-bus", "unix:path=/nonexistent/b"},
                                 counting);
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(unreachable.secondsSinceLastInput(), 0);
    EXPECT_EQ(loads, 1);

    // A loader that finds no library gives null, which must lead to 0 and not to a call through
    // it.
    SystemIdleSource noLibrary({"unix:path=/nonexistent/quib-bus", std::nullopt},
                               [] { return static_cast<const SdBusLibrary*>(nullptr); });
    EXPECT_EQ(noLibrary.secondsSinceLastInput(), 0);
}

TEST(SystemIdleSource, TheScreenSaverIsAskedFirst) {
    if (!testing::haveDbusDaemon()) GTEST_SKIP() << "no dbus-daemon";
    // The buses are declared before the services, so the services disconnect before their buses go
    // away.
    PrivateBus session;
    PrivateBus system;
    ASSERT_TRUE(session.available() && system.available());
    FakeIdleService saver(session.address(), "org.freedesktop.ScreenSaver",
                          "/org/freedesktop/ScreenSaver", {.screenSaverSeconds = 42});
    // 90,000,000 microseconds before the fixed clock is 90 seconds idle. As the screen saver says
    // 42, the result tells which of the two answered.
    FakeIdleService login(system.address(), "org.freedesktop.login1",
                          "/org/freedesktop/login1/session/auto",
                          {.idleHint = true, .idleSinceMonotonic = kNow - 90'000'000});
    ASSERT_TRUE(saver.ready() && login.ready());

    EXPECT_EQ(sourceOn(session.address(), system.address()).secondsSinceLastInput(), 42);
    // Without a session bus the login manager's hint answers.
    EXPECT_EQ(sourceOn(std::nullopt, system.address()).secondsSinceLastInput(), 90);
}

TEST(SystemIdleSource, WithoutAScreenSaverTheLoginManagersHintAnswers) {
    if (!testing::haveDbusDaemon()) GTEST_SKIP() << "no dbus-daemon";
    PrivateBus session;  // a session without a screen saver
    PrivateBus system;
    ASSERT_TRUE(session.available() && system.available());

    struct Case {
        const char* what;
        FakeIdleService::Answers answers;
        double expected;
    };
    // The hint decides first: when it is false, a start 90 seconds ago still gives 0. A start one
    // microsecond after the clock also gives 0, where plain unsigned subtraction would give an
    // enormous time.
    for (const Case& c : {
             Case{"idle for 90.5 s",
                  {.idleHint = true, .idleSinceMonotonic = kNow - 90'500'000},
                  90.5},
             Case{"active", {.idleHint = false, .idleSinceMonotonic = kNow - 90'000'000}, 0},
             Case{"idle since a time still to come",
                  {.idleHint = true, .idleSinceMonotonic = kNow + 1},
                  0},
         }) {
        // Made anew for each case and destroyed at the end of each round, which frees the bus name
        // for the next. After the loop the name therefore has no owner, as the last check needs.
        FakeIdleService login(system.address(), "org.freedesktop.login1",
                              "/org/freedesktop/login1/session/auto", c.answers);
        ASSERT_TRUE(login.ready()) << c.what;
        EXPECT_EQ(sourceOn(session.address(), system.address()).secondsSinceLastInput(), c.expected)
            << c.what;
    }
    // Nobody answers on either bus.
    EXPECT_EQ(sourceOn(session.address(), system.address()).secondsSinceLastInput(), 0);
}

TEST(SystemIdleSource, SystemBusAddressFollowsTheEnvironment) {
    // A variable that is set but empty is treated like one that is absent: both give the default
    // socket.
    EXPECT_EQ(SystemIdleSource::systemAddress({}), "unix:path=/run/dbus/system_bus_socket");
    EXPECT_EQ(SystemIdleSource::systemAddress({{"DBUS_SYSTEM_BUS_ADDRESS", ""}}),
              "unix:path=/run/dbus/system_bus_socket");
    EXPECT_EQ(SystemIdleSource::systemAddress({{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/x"}}),
              "unix:path=/x");
}

TEST(FileIdleSource, ReadsOneNumberThatFillsTheTrimmedFile) {
    std::string pattern = (fs::temp_directory_path() / "quib-idle-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    const fs::path file = folder / "idle";
    struct Case {
        const char* what;
        // A std::string and not a char pointer, because one case contains a NUL that would
        // otherwise end the text early.
        std::string contents;
        double expected;
    };
    // White space is trimmed from both ends, including the Unicode no-break space and line
    // separator, and the rest must then be one finite number. So "1e3" gives 1000 and "-5" stays
    // negative, but "42 s" gives 0, not 42.
    for (const Case& c : {
             Case{"spaces and a line end around", " 42.5 \n", 42.5},
             Case{"a unit after the number", "42 s", 0},
             Case{"tabs and carriage returns around", "\t\r\n7\r\n", 7},
             Case{"Unicode spaces and line ends around", "\u00A012\u2028", 12},
             Case{"an exponent", "1e3", 1000},
             Case{"a sign", "-5", -5},
             Case{"a decimal comma", "42,5", 0},
             Case{"nothing", "", 0},
             Case{"only white space", " \n", 0},
             Case{"two numbers", "4 2", 0},
             Case{"infinity", "inf", 0},
             Case{"not a number", "nan", 0},
             Case{"a NUL after the number", std::string("42\0", 3), 0},
             Case{"bytes that are not UTF-8", "4\3772", 0},
         }) {
        // Each case overwrites the same file; truncating removes what a longer earlier case left,
        // and the temporary stream closes before the file is read.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.contents;
        EXPECT_EQ(FileIdleSource(file).secondsSinceLastInput(), c.expected) << c.what;
    }
    EXPECT_EQ(FileIdleSource(folder / "missing").secondsSinceLastInput(), 0);
    EXPECT_EQ(FileIdleSource(folder).secondsSinceLastInput(), 0);  // a folder, not a file
    fs::remove_all(folder);
}

TEST(FixedIdleSource, EveryCopySeesAChangeAtOnce) {
    FixedIdleSource source(12.5);
    FixedIdleSource copy = source;
    // Reading through the base class checks the virtual call as well as the copy's own accessor.
    const IdleSource& asSource = copy;
    EXPECT_EQ(asSource.secondsSinceLastInput(), 12.5);
    // Set on the original after the copy was made, so the copies must share one value and not each
    // hold their own.
    source.setSeconds(300);
    EXPECT_EQ(copy.seconds(), 300);
    EXPECT_EQ(asSource.secondsSinceLastInput(), 300);
}

}  // namespace
}  // namespace quib
