#pragma once
// What was piped into standard input, for `--note -`: read only when asked for, at most one
// byte past what a note can take, so the caller can tell a text that is too long without
// reading all of it.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace quib::cli {

struct PipedInput {
    // The piped text, or none when nothing can be piped (a terminal). May be called from any
    // thread; blocks until end of input, a read failure or mostBytes.
    std::function<std::optional<std::string>()> read;

    static constexpr std::size_t mostBytes = 65'537;

    static PipedInput none();
    // Standard input: nothing when it is a terminal, else up to mostBytes bytes of it, decoded
    // as UTF-8 with bad sequences replaced. Empty input is the empty text.
    static PipedInput standard();
    // A fixed text, for tests and callers that read it already.
    static PipedInput text(std::string piped);

    // The reading of standard() over any descriptor.
    static std::optional<std::string> readDescriptor(int fd);
    std::optional<std::string> operator()() const { return read ? read() : std::nullopt; }
};

}  // namespace quib::cli
