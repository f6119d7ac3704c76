// JSON text from outside (agent hooks, imported files, stored notices): refused with
// JsonParseError or read; what is read can be written, and the written text reads back
// to a value that writes as the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/Json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    quib::Json value;
    try {
        value = quib::parseJson(text);
    } catch (const quib::JsonParseError&) {
        return 0;
    }
    const std::string written = quib::writeJson(value);
    if (quib::writeJson(quib::parseJson(written)) != written) std::abort();
    return 0;
}
