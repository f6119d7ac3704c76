/*
 * Reads the open questions and overruled notes on the caller's thread and sends only the pick's
 * write through the task runner. A read builds its new values aside and sets them once it has
 * succeeded, so an exception changes nothing but lastError. A pick raises isPicking, runs, lowers
 * it, reloads and then answers. That flag and isRejoining together keep a second writer out.
 */
#include "app/DecisionsModel.hpp"

#include <algorithm>
#include <exception>

#include "actionlog/AppDatabase.hpp"
#include "services/ConflictService.hpp"
#include "services/ConflictWords.hpp"

namespace quib {

DecisionsModel::DecisionsModel(std::shared_ptr<AppDatabase> db, UserDefaults store,
                               Calendar calendar, LevelNames levelNames, TaskRunner& runner,
                               Clock clock, LocaleSource locale)
    : db_(std::move(db)),
      store_(std::move(store)),
      calendar_(std::move(calendar)),
      levelNames_(std::move(levelNames)),
      runner_(runner),
      clock_(std::move(clock)),
      locale_(std::move(locale)) {}

ConflictReading DecisionsModel::reading() const {
    return ConflictReading{calendar_, levelNames_, clock_(), locale_(), std::nullopt};
}

void DecisionsModel::setLastError(std::optional<std::string> error) {
    rule_.set(lastError_, std::move(error), Property::lastError);
}

// Viewers form a set, so opening one twice still takes a single close.
void DecisionsModel::open(Viewer viewer) {
    viewers_.insert(viewer);
    reload();
}

void DecisionsModel::close(Viewer viewer) {
    viewers_.erase(viewer);
}

// Success leaves lastError alone, which is why a failed pick's message outlives the reload that
// follows it.
void DecisionsModel::reload() {
    std::vector<ConflictPage> listed;
    try {
        listed = ConflictService(*db_).pages(reading(), false);
    } catch (const std::exception& error) {
        setLastError(std::string(error.what()));
        return;
    }
    std::map<std::string, ConflictPage> indexed;
    std::vector<ConflictCard> cards;
    cards.reserve(listed.size());
    for (ConflictPage& page : listed) {
        // The card is made and the key copied before the page is moved into the map. For a
        // repeated key the map keeps the first page.
        cards.push_back(ConflictWords::card(page));
        const std::string key = page.key;
        indexed.emplace(key, std::move(page));
    }
    // Pages go first, so an observer told of new cards can already look up their pages.
    rule_.set(pages_, std::move(indexed), Property::pages);
    rule_.set(cards_, std::move(cards), Property::cards);
}

// holdsWriter is derived from two flags and has no field for the rule to compare, so its change is
// worked out here and told by hand.
void DecisionsModel::setPicking(bool picking) {
    const bool held = holdsWriter();
    rule_.set(isPicking_, picking, Property::isPicking);
    if (holdsWriter() != held) rule_.tell(Property::holdsWriter);
}

// Rethrowing brings back the type of the stored exception, which picks the words. Three conflict
// cases share one text, as each means the question is no longer what the user saw; errors that
// carry level names are worded with the user's own.
std::string DecisionsModel::failureText(const std::exception_ptr& failure) const {
    try {
        std::rethrow_exception(failure);
    } catch (const ConflictService::ConflictError& error) {
        using Case = ConflictService::ConflictError::Case;
        const Case kind = error.kind();
        if (kind == Case::notFound || kind == Case::notASide || kind == Case::changed) {
            return changedText;
        }
        return error.what();
    } catch (const std::exception& error) {
        if (const auto* labelled = dynamic_cast<const LevelLabelledError*>(&error)) {
            return labelled->message(reading().levelNames);
        }
        return error.what();
    } catch (...) {
        return "The pick could not be made.";
    }
}

void DecisionsModel::pick(std::string question, std::string side, std::optional<Instant> now,
                          std::function<void(bool)> done) {
    // One writer at a time: a rejoin holds the database as a pick would.
    if (isPicking_ || isRejoining_) {
        if (done) done(false);
        return;
    }
    // Raised before the work is handed over, so a second pick is refused from here on.
    setPicking(true);
    setLastError(std::nullopt);
    // The time is fixed now, so a wait in the runner does not shift it.
    const Instant at = now.value_or(clock_());
    // The work holds the database and the texts, never the model.
    std::function<std::exception_ptr()> work = [db = db_, question = std::move(question),
                                                side = std::move(side), at] {
        // The exception travels back as a value; a null pointer means success.
        try {
            ConflictService(*db).pick(question, side, at);
            return std::exception_ptr();
        } catch (...) {
            return std::current_exception();
        }
    };
    std::weak_ptr<bool> alive = alive_;
    runner_.run<std::exception_ptr>(
        std::move(work), [this, alive, done = std::move(done)](std::exception_ptr failure) {
            // The weak handle does not keep the flag alive, so this test must come before any use
            // of `this`. A dropped answer does not call `done` either.
            if (alive.expired()) return;
            if (failure) setLastError(failureText(failure));
            // Lowered before `done`, so the callback may start the next pick. The reload runs
            // after a failure too, since the question may have changed.
            setPicking(false);
            reload();
            if (done) done(!failure);
        });
}

std::set<std::string> DecisionsModel::overruledSeen(const UserDefaults& store) {
    return ConflictService::overruledSeen(store);
}

void DecisionsModel::readOverruled() {
    const std::set<std::string> dismissed = overruledSeen(store_);
    std::vector<ConflictOverruled> notes;
    try {
        notes = ConflictService(*db_).overruled();
    } catch (const std::exception& error) {
        setLastError(std::string(error.what()));
        return;
    }
    std::erase_if(notes,
                  [&](const ConflictOverruled& note) { return dismissed.contains(note.decision); });
    rule_.set(overruled_, std::move(notes), Property::overruled);
}

void DecisionsModel::dismissOverruled(const std::string& decision) {
    // Entries that are not strings are kept in the list and simply never match.
    PlistValue::Array list = store_.storedArray(overruledSeenKey).value_or(PlistValue::Array{});
    const bool held = std::any_of(list.begin(), list.end(), [&](const PlistValue& entry) {
        const std::string* text = entry.asString();
        return text && *text == decision;
    });
    if (!held) list.push_back(PlistValue::string(decision));
    try {
        store_.setArray(overruledSeenKey, std::move(list));
    } catch (const DefaultsStoreError& error) {
        setLastError(std::string(error.what()));
        return;
    }
    // The list is edited in place, which leaves no old value to compare, so the observers are told
    // outright.
    std::erase_if(overruled_,
                  [&](const ConflictOverruled& note) { return note.decision == decision; });
    rule_.tell(Property::overruled);
}

// Returns a copy, which a later reload cannot invalidate.
std::optional<ConflictPage> DecisionsModel::page(const std::string& key) const {
    const auto at = pages_.find(key);
    if (at == pages_.end()) return std::nullopt;
    return at->second;
}

}  // namespace quib
