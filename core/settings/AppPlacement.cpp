/*
 * Decides whether the running bundle should be moved to the applications folder, carries the move
 * out and words the notices around it. The choice rests on path text and a few flags, while file
 * work goes through a PlacementFiles object, with a local implementation here. A move copies the
 * bundle to a staging name beside the target, clears its quarantine marks, trashes what is in the
 * way and only then renames the copy into place. Afterwards the copy that was opened may go to the
 * trash too, and a notice covers the case where it could not.
 */
#include "settings/AppPlacement.hpp"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <system_error>

#include "platform/PlistFile.hpp"
#include "support/Files.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

namespace fs = std::filesystem;

namespace {

// Works on the text alone, so the path need not exist and links are not followed: "/A/./B/"
// becomes "/A/B". A lone "/" is kept.
std::string standardized(const fs::path& path) {
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// Only A to Z are changed; bytes of other letters are compared as they are.
std::string lowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// P lies inside F: compared without regard to case, as the applications volume does.
bool liesInside(const std::string& path, const fs::path& folder) {
    std::string prefix = lowerAscii(standardized(folder));
    // The closing slash makes the match end at a folder boundary: "/Applications2/Quib.app" is not
    // inside "/Applications", and neither is "/Applications" itself.
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    return lowerAscii(path).rfind(prefix, 0) == 0;
}

std::string trimSpacesAndTabs(const std::string& text) {
    std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) return {};
    std::size_t end = text.find_last_not_of(" \t");
    return text.substr(start, end - start + 1);
}

std::string describe(const std::exception& e) {
    return e.what();
}

class LocalPlacementFiles final : public PlacementFiles {
public:
    explicit LocalPlacementFiles(std::optional<fs::path> trashFolder)
        : trashFolder_(std::move(trashFolder)) {}

    // Looks at the link itself, so a link whose target is gone still counts as something occupying
    // the name.
    bool exists(const fs::path& path) override {
        std::error_code ec;
        return fs::exists(fs::symlink_status(path, ec));
    }
    void createDirectories(const fs::path& path) override {
        std::error_code ec;
        fs::create_directories(path, ec);
        if (ec) throw std::system_error(ec, "Could not create " + path.string());
    }
    void copy(const fs::path& from, const fs::path& to) override {
        std::error_code ec;
        // Links inside the bundle are copied as links; following them would put second copies of
        // their targets into the new bundle.
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
        if (ec) throw std::system_error(ec, "Could not copy " + from.string());
    }
    // A taken destination is an error and not overwritten, which is why AppPlacement::move trashes
    // the old copy first.
    void move(const fs::path& from, const fs::path& to) override {
        if (!renameNoReplace(from, to)) {
            throw std::system_error(std::make_error_code(std::errc::file_exists),
                                    "Could not move to " + to.string());
        }
    }
    void trash(const fs::path& path) override {
        if (!trashFolder_) {
            throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                                    "There is no trash folder");
        }
        const fs::path files = *trashFolder_ / "files";
        const fs::path info = *trashFolder_ / "info";
        createDirectories(files);
        createDirectories(info);
        const std::string base = path.filename().string();
        const std::string when = storedInstantText(toInstant(std::chrono::system_clock::now()));
        // The date is cut from the stored text by position: ten characters of date, one skipped,
        // eight of time. A text beginning "2024-03-05 14:07:09" becomes "2024-03-05T14:07:09", so
        // this depends on the layout storedInstantText gives.
        const std::string infoText = "[Trash Info]\nPath=" + percentEncoded(fs::absolute(path)) +
                                     "\nDeletionDate=" + when.substr(0, 10) + "T" +
                                     when.substr(11, 8) + "\n";
        // The first try uses the plain name and later ones add a number from 2 up: "Quib.app",
        // "Quib.app.2", "Quib.app.3". A name whose info file is already there is skipped.
        for (int n = 1; n < 10000; ++n) {
            const std::string name = n == 1 ? base : base + "." + std::to_string(n);
            // The info file claims the name first, as other trash users expect.
            if (!createFileOnce(info / (name + ".trashinfo"), infoText, 0600)) continue;
            if (renameNoReplace(path, files / name)) return;
            // Saved at once, since removing the info file below may change errno.
            int error = errno;
            std::error_code ignored;
            // Without this the trash would keep an entry for something that was never moved there.
            fs::remove(info / (name + ".trashinfo"), ignored);
            throw std::system_error(error ? error : EIO, std::generic_category(),
                                    "Could not move " + path.string() + " to the trash");
        }
        throw std::system_error(std::make_error_code(std::errc::file_exists),
                                "The trash has no free name for " + base);
    }
    void remove(const fs::path& path) override {
        std::error_code ec;
        fs::remove_all(path, ec);
        if (ec) throw std::system_error(ec, "Could not remove " + path.string());
    }
    // Any failure to read gives none, so callers treat an unreadable file like a missing one.
    std::optional<std::string> read(const fs::path& path) override {
        try {
            return readFile(path);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    // None when the walk cannot start. The root itself is not in the list, and linked folders are
    // listed but not entered.
    std::optional<std::vector<fs::path>> enumerate(const fs::path& root) override {
        std::error_code ec;
        fs::recursive_directory_iterator it(root, ec);
        if (ec) return std::nullopt;
        std::vector<fs::path> items;
        for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (ec) break;
            items.push_back(it->path());
        }
        return items;
    }
    // No download marks exist here: nothing to clear, nothing to find.
    int clearQuarantine(const fs::path&) override { return 0; }
    bool isQuarantined(const fs::path&) override { return false; }

private:
    // Encodes byte by byte and leaves slashes alone, so the path keeps its parts: a space (0x20)
    // becomes "%20", and a letter of two UTF-8 bytes becomes two such groups.
    static std::string percentEncoded(const fs::path& path) {
        static const char* hex = "0123456789ABCDEF";
        std::string out;
        for (char ch : path.string()) {
            const auto c = static_cast<unsigned char>(ch);
            bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || std::strchr("/-._~", ch) != nullptr;
            // strchr also finds the closing zero of its string, so a zero byte would pass as plain
            // without the second test.
            if (plain && c != 0) {
                out += ch;
            } else {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
        return out;
    }

    std::optional<fs::path> trashFolder_;
};

}  // namespace

// The trash folder sits directly in the user's data home. Without a data home the object still
// works, but trash() throws.
std::unique_ptr<PlacementFiles> makeLocalPlacementFiles(const Environment& environment) {
    auto data = dataHome(environment);
    return std::make_unique<LocalPlacementFiles>(data ? std::optional(*data / "Trash")
                                                      : std::nullopt);
}

namespace AppPlacement {

// The base class is built first, from the whole strings; only then are they moved into the
// members.
MoveError::MoveError(std::string destinationPath, std::string why)
    : std::runtime_error("Quib could not be copied to " + destinationPath + ": " + why +
                         " Drag Quib to Applications in the Finder instead."),
      destination_(std::move(destinationPath)),
      reason_(std::move(why)) {}

// macOS runs some downloaded apps from a random read-only path with this folder in it. Such a path
// does not tell where the user's copy lies.
bool isRandomised(const std::string& path) {
    return path.find("/AppTranslocation/") != std::string::npos;
}

fs::path destination(const Environment& environment) {
    auto value = environmentValue(environment, destinationVariable);
    // A value of only spaces and tabs counts as not given and leads to the default folder.
    std::string folder = value ? trimSpacesAndTabs(*value) : std::string();
    return folder.empty() ? fs::path(defaultApplications) : fs::path(folder);
}

// A run with its own data folder gets the offer only if it also names a destination, so that it
// does not offer to move into the default applications folder.
bool mayOffer(const Environment& environment) {
    if (!environmentValue(environment, "QUIB_DATA_DIR")) return true;
    auto value = environmentValue(environment, destinationVariable);
    return value && !trimSpacesAndTabs(*value).empty();
}

// The order decides. A bundle already in the destination needs no move, whatever volume it is on.
// A translocated one is tested before the read-only flag, because macOS runs it from a read-only
// mount and it would otherwise pass for a disk image.
std::optional<Reason> reason(const fs::path& bundlePath, bool volumeIsReadOnly,
                             const std::optional<fs::path>& downloads, const fs::path& into) {
    const std::string bundle = standardized(bundlePath);
    if (liesInside(bundle, into)) return std::nullopt;
    if (isRandomised(bundle)) return Reason::translocated;
    if (volumeIsReadOnly) return Reason::diskImage;
    if (downloads && liesInside(bundle, *downloads)) return Reason::downloads;
    return std::nullopt;
}

// A translocated bundle gets the Downloads wording too, since only the disk image has its own.
Notice question(Reason why, bool replacing) {
    std::string message = why == Reason::diskImage ? "Quib is running from its disk image."
                                                   : "Quib is running from your Downloads folder.";
    message +=
        " Moved to Applications, it can update itself, open at login and keep agents' "
        "hooks working.";
    if (replacing) message += " The copy of Quib already there goes to the Trash.";
    return {"Move Quib to Applications?", message};
}

// None stands for every way of not knowing: no info file, an unreadable or unparsable one, no
// version text, or a text that is not one whole number. "12" and "+12" give 12, "-3" gives -3, and
// "1.2" and "+-3" give none.
std::optional<std::int64_t> build(const fs::path& app, PlacementFiles& files) {
    const fs::path info = app / infoFile;
    if (!files.exists(info)) return std::nullopt;
    auto bytes = files.read(info);
    if (!bytes) return std::nullopt;
    std::optional<std::string> version;
    try {
        PlistValue::Dictionary dict = PlistFile::parse(*bytes, info.string());
        auto found = dict.find("CFBundleVersion");
        if (found != dict.end()) {
            if (const std::string* s = found->second.asString()) version = *s;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!version || version->empty()) return std::nullopt;
    std::string_view digits = *version;
    // from_chars does not accept a leading plus, so it is taken off here.
    if (digits.front() == '+') digits.remove_prefix(1);
    std::int64_t value = 0;
    // One sign at most, and from_chars reads a minus itself.
    if (digits.empty() || digits.front() == '+' ||
        (digits.front() == '-' && version->front() == '+')) {
        return std::nullopt;
    }
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Refuses a number too large for 64 bits and also leftover text: for "1.2" reading stops at
    // the dot, short of the end.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// A free place may always be filled. Otherwise both builds must be known and the own one at least
// as new: 41 may replace 41 or 40, but 40 may not replace 41, and an unknown build on either side
// refuses.
bool mayReplace(const fs::path& installed, std::optional<std::int64_t> ownBuild,
                PlacementFiles& files) {
    if (!files.exists(installed)) return true;
    auto theirs = build(installed, files);
    return ownBuild && theirs && *ownBuild >= *theirs;
}

fs::path move(const fs::path& bundle, const fs::path& into, PlacementFiles& files) {
    const fs::path name = bundle.filename();
    const fs::path target = into / name;
    // Staging lies in the destination folder, so the last step is a rename within one folder and
    // no half-copied bundle shows under the real name. The random part keeps two attempts from
    // sharing a staging name.
    const fs::path staging = into / ("." + name.string() + "." + Uuid::random().text());
    // Must not throw, since it runs inside handlers that go on to report the first error.
    auto dropStaging = [&] {
        try {
            if (files.exists(staging)) files.remove(staging);
        } catch (const std::exception&) {
            // Best effort: the failure being reported matters more.
        }
    };
    try {
        files.createDirectories(into);
        files.copy(bundle, staging);
    } catch (const std::exception& e) {
        dropStaging();
        throw MoveError(into.string(), describe(e));
    }
    try {
        // Done before the target is touched, so a failure here leaves an installed copy where it
        // was. The error is already a MoveError and is passed on unchanged.
        removeQuarantine(staging, files);
    } catch (const MoveError&) {
        dropStaging();
        throw;
    }
    try {
        if (files.exists(target)) files.trash(target);
        files.move(staging, target);
    } catch (const std::exception& e) {
        dropStaging();
        throw MoveError(into.string(), describe(e));
    }
    return target;
}

// Covers the root and everything listed below it; if the listing fails, the root alone is handled.
void removeQuarantine(const fs::path& root, PlacementFiles& files) {
    std::vector<fs::path> items{root};
    if (auto below = files.enumerate(root)) items.insert(items.end(), below->begin(), below->end());
    for (const auto& item : items) {
        int error = files.clearQuarantine(item);
        // ENODATA says that the item carried no mark, which is as good as having removed it.
        if (error == 0 || error == ENODATA) continue;
        // In move() the root is the staging copy, so its parent is the destination folder the
        // message should name.
        throw MoveError(root.parent_path().string(),
                        "The quarantine mark could not be removed from " + item.string() + " (" +
                            std::generic_category().message(error) + ").");
    }
}

bool isQuarantined(const fs::path& path, PlacementFiles& files) {
    return files.isQuarantined(path);
}

// Names the copy to clean up only when its place is known. A disk image gives none, and a copy in
// Downloads is the bundle itself. For a translocated one the original path must be given, lie
// inside Downloads and not be a randomised path itself.
std::optional<fs::path> sourceToTrash(Reason why, const fs::path& bundle,
                                      const std::optional<fs::path>& originalPath,
                                      const std::optional<fs::path>& downloads) {
    switch (why) {
        case Reason::diskImage:
            return std::nullopt;
        case Reason::downloads:
            return bundle;
        case Reason::translocated: {
            if (!originalPath || !downloads || isRandomised(originalPath->string())) {
                return std::nullopt;
            }
            const std::string opened = standardized(*originalPath);
            if (!liesInside(opened, *downloads)) return std::nullopt;
            return fs::path(opened);
        }
    }
    return std::nullopt;
}

TrashResult trashSource(const fs::path& copy, PlacementFiles& files,
                        const std::function<void(const fs::path&)>& trash) {
    try {
        trash(copy);
        return TrashResult::done();
    } catch (const std::exception& e) {
        // An error does not matter if the copy is gone all the same; only one that is still there
        // counts as a failure.
        if (!files.exists(copy)) return TrashResult::done();
        return TrashResult::failed(describe(e));
    }
}

Notice notTrashedNotice(const fs::path& copy, const std::string& why) {
    // Only the folder's last name is shown: "/data/Downloads/Quib.app" gives " in Downloads". A
    // copy directly under the root has no such name, and the words are left out.
    const std::string folder = fs::path(standardized(copy)).parent_path().filename().string();
    const std::string where = folder.empty() || folder == "/" ? "" : " in " + folder;
    return {"The copy" + where + " can go to the Trash",
            "Quib is in Applications now and opens from there. The copy" + where +
                " could not be moved to the Trash (" + why +
                "), so drag it there yourself; opening it again would ask to move it again."};
}

Notice unknownSourceNotice() {
    return {"The copy you opened can go to the Trash",
            "Quib is in Applications now and opens from there. The copy you opened it from, most "
            "likely in Downloads, was not moved to the Trash, so drag it there yourself; opening "
            "it again would ask to move it again."};
}

}  // namespace AppPlacement
}  // namespace quib
