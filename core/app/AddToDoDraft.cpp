/*
 * Holds the composer's text and caret, finds the "@" or "#" token being typed, and works out which
 * company or project the to-do goes to. `setText` compares the token before and after an edit to
 * decide which selection state still applies. Picks are kept as ids and looked up in the directory
 * passed to each query, so a pick that is no longer found there counts as none.
 */
#include "app/AddToDoDraft.hpp"

#include <algorithm>

#include "app/ComposerText.hpp"
#include "model/CaseMapping.hpp"

namespace quib {

std::optional<AddToDoDraft::Sigil> AddToDoDraft::sigilNamed(std::string_view character) {
    if (character == "@") return Sigil::company;
    if (character == "#") return Sigil::project;
    return std::nullopt;
}

// Walks back from the caret to the nearest sigil that starts the text or follows white space.
// `cuts` must be the boundaries of the current `text_`: byte offsets, one more than there are
// characters. In "fix #web" with no caret, `e` is 8, the token starts at 4 and its query is "web".
// Spaces do not end a query, so "@acme co" asks for "acme co".
std::optional<AddToDoDraft::Token> AddToDoDraft::tokenIn(
    const std::vector<std::size_t>& cuts) const {
    const int n = static_cast<int>(cuts.size()) - 1;
    // No caret means the end of the text.
    const int e = std::min(caret_.value_or(n), n);
    auto at = [&](int i) {
        return std::string_view(text_).substr(
            cuts[static_cast<std::size_t>(i)],
            cuts[static_cast<std::size_t>(i) + 1] - cuts[static_cast<std::size_t>(i)]);
    };
    for (int i = e - 1; i >= 0; --i) {
        const std::optional<Sigil> sigil = sigilNamed(at(i));
        if (!sigil) continue;
        // A sigil glued to the character before it ("mail@home") is part of a word.
        if (i > 0 && !ComposerText::isWhitespace(at(i - 1))) continue;
        const std::size_t from = cuts[static_cast<std::size_t>(i) + 1];
        const std::size_t to = cuts[static_cast<std::size_t>(e)];
        return Token{*sigil, i, e, text_.substr(from, to - from)};
    }
    return std::nullopt;
}

std::optional<AddToDoDraft::Token> AddToDoDraft::token() const {
    return tokenIn(ComposerText::boundaries(text_));
}

void AddToDoDraft::setText(std::string_view text, std::optional<int> caret) {
    // Has to be read before `text_` and `caret_` change, since `token` works from both.
    const std::optional<Token> old = token();
    text_ = std::string(text);
    if (!text_.empty()) lastAddedItemId_.reset();
    const std::vector<std::size_t> cuts = ComposerText::boundaries(text_);
    const int n = static_cast<int>(cuts.size()) - 1;
    caret_ = caret ? std::optional<int>(std::clamp(*caret, 0, n)) : std::nullopt;
    const std::optional<Token> now = tokenIn(cuts);
    const bool changed = old.has_value() != now.has_value() ||
                         (old && (old->start != now->start || old->query != now->query));
    if (changed) {
        // The highlighted row and the armed new project belonged to the old query's list.
        highlight_ = 0;
        newProjectArmed_ = false;
    }
    // Both marks are tied to the place where a token starts: typing on in that token keeps them,
    // while leaving it or starting another clears them.
    if (dismissedStart_ && (!now || now->start != *dismissedStart_)) dismissedStart_.reset();
    if (insertedStart_ && (!now || now->start != *insertedStart_)) insertedStart_.reset();
}

std::string AddToDoDraft::title() const {
    return casemapping::trimWhitespaceAndNewlines(text_);
}

const Company* AddToDoDraft::pickedCompany(const AddToDoDirectory& directory) const {
    if (!companyId_) return nullptr;
    return directory.company(companyId_);
}

const Project* AddToDoDraft::pickedProject(const AddToDoDirectory& directory) const {
    if (!projectId_) return nullptr;
    const Project* found = directory.project(projectId_);
    if (!found) return nullptr;
    // A project of another company than the picked one does not count as picked.
    if (companyId_ && found->companyId != *companyId_) return nullptr;
    return found;
}

const Project* AddToDoDraft::destination(const AddToDoDirectory& directory) const {
    if (const Project* picked = pickedProject(directory)) return picked;
    // A company picked without a project gives no destination, so the to-do does not fall back to
    // a default that may lie in another company.
    if (pickedCompany(directory)) return nullptr;
    if (!directory.defaultDestination) return nullptr;
    return directory.project(directory.defaultDestination->projectId);
}

bool AddToDoDraft::hasPick(const AddToDoDirectory& directory) const {
    return pickedCompany(directory) != nullptr || pickedProject(directory) != nullptr;
}

const Company* AddToDoDraft::atCompany(const AddToDoDirectory& directory) const {
    if (!companyPickedWithAt_) return nullptr;
    return directory.company(companyId_);
}

// The picked company comes first, then the picked project's company, then that of the default
// destination.
std::optional<Uuid> AddToDoDraft::scopeCompanyId(const AddToDoDirectory& directory) const {
    if (const Company* company = directory.company(companyId_)) return company->id;
    if (const Project* picked = pickedProject(directory)) return picked->companyId;
    if (directory.defaultDestination) {
        if (const Project* fallback = directory.project(directory.defaultDestination->projectId)) {
            return fallback->companyId;
        }
    }
    return std::nullopt;
}

}  // namespace quib
