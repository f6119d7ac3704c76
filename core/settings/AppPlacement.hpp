#pragma once
// The menu-bar app's offer to move itself into the applications folder, without the window
// code: why it is out of place, the question's wording, the copy through a hidden staging
// copy, which source to send to the trash afterwards and the notices when that fails.
// Every file operation goes through PlacementFiles, so the rules work on paths as data.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Environment.hpp"

namespace quib {

// The file operations a move needs. Each failing operation throws an exception whose
// what() is the description shown to the user.
class PlacementFiles {
public:
    virtual ~PlacementFiles() = default;
    virtual bool exists(const std::filesystem::path& path) = 0;
    virtual void createDirectories(const std::filesystem::path& path) = 0;
    virtual void copy(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    virtual void move(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    virtual void trash(const std::filesystem::path& path) = 0;
    virtual void remove(const std::filesystem::path& path) = 0;
    // The file's bytes, or none when it cannot be read.
    virtual std::optional<std::string> read(const std::filesystem::path& path) = 0;
    // Every item below the folder, deepest enumeration order; none when it cannot be listed.
    virtual std::optional<std::vector<std::filesystem::path>> enumerate(
        const std::filesystem::path& root) = 0;
    // Clears the download mark from the item itself (links not followed): 0, or an errno.
    // A mark that is not there is not an error.
    virtual int clearQuarantine(const std::filesystem::path& path) = 0;
    virtual bool isQuarantined(const std::filesystem::path& path) = 0;
};

// The local file system. Files on this system carry no download mark, so there is none to
// clear or find; the trash is the freedesktop.org trash of the user's data folder.
std::unique_ptr<PlacementFiles> makeLocalPlacementFiles(const Environment& environment);

namespace AppPlacement {

enum class Reason { translocated, diskImage, downloads };

class MoveError : public std::runtime_error {
public:
    MoveError(std::string destination, std::string reason);
    const std::string& destination() const { return destination_; }
    const std::string& reason() const { return reason_; }
    friend bool operator==(const MoveError& a, const MoveError& b) {
        return a.destination_ == b.destination_ && a.reason_ == b.reason_;
    }

private:
    std::string destination_;
    std::string reason_;
};

struct TrashResult {
    bool trashed = false;
    std::string reason;  // when not trashed
    static TrashResult done() { return {true, {}}; }
    static TrashResult failed(std::string why) { return {false, std::move(why)}; }
    friend bool operator==(const TrashResult&, const TrashResult&) = default;
};

struct Notice {
    std::string title;
    std::string message;
    friend bool operator==(const Notice&, const Notice&) = default;
};

inline constexpr const char* destinationVariable = "QUIB_APPLICATIONS_DIR";
inline constexpr const char* declinedKey = "moveToApplicationsDeclined";
inline constexpr const char* defaultApplications = "/Applications";
inline constexpr const char* infoFile = "Contents/Info.plist";

bool isRandomised(const std::string& path);
std::filesystem::path destination(const Environment& environment);
bool mayOffer(const Environment& environment);
std::optional<Reason> reason(const std::filesystem::path& bundlePath, bool volumeIsReadOnly,
                             const std::optional<std::filesystem::path>& downloads,
                             const std::filesystem::path& destination);
Notice question(Reason reason, bool replacing);
std::optional<std::int64_t> build(const std::filesystem::path& app, PlacementFiles& files);
bool mayReplace(const std::filesystem::path& installed, std::optional<std::int64_t> ownBuild,
                PlacementFiles& files);
// The new location, or MoveError. The target only ever holds a whole app.
std::filesystem::path move(const std::filesystem::path& bundle, const std::filesystem::path& into,
                           PlacementFiles& files);
void removeQuarantine(const std::filesystem::path& root, PlacementFiles& files);
bool isQuarantined(const std::filesystem::path& path, PlacementFiles& files);
std::optional<std::filesystem::path> sourceToTrash(
    Reason reason, const std::filesystem::path& bundle,
    const std::optional<std::filesystem::path>& originalPath,
    const std::optional<std::filesystem::path>& downloads);
TrashResult trashSource(const std::filesystem::path& copy, PlacementFiles& files,
                        const std::function<void(const std::filesystem::path&)>& trash);
Notice notTrashedNotice(const std::filesystem::path& copy, const std::string& reason);
Notice unknownSourceNotice();

}  // namespace AppPlacement
}  // namespace quib
