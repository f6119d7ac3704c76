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

// Gathers from the database what the wording needs beyond the detail itself: plans for open
// questions, rescale counts, the record's current row and values, and where an overlap was kept.
// It words nothing; listWords does that once all views exist.
ConflictQuestionView ConflictService::questionView(Database& db, const ConflictDetail& detail) {
    const Conflict& conflict = detail.conflict;
    ConflictQuestionView view{detail};
    std::optional<CurrencySides> currency;
    // The amounts under each side are worked out once and lent to planQuestion for every side.
    // Other questions pass a null pointer instead.
    if (conflict.isOpen() && onCurrency(conflict)) {
        currency.emplace();
        ClockCache clocks;
        currency->amounts = sideAmounts(db, conflict, &currency->under, &clocks);
    }
    for (const ConflictSide& side : conflict.sides) {
        // A closed question has no pick left to make, so it gets no plans.
        if (!conflict.isOpen()) break;
        try {
            // Each side is planned on its own, so a failure costs only that side's entry. Readers
            // of plans must expect a letter to be missing.
            view.plans.emplace(side.letter, planQuestion(db, conflict, side.letter,
                                                         currency ? &*currency : nullptr));
        } catch (const std::exception&) {
            // A side that cannot be planned is only shown without what a pick would do.
        }
    }
    if (conflict.unit == "currency") {
        for (const ConflictSide& side : conflict.sides) {
            const std::optional<LoggedAction> head = loggedAction(db, side.head);
            // Without the head's action or its group there is nothing to count by, and the side
            // gets no entry in rescales, which differs from an entry of 0.
            if (!head || !head->group) continue;
            // Counts the rescale actions that share both machine and group with the side's head; a
            // group is matched only together with its machine.
            view.rescales[side.letter] = db.scalarInteger(
                "SELECT COUNT(*) FROM action WHERE machine = ? AND grp = ? AND kind = ?",
                {head->machine, *head->group, std::string("project.rescale")});
        }
    }
    view.row = currentRow(db, conflict.table, conflict.record);
    view.last = recordValues(db, conflict.table, conflict.record);
    // closedBy is taken as an action reference only when the log has that action. Any other text
    // leaves keptBothAtStart unset, and ConflictWords::decided then says nothing.
    if (conflict.closedBy && ActionLog::lookUpAction(db, *conflict.closedBy)) {
        const std::size_t colon = conflict.closedBy->rfind(':');
        // Keeps the machine part only: "x:y:12" gives "x:y", split at the last colon as in
        // loggedAction.
        view.keptBothAtStart = conflict.closedBy->substr(0, colon);
    }
    return view;
}

// Works in two passes: first every view is built, then names are gathered over all of them, then
// each page is worded. The pages keep the order of the groups, one page for each.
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
    // Must come after the loop above, since gather collects only the names that the finished views
    // mention.
    const ConflictWords words(ConflictNames::gather(db, views), reading);
    std::vector<ConflictPage> pages;
    pages.reserve(views.size());
    for (const ConflictViewGroup& view : views) pages.push_back(words.page(view));
    return pages;
}

// Groups and pages are made within one read call and from the same groups, so pages[i] words
// groups[i].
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

// Cards are cut from full pages, so a card costs the same database work as its page.
std::vector<ConflictCard> ConflictService::cards(const ConflictReading& reading,
                                                 bool includeClosed) const {
    std::vector<ConflictCard> cards;
    for (const ConflictPage& page : pages(reading, includeClosed)) {
        cards.push_back(ConflictWords::card(page));
    }
    return cards;
}

// Words the whole listing and then picks one page by key, so asking for many pages is cheaper
// through pages(). With includeClosed false, a record whose questions are all closed may give
// nullopt.
std::optional<ConflictPage> ConflictService::page(std::string_view key,
                                                  const ConflictReading& reading,
                                                  bool includeClosed) const {
    std::vector<ConflictPage> all = pages(reading, includeClosed);
    const auto at = std::find_if(all.begin(), all.end(),
                                 [&](const ConflictPage& page) { return page.key == key; });
    if (at == all.end()) return std::nullopt;
    // The list is local and about to be dropped, so the page is moved out of it rather than
    // copied.
    return std::move(*at);
}

// The detail comes from the question that find resolves; its words come from the full listing,
// matched by id. When no page holds that id, the detail is still returned and words stays empty.
ConflictService::Shown ConflictService::show(std::string_view typed,
                                             const ConflictReading& reading) const {
    return db_->read([&] {
        Database& db = db_->writer();
        const MachineNameMap names = MachineService::names(db, std::nullopt);
        const Conflict found = find(db, typed, names);
        ClockCache cache;
        Shown shown{detail(db, found, true, reading.now, names, cache), std::nullopt};
        // Closed questions are included here, unlike in plan, so that a decided question can be
        // shown with its words too.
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

// Makes the plans first, then adds to each open one the asks taken from the worded side it picks.
// The listing is worded once for all plans, not once for each.
std::vector<ConflictPlan> ConflictService::plan(std::string_view typed, std::string_view side,
                                                const ConflictReading& reading) const {
    return db_->read([&] {
        Database& db = db_->writer();
        std::vector<ConflictPlan> made = plans(db, typed, side);
        // Also true for an empty list. The return spares the wording of the whole listing when no
        // plan could use it.
        if (std::all_of(made.begin(), made.end(),
                        [](const ConflictPlan& plan) { return plan.closed; })) {
            return made;
        }
        std::vector<ConflictQuestionPage> questions;
        // Only open questions are asked for, since closed plans are skipped below. Their pages are
        // flattened into one list because the match goes by question id, not by record.
        for (ConflictPage& page : listWords(db, listBody(db, false, true, reading.now), reading)) {
            for (ConflictQuestionPage& question : page.questions) {
                questions.push_back(std::move(question));
            }
        }
        for (ConflictPlan& plan : made) {
            if (plan.closed) continue;
            const std::vector<ConflictSide>& sides = plan.conflict.sides;
            const auto picked =
                std::find_if(sides.begin(), sides.end(), [&](const ConflictSide& s) {
                    // A pick may be held as the side's letter or as its name, so both are
                    // compared.
                    return s.letter == plan.picked || s.name == plan.picked;
                });
            if (picked == sides.end()) continue;
            const auto question = std::find_if(
                questions.begin(), questions.end(),
                [&](const ConflictQuestionPage& q) { return q.id == plan.conflict.id; });
            if (question == questions.end()) continue;
            const auto page = std::find_if(
                question->sides.begin(), question->sides.end(), [&](const ConflictSidePage& p) {
                    // The worded side carries its own pick text, which is compared with the head
                    // or the name, not with the letter. That is why the side had to be resolved
                    // first.
                    return p.pick == picked->head || p.pick == picked->name;
                });
            // A side without a matching worded side ends with an empty list of asks; the earlier
            // skips leave asks as the plan had them.
            plan.asks = page == question->sides.end() ? std::vector<std::string>{} : page->asks;
        }
        return made;
    });
}

}  // namespace quib
