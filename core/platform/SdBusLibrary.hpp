#pragma once
// libsystemd's sd-bus, loaded when a run first talks to a bus rather than by the dynamic
// loader at every start: most runs post nothing, and mapping libsystemd with its own
// dependencies costs each of them about a millisecond. The header gives the types and
// prototypes; the functions are found in the loaded library.
#include <systemd/sd-bus.h>

#include <cstdint>
#include <memory>
#include <string>

namespace quib {

// Every sd-bus function this system calls. A new call is added here and nowhere else.
#define QUIB_SD_BUS_FUNCTIONS(X)      \
    X(sd_bus_new)                     \
    X(sd_bus_open_system)             \
    X(sd_bus_set_address)             \
    X(sd_bus_set_bus_client)          \
    X(sd_bus_set_method_call_timeout) \
    X(sd_bus_start)                   \
    X(sd_bus_unref)                   \
    X(sd_bus_flush)                   \
    X(sd_bus_flush_close_unref)       \
    X(sd_bus_process)                 \
    X(sd_bus_get_fd)                  \
    X(sd_bus_get_events)              \
    X(sd_bus_get_timeout)             \
    X(sd_bus_send)                    \
    X(sd_bus_call_method)             \
    X(sd_bus_get_property_trivial)    \
    X(sd_bus_match_signal)            \
    X(sd_bus_slot_unref)              \
    X(sd_bus_error_free)              \
    X(sd_bus_message_new_signal)      \
    X(sd_bus_message_unref)           \
    X(sd_bus_message_get_member)      \
    X(sd_bus_message_append)          \
    X(sd_bus_message_read)            \
    X(sd_bus_message_open_container)  \
    X(sd_bus_message_close_container) \
    X(sd_bus_message_enter_container) \
    X(sd_bus_message_exit_container)

struct SdBusLibrary {
#define QUIB_SD_BUS_MEMBER(name) decltype(&::name) name = nullptr;
    QUIB_SD_BUS_FUNCTIONS(QUIB_SD_BUS_MEMBER)
#undef QUIB_SD_BUS_MEMBER

    static constexpr const char* soname = "libsystemd.so.0";

    // The library of that name with every function above found in it, or nullptr when it
    // cannot be loaded or lacks one. A library that loads stays mapped for the life of the
    // process, whatever becomes of its table.
    static std::unique_ptr<const SdBusLibrary> load(const char* file);
    // libsystemd, loaded on the first call from any thread; the same answer every time after.
    static const SdBusLibrary* shared();

    // A started client connection to the bus at the address ("unix:path=…"), its method calls
    // timing out after the given microseconds; nullptr when the bus cannot be reached. The
    // caller closes it with sd_bus_flush_close_unref.
    sd_bus* connect(const std::string& address, std::uint64_t callTimeoutMicros) const;
};

}  // namespace quib
