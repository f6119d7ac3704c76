// The preferences file's bytes, XML or binary: refused as damaged or read; what is read
// writes out (or is refused as unstorable) and the written file reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/PlistFile.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    quib::PlistValue::Dictionary read;
    try {
        read = quib::PlistFile::parse(bytes, "the fuzzed preferences");
    } catch (const quib::PlistDamaged&) {
        return 0;
    }
    std::string written;
    try {
        written = quib::PlistFile::serialize(read);
    } catch (const quib::PlistUnstorable&) {
        return 0;
    }
    if (quib::PlistFile::parse(written, "the written preferences") != read) std::abort();
    return 0;
}
