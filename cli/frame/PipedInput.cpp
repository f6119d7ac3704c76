/*
 * Reads piped input up to mostBytes and repairs it into valid UTF-8, behind factories that put off
 * any reading until the call.
 */
#include "cli/frame/PipedInput.hpp"

#include <unicode/utf8.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "support/Utf8.hpp"

namespace quib::cli {

namespace {

std::string repairedUtf8(const std::string& bytes) {
    std::string text;
    text.reserve(bytes.size());
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto length = static_cast<std::int32_t>(bytes.size());
    std::int32_t at = 0;
    while (at < length) {
        UChar32 c = 0;
        // U8_NEXT moves the index past at least one byte, so the loop ends, and gives a negative
        // value for an ill-formed sequence.
        U8_NEXT(data, at, length, c);
        appendUtf8(text, c < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(c));
    }
    return text;
}

}  // namespace

PipedInput PipedInput::none() {
    return PipedInput{[] { return std::optional<std::string>(); }};
}

PipedInput PipedInput::standard() {
    return PipedInput{[] { return readDescriptor(STDIN_FILENO); }};
}

PipedInput PipedInput::text(std::string piped) {
    return PipedInput{[piped = std::move(piped)] { return std::optional<std::string>(piped); }};
}

std::optional<std::string> PipedInput::readDescriptor(int fd) {
    if (::isatty(fd)) return std::nullopt;
    std::string bytes;
    char buffer[16'384];
    while (bytes.size() < mostBytes) {
        // The last request shrinks to what is left: after four full buffers of 16,384 bytes,
        // 65,536 are held and one more is asked for, so the limit is never passed.
        const std::size_t wanted = std::min(sizeof buffer, mostBytes - bytes.size());
        const ssize_t got = ::read(fd, buffer, wanted);
        // A signal that interrupts the read is not the end of the input.
        if (got < 0 && errno == EINTR) continue;
        // End of input, or a failure that ends reading with what came before it.
        if (got <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return repairedUtf8(bytes);
}

}  // namespace quib::cli
