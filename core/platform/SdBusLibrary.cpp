#include "platform/SdBusLibrary.hpp"

#include "platform/LibrarySet.hpp"

namespace quib {

std::unique_ptr<const SdBusLibrary> SdBusLibrary::load(const char* file) {
    LibrarySet files{file};
    if (!files.loaded()) return nullptr;
    auto library = std::make_unique<SdBusLibrary>();
    bool complete = true;
#define QUIB_SD_BUS_RESOLVE(name) complete = files.resolve(library->name, #name) && complete;
    QUIB_SD_BUS_FUNCTIONS(QUIB_SD_BUS_RESOLVE)
#undef QUIB_SD_BUS_RESOLVE
    if (!complete) return nullptr;
    files.keep();
    return library;
}

const SdBusLibrary* SdBusLibrary::shared() {
    // Never freed: buses held by other statics may still be closed through it at exit.
    static const SdBusLibrary* const library = load(soname).release();
    return library;
}

sd_bus* SdBusLibrary::connect(const std::string& address, std::uint64_t callTimeoutMicros) const {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return nullptr;
    // The time-out is set before the connection starts, so a bus that does not answer holds
    // the caller up for that long at most.
    if (sd_bus_set_method_call_timeout(bus, callTimeoutMicros) < 0 ||
        sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
        sd_bus_start(bus) < 0) {
        sd_bus_unref(bus);
        return nullptr;
    }
    return bus;
}

}  // namespace quib
