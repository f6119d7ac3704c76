// The composer's keys and clicks: the highlight, opening and dismissing the menu, picking a
// row and committing the line. Every call rebuilds the menu; only the index is kept.
#include <algorithm>

#include "app/AddToDoDraft.hpp"
#include "app/ComposerText.hpp"

namespace quib {

std::optional<AddToDoMenu::Row> AddToDoDraft::highlightedRow(
    const AddToDoDirectory& directory) const {
    const std::optional<AddToDoMenu> shown = menu(directory);
    if (!shown) return std::nullopt;
    if (shown->isNewProjectOnly && !newProjectArmed_) return std::nullopt;
    const std::vector<AddToDoMenu::Row> rows = shown->pickableRows();
    if (rows.empty()) return std::nullopt;
    // A highlight left beyond the end after the menu shrank is read clamped, not rewritten.
    return rows[static_cast<std::size_t>(
        std::min<int>(highlight_, static_cast<int>(rows.size()) - 1))];
}

void AddToDoDraft::moveHighlight(int delta, const AddToDoDirectory& directory) {
    const std::optional<AddToDoMenu> shown = menu(directory);
    if (!shown) return;
    if (shown->isNewProjectOnly) {
        newProjectArmed_ = delta > 0;
        return;
    }
    const auto count = static_cast<int>(shown->pickableRows().size());
    if (count == 0) return;
    const int last = count - 1;
    const int target = std::min(highlight_, last) + delta;
    highlight_ = target <= 0 ? 0 : std::min(target, last);
}

void AddToDoDraft::setHighlight(int index) {
    highlight_ = std::max(index, 0);
    newProjectArmed_ = true;
}

void AddToDoDraft::dismissMenu() {
    const std::optional<Token> found = token();
    if (!found) return;
    if (insertedStart_ && *insertedStart_ == found->start && found->query.empty()) {
        // The sigil openMenu put in, with nothing typed after it: esc takes it out again.
        const std::vector<std::size_t> cuts = ComposerText::boundaries(text_);
        const int count = static_cast<int>(cuts.size()) - 1;
        const int from = insertedSpace_ ? std::max(found->start - 1, 0) : found->start;
        const int to = std::min(found->end, count);
        text_.erase(cuts[static_cast<std::size_t>(from)],
                    cuts[static_cast<std::size_t>(to)] - cuts[static_cast<std::size_t>(from)]);
        caret_.reset();
        insertedStart_.reset();
        insertedSpace_ = false;
        return;
    }
    dismissedStart_ = found->start;
}

void AddToDoDraft::openMenu(Sigil sigil) {
    if (const std::optional<Token> found = token(); found && found->query.empty()) {
        // A bare sigil is replaced, not followed by a second one.
        removeToken(found->start, found->end);
    }
    const std::vector<std::size_t> cuts = ComposerText::boundaries(text_);
    const std::size_t count = cuts.size() - 1;
    const bool needsSpace =
        count > 0 && !ComposerText::isWhitespace(std::string_view(text_).substr(cuts[count - 1]));
    if (needsSpace) text_ += ' ';
    insertedSpace_ = needsSpace;
    insertedStart_ = static_cast<int>(needsSpace ? count + 1 : count);
    text_ += character(sigil);
    caret_.reset();
    highlight_ = 0;
    dismissedStart_.reset();
    lastAddedItemId_.reset();
}

void AddToDoDraft::removeToken(int start, int end) {
    const std::vector<std::size_t> cuts = ComposerText::boundaries(text_);
    const int count = static_cast<int>(cuts.size()) - 1;
    auto at = [&](int i) {
        return std::string_view(text_).substr(
            cuts[static_cast<std::size_t>(i)],
            cuts[static_cast<std::size_t>(i) + 1] - cuts[static_cast<std::size_t>(i)]);
    };
    int upper = std::min(end, count);
    int lower = start;
    // One plain space goes with the token: the one after it, else the one before it unless
    // the token runs to the end of the line.
    if (end < count && at(end) == " ") {
        upper = end + 1;
    } else if (end < count && start > 0 && at(start - 1) == " ") {
        lower = start - 1;
    }
    if (lower < upper) {
        text_.erase(cuts[static_cast<std::size_t>(lower)],
                    cuts[static_cast<std::size_t>(upper)] - cuts[static_cast<std::size_t>(lower)]);
    }
    if (caret_) caret_ = lower;
    dismissedStart_.reset();
    insertedStart_.reset();
    highlight_ = 0;
    newProjectArmed_ = false;
}

AddToDoAction AddToDoDraft::pick(const std::optional<AddToDoMenu::Row>& given,
                                 const AddToDoDirectory& directory) {
    const std::optional<AddToDoMenu::Row> row = given ? given : highlightedRow(directory);
    if (!row || !row->isPickable) return AddToDoAction::none();
    const std::optional<Token> found = token();
    if (!found) return AddToDoAction::none();
    const auto& kind = row->kind;
    if (kind.kind == AddToDoMenu::Row::Kind::Case::newProject) {
        // The typed "#" text stays until the host reports the project through created.
        return AddToDoAction::newProject(kind.company.id, kind.name);
    }
    removeToken(found->start, found->end);
    if (kind.kind == AddToDoMenu::Row::Kind::Case::company) {
        const Uuid company = kind.company.id;
        companyId_ = company;
        companyPickedWithAt_ = true;
        const std::vector<Project> projects = directory.projectsOf(company);
        if (projects.size() == 1) {
            projectId_ = projects.front().id;
        } else {
            const Project* kept = directory.project(projectId_);
            if (!kept || kept->companyId != company) projectId_.reset();
        }
    } else {
        companyPickedWithAt_ = false;
        companyId_ = kind.company.id;
        projectId_ = kind.project.id;
    }
    return AddToDoAction::none();
}

AddToDoAction AddToDoDraft::commit(bool start, const AddToDoDirectory& directory) {
    if (menu(directory) && highlightedRow(directory)) return pick(std::nullopt, directory);
    const std::string line = title();
    if (line.empty()) {
        if (!lastAddedItemId_) return AddToDoAction::none();
        const Uuid item = *lastAddedItemId_;
        lastAddedItemId_.reset();
        return AddToDoAction::startTimer(item);
    }
    const Project* dest = destination(directory);
    if (!dest) {
        // A company without a project: ↩ opens its project menu instead of adding.
        if (pickedCompany(directory)) openMenu(Sigil::project);
        return AddToDoAction::none();
    }
    const Uuid projectId = dest->id;
    setText("", std::nullopt);
    companyPickedWithAt_ = false;
    return AddToDoAction::add(line, projectId, start);
}

void AddToDoDraft::created(const Project& project) {
    if (const std::optional<Token> found = token(); found && found->sigil == Sigil::project) {
        removeToken(found->start, found->end);
    }
    choose(project);
}

void AddToDoDraft::choose(const Project& project) {
    companyId_ = project.companyId;
    projectId_ = project.id;
    companyPickedWithAt_ = false;
    lastAddedItemId_.reset();
}

}  // namespace quib
