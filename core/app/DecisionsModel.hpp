#pragma once
// The app's model of open questions between machines: the cards and pages of the questions,
// a pick run in the background, and the notes of this Mac's picks that an earlier pick
// elsewhere overruled.
//
// Confined to the thread that owns it: every member is called there, and a pick's database
// work runs through the task runner, which hands its answer back on that thread. Its
// observed properties tell their observers the one property that changed, and only when
// the new value differs.
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/Calendar.hpp"
#include "platform/TaskRunner.hpp"
#include "services/ConflictOverruled.hpp"
#include "services/ConflictPage.hpp"
#include "services/ConflictReading.hpp"
#include "services/ConflictService.hpp"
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
        overruled,
        lastError,
        isRejoining,
        rejoinResult
    };
    // The places of the app that can show a question page, the menu-bar popover first.
    enum class Viewer { popover, reports, companies };

    using Clock = std::function<Instant()>;
    // The user's locale as it is now, an ICU locale id.
    using LocaleSource = std::function<std::string()>;

    // Reads nothing. The runner must outlive the model; answers of work still out when the
    // model goes are dropped.
    DecisionsModel(std::shared_ptr<AppDatabase> db, UserDefaults store, Calendar calendar,
                   LevelNames levelNames, TaskRunner& runner, Clock clock, LocaleSource locale);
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
    // This Mac's overruled picks that the user has not dismissed.
    const std::vector<ConflictOverruled>& overruled() const { return overruled_; }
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

    // The message of a pick whose question or side is no longer there.
    static constexpr const char* changedText = ConflictService::changedText;

    // Picks the side (a side page's `pick`, a letter, or "both") of the question (an id, an
    // id prefix, or a to-do's id with "both") at `now`, else at the clock's time, in one
    // write away from the owner's thread; then reads the pages again and answers `done`
    // on the owner's thread: true when the pick succeeded, also when the question was
    // answered already. While a pick runs, another is refused at once with false and
    // nothing changes.
    void pick(std::string question, std::string side, std::optional<Instant> now,
              std::function<void(bool)> done);

    // The store key of the dismissed notes, which the command line's `status` leaves out too.
    static constexpr const char* overruledSeenKey = ConflictService::overruledSeenKey;
    static std::set<std::string> overruledSeen(const UserDefaults& store);
    // This Mac's overruled picks, less the dismissed ones, in one read. A failure keeps what
    // was there and sets `lastError`.
    void readOverruled();
    // Records the note as dismissed, also when no note carries it, and drops it from
    // `overruled`; its observers are told every time. When the store cannot be written,
    // nothing is dropped and `lastError` says why.
    void dismissOverruled(const std::string& decision);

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
    void setPicking(bool picking);
    // A failed pick's message, in the words of the reading's level names.
    std::string failureText(const std::exception_ptr& failure) const;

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
    std::vector<ConflictOverruled> overruled_;

    bool isRejoining_ = false;
    std::optional<Rejoin::Result> rejoinResult_;
    std::optional<std::string> lastError_;
    std::set<Viewer> viewers_;
};

}  // namespace quib
