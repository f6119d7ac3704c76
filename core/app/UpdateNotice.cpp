/*
 * Chooses the update notice and words it. A held version is considered first, then a found offer,
 * whose kind depends on whether the app can be replaced where it stands; otherwise there is no
 * notice. The sentence and the action label are derived from the stored kind on each call.
 */
#include "app/UpdateNotice.hpp"

namespace quib {

std::optional<UpdateNotice> UpdateNotice::of(const UpdateStatus& status, bool inPlace) {
    // Both are needed: the version comes from the waiting offer, which would be dereferenced empty
    // without this test.
    if (status.outcome != UpdateStatus::Outcome::found || !status.waiting) return std::nullopt;
    return inPlace ? ready(status.waiting->version) : moveToApplications(status.waiting->version);
}

std::optional<UpdateNotice> UpdateNotice::of(const UpdateStatus& status, bool inPlace,
                                             const std::optional<std::string>& heldVersion,
                                             bool severalTimers) {
    // The record is not consulted here, so a held version gives a notice whatever the outcome
    // says.
    if (heldVersion) return installsWhenTimersStop(*heldVersion, severalTimers);
    return of(status, inPlace);
}

bool UpdateNotice::installsInPlace(std::string_view bundlePath, bool volumeIsReadOnly) {
    if (volumeIsReadOnly) return false;
    // The slashes on both sides make this match a whole folder name, not part of a longer one.
    return bundlePath.find("/AppTranslocation/") == std::string_view::npos;
}

std::string UpdateNotice::sentence() const {
    switch (kind) {
        case Case::ready:
            return "Quib " + version + " is ready.";
        case Case::moveToApplications:
            return "Quib " + version + " is ready. Move Quib to Applications to update.";
        case Case::installsWhenTimersStop:
            return "Quib " + version +
                   (several ? " installs when your timers stop."
                            : " installs when your timer stops.");
    }
    return {};
}

std::optional<std::string> UpdateNotice::action() const {
    if (kind == Case::ready) return "Install\u2026";
    return std::nullopt;
}

}  // namespace quib
