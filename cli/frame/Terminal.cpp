/*
 * Asks the person questions, reads what the terminal can show and writes text to file descriptors
 * in full. Both prompts share promptAndRead, which writes through Terminal::write and takes the
 * answer straight from stdin. Output goes through StandardOutput, which remembers the errno of a
 * failed stdout write, so that later pieces are skipped and emit can report the failure on stderr.
 */
#include "cli/frame/Terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quib::cli {

namespace {

// Takes an optional sign, then digits up to the end: "+120" gives 120 and "-5" gives -5, while
// "80x" or a lone sign gives none.
std::optional<int> parseColumns(const std::string& text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size()) return std::nullopt;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
        // Capping after each digit keeps a number of any length from overflowing: the next step
        // reaches 10,000,009 at most.
        if (value > 1'000'000) value = 1'000'000;
    }
    return static_cast<int>(negative ? -value : value);
}

std::string lowerTerminalText(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string trimmed(const std::string& text) {
    const auto start = text.find_first_not_of(" \t");
    if (start == std::string::npos) return "";
    const auto end = text.find_last_not_of(" \t");
    return text.substr(start, end - start + 1);
}

// Writes the prompt where the person sees it, reads one line from stdin.
std::optional<std::string> promptAndRead(const std::string& prompt, const std::string& devicePath) {
    int fd = STDERR_FILENO;
    bool opened = false;
    // With stderr redirected the question would land in a file or pipe, so the device is tried
    // instead. If it cannot be opened, the question still goes to stderr.
    if (!isatty(STDERR_FILENO)) {
        const int device = open(devicePath.c_str(), O_WRONLY | O_NOCTTY);
        if (device >= 0) {
            fd = device;
            opened = true;
        }
    }
    Terminal::write(prompt, fd);
    // Byte by byte, so nothing after the answer's line is taken from stdin; iostreams are
    // left out of the tool altogether, their set-up costs every run.
    std::string line;
    bool got = false;
    char c = 0;
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        // A signal that interrupts the read is not the end of input, so the read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got = true;
        if (c == '\n') break;
        line += c;
    }
    // Without an answer the cursor is still on the question's line, and this newline ends it. Just
    // pressing Return counts as an answer, the empty text; only end of input or a read error
    // before any byte gives none.
    if (!got) Terminal::write("\n", fd);
    if (opened) close(fd);
    if (!got) return std::nullopt;
    return lowerTerminalText(trimmed(line));
}

}  // namespace

std::optional<int> Terminal::columns(const Environment& environment) {
    if (!isatty(STDOUT_FILENO)) return std::nullopt;
    winsize size{};
    // A width of 0 tells nothing, so it falls through to COLUMNS just as a failed ioctl does.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col != 0) return size.ws_col;
    auto found = environment.find("COLUMNS");
    if (found != environment.end() && !found->second.empty()) {
        return parseColumns(found->second).value_or(80);
    }
    return 80;
}

bool Terminal::showsBoxes(const Environment& environment) {
    auto term = environment.find("TERM");
    if (term != environment.end() && term->second == "dumb") return false;
    std::string locale = "C";
    // The first of these that is set and not empty decides alone: LC_ALL=C gives no boxes even
    // beside LANG=en_US.UTF-8.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        auto found = environment.find(name);
        if (found != environment.end() && !found->second.empty()) {
            locale = found->second;
            break;
        }
    }
    locale = lowerTerminalText(locale);
    return locale.find("utf-8") != std::string::npos || locale.find("utf8") != std::string::npos;
}

ConfirmFunction Terminal::confirm() {
    if (!isatty(STDIN_FILENO)) return nullptr;
    return [](const std::string& prompt) { return promptYesNo(prompt, "/dev/tty"); };
}

AskFunction Terminal::ask() {
    if (!isatty(STDIN_FILENO)) return nullptr;
    return [](const std::string& prompt) { return promptLine(prompt, "/dev/tty"); };
}

bool promptYesNo(const std::string& prompt, const std::string& devicePath) {
    const auto answer = promptAndRead(prompt, devicePath);
    // The answer arrives trimmed and lower-cased, so " Yes " passes. No answer, or any other word,
    // counts as no.
    return answer && (*answer == "y" || *answer == "yes");
}

std::optional<std::string> promptLine(const std::string& prompt, const std::string& devicePath) {
    return promptAndRead(prompt, devicePath);
}

bool Terminal::write(std::string_view text, int fd) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n >= 0) {
            // A write may take only part of the text, so the next one starts at the first byte not
            // yet taken.
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN) {
            // A non-blocking descriptor that is full is waited for without a time limit, so the
            // rest of the text is neither dropped nor retried in a busy loop.
            pollfd wait{fd, POLLOUT, 0};
            while (poll(&wait, 1, -1) < 0) {
                if (errno != EINTR) return false;
            }
            continue;
        }
        return false;
    }
    return true;
}

std::int32_t Terminal::emit(const CLIResult& result) {
    return StandardOutput().emit(result);
}

void Terminal::StandardOutput::piece(std::string_view text) {
    if (failure_ == 0 && !write(text, STDOUT_FILENO)) failure_ = errno;
}

std::int32_t Terminal::StandardOutput::emit(const CLIResult& result) const {
    std::int32_t code = result.exitCode;
    int failure = failure_;
    // Skipped when an earlier piece failed, so the result's text never follows a gap in the
    // output.
    if (failure == 0 && !write(result.standardOutput, STDOUT_FILENO)) failure = errno;
    if (failure != 0) {
        const std::string reason = std::strerror(failure);
        write("error: could not write to stdout (" + reason + ").\n", STDERR_FILENO);
        // A command that had already failed keeps its own exit code; only a success turns into 1.
        if (code == 0) code = 1;
    }
    write(result.standardError, STDERR_FILENO);
    return code;
}

}  // namespace quib::cli
