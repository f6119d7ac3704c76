/*
 * Reads small configuration files to give the machine's UUID and display name, and offers the same
 * bounded reader and assignment parser to other code. hardwareUUID and computerName both start
 * from readSmallPlainFile; the first then checks and regroups the digits, the second looks up an
 * assignment and falls back to gethostname. Parsing works on views into the text just read, so
 * that text must outlive them. Nothing is kept between calls, so a changed file shows at the next
 * call.
 */
#include "platform/HardwareIdentity.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <string_view>

namespace quib {

namespace {

constexpr std::size_t kSmallFileLimit = 64 * 1024;

// Opens without blocking and reads only a plain file, so a FIFO or a device at the
// path can never stall the caller.
std::optional<std::string> readSmallPlainFile(const std::filesystem::path& path) {
    // O_NOCTTY keeps a terminal at the path from becoming the controlling terminal, and O_CLOEXEC
    // keeps the descriptor out of programs the process executes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> contents;
    struct stat info {};
    // The check is made on the open descriptor, not the path, so it holds for the very file that
    // is read even if the path is replaced meanwhile.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        std::string text;
        std::array<char, 4096> buffer{};
        bool failed = false;
        // At exactly the limit the loop reads once more, which tells a file of 65,536 bytes (kept)
        // from one of 65,537 (dropped whole, not cut short).
        while (text.size() <= kSmallFileLimit) {
            const ssize_t got = ::read(fd, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) failed = true;
            if (got <= 0) break;
            text.append(buffer.data(), std::size_t(got));
        }
        if (!failed && text.size() <= kSmallFileLimit) contents = std::move(text);
    }
    ::close(fd);
    return contents;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The result points into the argument's characters and must not outlive them.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One value in shell style: unquoted text with backslash escapes, '…' taken
// literally, "…" with \" \\ \$ \` escaped; trailing blanks outside quotes dropped.
// Nothing when a quote is left open.
std::optional<std::string> shellValue(std::string_view text) {
    std::string value;
    std::size_t keep = 0;  // length up to the last character that was quoted or escaped
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // Nothing is special inside single quotes, not even a backslash. Pieces that touch are
        // joined: a'b c'd gives "ab cd".
        if (c == '\'') {
            const auto close = text.find('\'', i + 1);
            if (close == std::string_view::npos) return std::nullopt;
            value.append(text.substr(i + 1, close - i - 1));
            keep = value.size();
            i = close + 1;
        } else if (c == '"') {
            ++i;
            bool closed = false;
            while (i < text.size()) {
                const char q = text[i];
                if (q == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                // Before any other character the backslash is ordinary text, so "a\n" in double
                // quotes keeps both the backslash and the n.
                if (q == '\\' && i + 1 < text.size() &&
                    std::string_view("\"\\$`").find(text[i + 1]) != std::string_view::npos) {
                    value += text[i + 1];
                    i += 2;
                    continue;
                }
                value += q;
                ++i;
            }
            if (!closed) return std::nullopt;
            keep = value.size();
        } else if (c == '\\' && i + 1 < text.size()) {
            value += text[i + 1];
            keep = value.size();
            i += 2;
        } else {
            value += c;
            if (!isSpace(c)) keep = value.size();
            ++i;
        }
    }
    // For a "b " followed by two blanks, value has grown to 6 characters but keep stopped at 4, so
    // the quoted blank stays and the two after it go.
    value.resize(keep);
    return value;
}

// The key must match exactly, case included. An assignment whose value is malformed is passed
// over: K=one followed by K='two gives "one".
std::optional<std::string> assignedValue(std::string_view contents, std::string_view key) {
    std::optional<std::string> found;
    while (!contents.empty()) {
        const auto end = contents.find('\n');
        // Lines are split before quotes are looked at, so a quoted value cannot run on to the next
        // line; its quote counts as left open.
        std::string_view line = trimmed(contents.substr(0, end));
        contents = end == std::string_view::npos ? std::string_view{} : contents.substr(end + 1);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos || trimmed(line.substr(0, equals)) != key) continue;
        // The last assignment wins, as when the file is sourced by a shell.
        if (auto value = shellValue(trimmed(line.substr(equals + 1)))) found = std::move(value);
    }
    return found;
}

}  // namespace

std::optional<std::string> hardwareUUID(const std::filesystem::path& machineIdFile) {
    try {
        const auto contents = readSmallPlainFile(machineIdFile);
        if (!contents) return std::nullopt;
        const std::string_view id = trimmed(*contents);
        if (id.size() != 32) return std::nullopt;
        static constexpr char kDigits[] = "0123456789ABCDEF";
        std::string text;
        bool allZero = true;
        for (std::size_t i = 0; i < id.size(); ++i) {
            const int value = hexValue(id[i]);
            if (value < 0) return std::nullopt;
            allZero = allZero && value == 0;
            // Dashes go in before digits 8, 12, 16 and 20, so 0123456789abcdef0123456789abcdef
            // becomes 01234567-89AB-CDEF-0123-456789ABCDEF.
            if (i == 8 || i == 12 || i == 16 || i == 20) text += '-';
            text += kDigits[value];
        }
        // An all-zero id is what an unset machine has; it identifies nothing.
        if (allZero) return std::nullopt;
        return text;
    } catch (...) {
        return std::nullopt;
    }
}

std::string computerName(const std::filesystem::path& machineInfoFile) {
    try {
        if (const auto contents = readSmallPlainFile(machineInfoFile)) {
            // A name assigned as empty counts as not set and falls through to the host name.
            if (auto pretty = assignedValue(*contents, "PRETTY_HOSTNAME");
                pretty && !pretty->empty()) {
                return *pretty;
            }
        }
        // The array starts zeroed and its last byte is withheld from gethostname, so the name is
        // terminated even if it was cut to fit.
        std::array<char, HOST_NAME_MAX + 1> name{};
        if (::gethostname(name.data(), name.size() - 1) != 0) return {};
        return std::string(name.data());
    } catch (...) {
        return {};
    }
}

std::optional<std::string> smallPlainFileContents(const std::filesystem::path& path) {
    try {
        return readSmallPlainFile(path);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::string> shellAssignedValue(std::string_view contents, std::string_view key) {
    return assignedValue(contents, key);
}

}  // namespace quib
