#pragma once
// The dynamic loader's own report of the libraries it maps when a program starts, for the
// checks that the libraries loaded on first use stay off that list.
#include <array>
#include <cstdio>
#include <string>

namespace quib::testing {

// What LD_DEBUG=files prints for the command (a program with its arguments, already quoted).
inline std::string librariesMappedAtStart(const std::string& command) {
    const std::string line = "LD_DEBUG=files " + command + " 2>&1 >/dev/null";
    std::string out;
    if (FILE* pipe = ::popen(line.c_str(), "r")) {
        std::array<char, 4096> chunk{};
        while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe)) {
            out.append(chunk.data(), n);
        }
        ::pclose(pipe);
    }
    return out;
}

// The libraries of the drawing stack and the other tables loaded on first use.
inline constexpr std::array<const char*, 12> librariesLoadedOnUse = {
    "libsystemd",  "libplist", "libcairo",   "libpango",      "libfontconfig", "libfreetype",
    "libharfbuzz", "libglib",  "libgobject", "libgdk_pixbuf", "libheif",       "libcurl"};

}  // namespace quib::testing
