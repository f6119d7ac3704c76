#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "cli/output/CommandOutput.hpp"
#include "platform/Environment.hpp"

namespace quib::cli {

// One environment type from the process to the core, so it is never copied on the way.
using Environment = quib::Environment;
using ConfirmFunction = std::function<bool(const std::string&)>;
using AskFunction = std::function<std::optional<std::string>(const std::string&)>;

// The only place that touches the terminal: its width, whether boxes may be drawn, the
// two prompts, complete writes, and the final writing of a result.
struct Terminal {
    // The width of stdout; none when stdout is not a terminal.
    static std::optional<int> columns(const Environment& environment);
    static bool showsBoxes(const Environment& environment);
    // None when stdin is not a terminal: then nobody can be asked.
    static ConfirmFunction confirm();
    static AskFunction ask();
    // Writes the whole text; false when the write fails.
    static bool write(std::string_view text, int fd);
    // Writes stdout, then stderr; returns the exit code, never 0 after a failed stdout.
    static std::int32_t emit(const CLIResult& result);

    // Stdout written as a run goes: the pieces of a long output, then the result's own text.
    // Once a write fails nothing more goes to stdout, and emit says so.
    class StandardOutput {
    public:
        void piece(std::string_view text);
        // As Terminal::emit, after the pieces.
        std::int32_t emit(const CLIResult& result) const;

    private:
        int failure_ = 0;  // errno of the write that failed; 0 while none has
    };
};

// The prompts' bodies: the question goes to stderr, or to the terminal device when
// stderr is not a terminal; the answer is read from stdin, trimmed and lower-cased.
bool promptYesNo(const std::string& prompt, const std::string& devicePath);
std::optional<std::string> promptLine(const std::string& prompt, const std::string& devicePath);

}  // namespace quib::cli
