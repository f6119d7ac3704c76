/*
 * Picks a project for a to-do that names none by testing candidate ids against the given list in
 * order, and keeps the last choice as text in the preferences.
 */
#include "settings/AddToDoDefault.hpp"

#include <string>

namespace quib {

std::optional<std::string_view> AddToDoDefault::reasonText() const {
    switch (reason) {
        case Reason::runningTimer:
            return "from running timer";
        case Reason::lastUsed:
            return "last used";
        case Reason::firstProject:
            return std::nullopt;
    }
    // Reached only when the field holds a value outside the enumerators.
    return std::nullopt;
}

std::optional<AddToDoDefault> AddToDoDefault::resolve(
    const std::optional<Uuid>& runningProjectId, const std::optional<Uuid>& lastUsedProjectId,
    const std::vector<Project>& projects) {
    // An id counts only while its project is in the list, so a remembered project that has left it
    // falls through to the next rule.
    const auto among = [&](const std::optional<Uuid>& id) {
        if (!id) return false;
        for (const Project& project : projects) {
            if (project.id == *id) return true;
        }
        return false;
    };
    if (among(runningProjectId)) return AddToDoDefault{*runningProjectId, Reason::runningTimer};
    if (among(lastUsedProjectId)) return AddToDoDefault{*lastUsedProjectId, Reason::lastUsed};
    if (!projects.empty()) return AddToDoDefault{projects.front().id, Reason::firstProject};
    return std::nullopt;
}

std::optional<Uuid> AddToDoDefault::lastUsed(const UserDefaults& store) {
    const std::optional<std::string> text = store.storedString(lastUsedKey);
    // A UUID's text has 36 characters; any other length counts as nothing stored.
    if (!text || text->size() != 36) return std::nullopt;
    return Uuid::parse(*text);
}

void AddToDoDefault::rememberLastUsed(const Uuid& projectId, UserDefaults& store) {
    store.setString(lastUsedKey, projectId.text());
}

}  // namespace quib
