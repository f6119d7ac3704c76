/*
 * Decides which machine key belongs to a database by reading the two small files beside it. A read
 * goes from the key file's text through keyIn, which checks the UUID and then the host file. An
 * absent, a damaged and an unreadable key file are kept apart, because creatingIfNeeded may write
 * over a damaged key but must leave an unreadable one alone. New keys are written first and then
 * read back through stored, so callers get what the disk holds.
 */
#include "database/DeviceKeyFiles.hpp"

#include <cerrno>

#include "database/MachineChain.hpp"
#include "support/Files.hpp"
#include "support/Uuid.hpp"

namespace quib {

namespace fs = std::filesystem;

namespace {

// Blanks inside the text stay. For a line feed, a space, "ab" and a line feed, first is 2 and last
// is 3, so two characters are taken. Text of blanks alone gives an empty string, which then fails
// as a UUID or as a host.
std::string trimmed(const std::string& text) {
    const char* blanks = " \t\n\r\v\f";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Used for the host file, where a failed read counts the same as no file; the key file goes
// through keyText, which tells the two apart.
std::optional<std::string> readText(const fs::path& file) {
    try {
        return readFile(file);
    } catch (...) {
        return std::nullopt;
    }
}

fs::path beside(const fs::path& databaseFile, const char* name) {
    return databaseFile.parent_path() / name;
}

bool writeText(const fs::path& file, const std::string& text) {
    try {
        writeFileAtomically(file, text);
        return true;
    } catch (...) {
        return false;
    }
}

// The key file's text, none when there is no such file; throws FileError when it is there
// but cannot be read. One read decides, so a failure that passes cannot pass for a missing
// or a damaged key.
std::optional<std::string> keyText(const fs::path& keyFile) {
    try {
        return readFile(keyFile);
    } catch (const FileError& error) {
        if (error.error() == ENOENT) return std::nullopt;
        throw;
    }
}

}  // namespace

std::optional<std::string> DeviceKeyFiles::stored(const fs::path& databaseFile,
                                                  const std::optional<std::string>& host) {
    try {
        return storedReadable(databaseFile, host);
    } catch (const FileError&) {
        return std::nullopt;
    }
}

std::optional<std::string> DeviceKeyFiles::storedReadable(const fs::path& databaseFile,
                                                          const std::optional<std::string>& host) {
    auto text = keyText(beside(databaseFile, keyFileName));
    if (!text) return std::nullopt;
    return keyIn(*text, databaseFile, host);
}

std::optional<std::string> DeviceKeyFiles::keyIn(const std::string& text,
                                                 const fs::path& databaseFile,
                                                 const std::optional<std::string>& host) {
    std::string key = trimmed(text);
    if (!Uuid::parse(key)) return std::nullopt;
    // The host can only rule a key out. With no host given, or no host file that can be read, the
    // key stands on its UUID alone. Only the file's side is trimmed, so `host` must come without
    // blanks around it.
    if (host) {
        if (auto hostText = readText(beside(databaseFile, hostFileName))) {
            if (trimmed(*hostText) != *host) return std::nullopt;
        }
    }
    return key;
}

bool DeviceKeyFiles::unreadable(const fs::path& databaseFile) {
    try {
        keyText(beside(databaseFile, keyFileName));
        return false;
    } catch (const FileError&) {
        return true;
    }
}

std::optional<std::string> DeviceKeyFiles::creatingIfNeeded(
    const fs::path& databaseFile, const std::optional<std::string>& host) {
    fs::path keyFile = beside(databaseFile, keyFileName);
    fs::path hostFile = beside(databaseFile, hostFileName);
    std::optional<std::string> text;
    try {
        text = keyText(keyFile);
    } catch (const FileError&) {
        return std::nullopt;
    }
    if (auto key = text ? keyIn(*text, databaseFile, host) : std::nullopt) {
        std::error_code error;
        // A key without a host file is bound to this host now. Failing to do so does not cost the
        // caller the key. symlink_status looks at the link itself, so even a dangling link counts
        // as present.
        if (host && !fs::exists(fs::symlink_status(hostFile, error))) {
            try {
                createFileOnce(hostFile, *host);
            } catch (...) {
            }
        }
        return key;
    }
    std::string fresh = Uuid::random().text();
    // With no key file at all, two opens at once must agree on one key: only
    // the first creation stands and both read back what it wrote.
    std::error_code error;
    bool written = false;
    // A dangling link also reads as no text, yet something stands under the name, so it takes the
    // other branch.
    if (!text && !fs::exists(fs::symlink_status(keyFile, error))) {
        try {
            written = createFileOnce(keyFile, fresh);
        } catch (...) {
            return std::nullopt;
        }
        // Another open created the file first: the fresh key is dropped and the other one is
        // answered.
        if (!written) return stored(databaseFile, host);
    } else {
        // A damaged key or one of another Mac is replaced.
        if (!writeText(keyFile, fresh)) return std::nullopt;
    }
    // This has to come before the read below: after replacing another Mac's key, the old host file
    // would still make keyIn turn the fresh key down.
    if (host) writeText(hostFile, *host);
    return stored(databaseFile, host);
}

void DeviceKeyFiles::write(const std::string& key, const fs::path& databaseFile,
                           const std::optional<std::string>& host) {
    writeText(beside(databaseFile, keyFileName), key);
    if (host) writeText(beside(databaseFile, hostFileName), *host);
}

std::optional<std::string> DeviceKeyFiles::followMachineChain(
    const std::optional<std::string>& key, Database& db,
    const std::optional<fs::path>& databaseFile, const std::optional<std::string>& host) {
    if (!key) return std::nullopt;
    // The last key of the chain counts as the newest, so the chain must hold at least one.
    std::string newest = readMachineChain(db, *key).keys.back();
    auto id = Uuid::parse(*key);
    // The comparison uses the parsed UUID's text, so a key that differs only in letter case is not
    // rewritten and goes back as it was given.
    if (id && id->text() == newest) return key;
    if (databaseFile) write(newest, *databaseFile, host);
    return newest;
}

}  // namespace quib
