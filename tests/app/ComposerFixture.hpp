/*
 * Builders that give the composer's tests their values. Each company and project gets a random id,
 * so two companies with one name stay distinct, and a test has to keep the returned object to
 * refer to its id. A project copies its owner's id, so the company comes first, and both then go
 * into a directory.
 */
#pragma once
// Small directories for the composer's tests: named companies and projects with ids the
// tests can see, built the way the app model builds its directory.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/AddToDoDraft.hpp"
#include "settings/AddToDoDirectory.hpp"

namespace quib::composer {

inline Company company(const std::string& name, const std::string& color = "#112233") {
    Company out;
    out.id = Uuid::random();
    out.name = name;
    out.colorHex = color;
    return out;
}

inline Project project(const Company& owner, const std::string& name) {
    Project out;
    out.id = Uuid::random();
    out.companyId = owner.id;
    out.name = name;
    return out;
}

inline AddToDoDirectory directory(std::vector<Company> companies, std::vector<Project> projects,
                                  std::map<Uuid, int> counts = {},
                                  std::optional<AddToDoDefault> fallback = std::nullopt,
                                  LevelNames names = LevelNames::freelancer()) {
    return AddToDoDirectory(std::move(companies), std::move(projects), std::move(counts), fallback,
                            std::move(names));
}

// Without a caret, nullopt is handed on, and setText decides where the caret lands.
inline AddToDoDraft typed(const std::string& text, std::optional<int> caret = std::nullopt) {
    AddToDoDraft draft;
    draft.setText(text, caret);
    return draft;
}

inline LevelNames preset(LevelNames::Preset which) {
    LevelNames names;
    names.preset = which;
    return names;
}

}  // namespace quib::composer
