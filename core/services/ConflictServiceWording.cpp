// The worded listing: the questions of each record become a page, with the names of
// everything they mention gathered once; one question is shown with its words.
#include <algorithm>

#include "actionlog/ActionLogQuestions.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/MachineService.hpp"
#include "database/Database.hpp"
#include "services/ConflictNames.hpp"
#include "services/ConflictService.hpp"
#include "services/ConflictWords.hpp"

namespace quib {

ConflictQuestionView ConflictService::questionView(Database& db, const ConflictDetail& detail) {
    const Conflict& conflict = detail.conflict;
    ConflictQuestionView view{detail};
    if (conflict.unit == "currency") {
        for (const ConflictSide& side : conflict.sides) {
            const std::optional<LoggedAction> head = loggedAction(db, side.head);
            if (!head || !head->group) continue;
            view.rescales[side.letter] = db.scalarInteger(
                "SELECT COUNT(*) FROM action WHERE machine = ? AND grp = ? AND kind = ?",
                {head->machine, *head->group, std::string("project.rescale")});
        }
    }
    view.row = currentRow(db, conflict.table, conflict.record);
    view.last = recordValues(db, conflict.table, conflict.record);
    if (conflict.closedBy && ActionLog::lookUpAction(db, *conflict.closedBy)) {
        const std::size_t colon = conflict.closedBy->rfind(':');
        view.keptBothAtStart = conflict.closedBy->substr(0, colon);
    }
    return view;
}

std::vector<ConflictPage> ConflictService::listWords(Database& db,
                                                     const std::vector<ConflictGroup>& groups,
                                                     const ConflictReading& reading) {
    std::vector<ConflictViewGroup> views;
    views.reserve(groups.size());
    for (const ConflictGroup& group : groups) {
        ConflictViewGroup view{group.key, group.table, group.record, group.title};
        view.questions.reserve(group.questions.size());
        for (const ConflictDetail& detail : group.questions) {
            view.questions.push_back(questionView(db, detail));
        }
        views.push_back(std::move(view));
    }
    const ConflictWords words(ConflictNames::gather(db, views), reading);
    std::vector<ConflictPage> pages;
    pages.reserve(views.size());
    for (const ConflictViewGroup& view : views) pages.push_back(words.page(view));
    return pages;
}

ConflictService::Listing ConflictService::list(const ConflictReading& reading,
                                               bool includeClosed) const {
    return db_->read([&] {
        Database& db = db_->writer();
        Listing listing;
        listing.groups = listBody(db, includeClosed, true, reading.now);
        listing.pages = listWords(db, listing.groups, reading);
        return listing;
    });
}

std::vector<ConflictPage> ConflictService::pages(const ConflictReading& reading,
                                                 bool includeClosed) const {
    return list(reading, includeClosed).pages;
}

std::vector<ConflictCard> ConflictService::cards(const ConflictReading& reading,
                                                 bool includeClosed) const {
    std::vector<ConflictCard> cards;
    for (const ConflictPage& page : pages(reading, includeClosed)) {
        cards.push_back(ConflictWords::card(page));
    }
    return cards;
}

std::optional<ConflictPage> ConflictService::page(std::string_view key,
                                                  const ConflictReading& reading,
                                                  bool includeClosed) const {
    std::vector<ConflictPage> all = pages(reading, includeClosed);
    const auto at = std::find_if(all.begin(), all.end(),
                                 [&](const ConflictPage& page) { return page.key == key; });
    if (at == all.end()) return std::nullopt;
    return std::move(*at);
}

ConflictService::Shown ConflictService::show(std::string_view typed,
                                             const ConflictReading& reading) const {
    return db_->read([&] {
        Database& db = db_->writer();
        const MachineNameMap names = MachineService::names(db, std::nullopt);
        const Conflict found = find(db, typed, names);
        ClockCache cache;
        Shown shown{detail(db, found, true, reading.now, names, cache), std::nullopt};
        for (ConflictPage& page : listWords(db, listBody(db, true, true, reading.now), reading)) {
            for (ConflictQuestionPage& question : page.questions) {
                if (question.id == found.id) {
                    shown.words = std::move(question);
                    return shown;
                }
            }
        }
        return shown;
    });
}

}  // namespace quib
