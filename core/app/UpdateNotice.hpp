#pragma once
// The one-line notice that tells the user about an update.
#include <optional>
#include <string>
#include <string_view>

#include "app/UpdateStatus.hpp"

namespace quib {

struct UpdateNotice {
    enum class Case { ready, moveToApplications, installsWhenTimersStop };
    Case kind = Case::ready;
    std::string version;
    bool several = false;  // installsWhenTimersStop only

    static UpdateNotice ready(std::string version) { return {Case::ready, std::move(version)}; }
    static UpdateNotice moveToApplications(std::string version) {
        return {Case::moveToApplications, std::move(version)};
    }
    static UpdateNotice installsWhenTimersStop(std::string version, bool several) {
        return {Case::installsWhenTimersStop, std::move(version), several};
    }

    // A found offer: ready when the app can replace itself where it stands.
    static std::optional<UpdateNotice> of(const UpdateStatus& status, bool installsInPlace);
    // A held version outranks the record.
    static std::optional<UpdateNotice> of(const UpdateStatus& status, bool installsInPlace,
                                          const std::optional<std::string>& heldVersion,
                                          bool severalTimers);
    // False on a read-only volume or for a copy run from the translocation folder.
    static bool installsInPlace(std::string_view bundlePath, bool volumeIsReadOnly);

    std::string sentence() const;
    std::optional<std::string> action() const;

    friend bool operator==(const UpdateNotice&, const UpdateNotice&) = default;
};

}  // namespace quib
