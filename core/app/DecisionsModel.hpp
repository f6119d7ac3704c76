#pragma once
// The app's model of open questions between machines: the cards and pages of the questions,
// a pick run in the background, and the notes of this Mac's picks that an earlier pick
// elsewhere overruled.
//
// Confined to the thread that owns it: every member is called there, and a pick's database
// work runs through the task runner, which hands its answer back on that thread. Its
// observed properties tell their observers the one property that changed, and only when
// the new value differs.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/Calendar.hpp"
#include "platform/TaskRunner.hpp"
#include "services/ConflictPage.hpp"
#include "services/ConflictReading.hpp"
#include "settings/LevelNames.hpp"
#include "settings/UserDefaults.hpp"
#include "support/ChangeRule.hpp"
#include "support/Instant.hpp"
#include "sync/RejoinResult.hpp"

namespace quib {

class AppDatabase;

class DecisionsModel {
public:
    enum class Property {
        cards,
        pages,
        isPicking,
        holdsWriter,
        lastError,
        isRejoining,
        rejoinResult
    };
    // The places of the app that can show a question page, the menu-bar popover first.
    enum class Viewer { popover, reports, companies };

    using Clock = std::function<Instant()>;
    // The user's locale as it is now, an ICU locale id.
    using LocaleSource = std::function<std::string()>;

    // Reads nothing. The runner and the database must outlive the model; answers of work
    // still out when the model goes are dropped.
    DecisionsModel(std::shared_ptr<AppDatabase> db, UserDefaults store, Calendar calendar,
                   LevelNames levelNames, TaskRunner& runner, Clock clock, LocaleSource locale);
    ~DecisionsModel();
    DecisionsModel(const DecisionsModel&) = delete;
    DecisionsModel& operator=(const DecisionsModel&) = delete;

    using Token = ChangeRule<Property>::Token;
    Token observe(std::function<void(Property)> observer) {
        return rule_.observe(std::move(observer));
    }
    void stopObserving(Token token) { rule_.stopObserving(token); }

    const std::vector<ConflictCard>& cards() const { return cards_; }
    const std::map<std::string, ConflictPage>& pages() const { return pages_; }
    bool isPicking() const { return isPicking_; }
    // Whether the model's work holds the database's writer; the app's tick then skips all
    // but its idle and keep-awake checks.
    bool holdsWriter() const { return isPicking_ || isRejoining_; }
    const std::optional<std::string>& lastError() const { return lastError_; }
    void setLastError(std::optional<std::string> error);
    bool hasPageOpen() const { return !viewers_.empty(); }

    // A viewer shows question pages from now on; the pages are read again.
    void open(Viewer viewer);
    // Nothing is read; closing a viewer that is not open changes nothing.
    void close(Viewer viewer);
    // The pages of the open questions and their cards, read in one read. A failure keeps
    // what was there and sets `lastError`.
    void reload();
    std::optional<ConflictPage> page(const std::string& key) const;

    bool isRejoining() const { return isRejoining_; }
    // The last rejoin's outcome, its failure included, until dismissed or the next starts.
    const std::optional<Rejoin::Result>& rejoinResult() const { return rejoinResult_; }
    void dismissRejoinResult();
    // Rejoins in the background at `now` (the clock's time when none), over what the
    // configured sync path holds, then reloads. `done` gets the result on the owner's thread,
    // or none at once while a pick or a rejoin runs.
    void rejoin(std::optional<Instant> now,
                std::function<void(std::optional<Rejoin::Result>)> done = {});

    // A fresh reading: the calendar and level names given at creation, the clock's time,
    // the locale as it is now, times in the locale's short style.
    ConflictReading reading() const;

private:
    std::shared_ptr<AppDatabase> db_;
    UserDefaults store_;
    Calendar calendar_;
    LevelNames levelNames_;
    TaskRunner& runner_;
    Clock clock_;
    LocaleSource locale_;
    // Answers of background work look here before they touch the model.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    ChangeRule<Property> rule_;
    std::vector<ConflictCard> cards_;
    std::map<std::string, ConflictPage> pages_;
    bool isPicking_ = false;
    bool isRejoining_ = false;
    std::optional<Rejoin::Result> rejoinResult_;
    std::optional<std::string> lastError_;
    std::set<Viewer> viewers_;
};

}  // namespace quib
