#pragma once
// The questions between machines that the merge of the log stores: reading them back
// with their sides and what happened since, finding one by a typed id, the questions that
// touch a report, and the pieces a writer of decisions needs (the key of two entries'
// overlap, the decision that stands for a key, recording a keep-both decision, a
// decision's action id, and settling the groups that wrote decisions).
//
// The static operations run on a connection inside the caller's transaction; the members
// open one read of their own. Everything throws the database's errors unchanged, and a
// database that never merged another Mac's actions simply holds no question.
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "actionlog/ActionSyncClocks.hpp"
#include "actionlog/LoggedAction.hpp"
#include "actionlog/MachineService.hpp"
#include "model/InstantRange.hpp"
#include "services/Conflict.hpp"
#include "services/ConflictDetail.hpp"
#include "services/ConflictOverruled.hpp"
#include "services/ConflictPage.hpp"
#include "services/ConflictPlan.hpp"
#include "services/ConflictQuestionView.hpp"
#include "services/ConflictReading.hpp"
#include "services/ReportQuestion.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

class AppDatabase;
class Database;
class Row;
class UserDefaults;

class ConflictService {
public:
    explicit ConflictService(AppDatabase& db) : db_(&db) {}
    AppDatabase& db() const { return *db_; }

    // Why a typed id (or side) names no single question. The message is the sentence a
    // person reads; the candidate lines of an ambiguous id are shown apart from it.
    class ConflictError : public std::runtime_error {
    public:
        enum class Case { notFound, tooShort, ambiguous, notASide, changed };

        static ConflictError notFound(std::string typed);
        static ConflictError tooShort(std::string typed);
        static ConflictError ambiguous(std::string typed, std::vector<std::string> candidates);
        static ConflictError notASide(std::string side, const Uuid& question,
                                      std::vector<std::string> words);
        // The plans a person confirmed are no longer what the pick would do.
        static ConflictError changed(const Uuid& question);

        Case kind() const { return case_; }
        const std::string& typed() const { return typed_; }
        const std::vector<std::string>& candidates() const { return candidates_; }
        const std::optional<Uuid>& question() const { return question_; }
        const std::vector<std::string>& words() const { return words_; }

        friend bool operator==(const ConflictError& a, const ConflictError& b) {
            return a.case_ == b.case_ && a.typed_ == b.typed_ && a.candidates_ == b.candidates_ &&
                   a.question_ == b.question_ && a.words_ == b.words_;
        }

    private:
        ConflictError(Case kind, std::string typed, std::string sentence);
        Case case_;
        std::string typed_;
        std::vector<std::string> candidates_;
        std::optional<Uuid> question_;
        std::vector<std::string> words_;
    };

    // The fewest hex digits a typed question id must hold.
    static constexpr std::size_t minimumIdPrefix = 8;

    // One clock cache serves every question of one listing.
    using ClockCache = ActionSync::ClockCache;

    // --- Stored questions and their sides ---

    // "a" to "z" for the first 26 sides, then "s" and the position counted from one.
    static std::string sideLetter(std::size_t index);
    // The shown name of a machine key: its stored name, "memory" as itself, else
    // "Unnamed (" and the key's first eight characters.
    static std::string machineName(std::string_view key, const MachineNameMap& names);
    // The action a "machine:seq" reference names, under any spelling of the key; none for
    // a reference that does not parse or an action the log no longer holds.
    static std::optional<LoggedAction> loggedAction(Database& db, std::string_view reference);
    // One row of log_confusion as a question. Throws when its columns or sides do not read.
    static Conflict readQuestion(Database& db, const Row& row, const MachineNameMap& names);
    // The stored `sides` text of a question of `kind`. Throws when it is not an array of
    // objects with the four string members.
    static std::vector<ConflictSide> readSides(Database& db, std::string_view sides,
                                               std::string_view kind, const MachineNameMap& names);

    // --- Record values and titles ---

    // The record's row; none for a table outside the logged nine or a missing row.
    static std::optional<ConflictValues> currentRow(Database& db, std::string_view table,
                                                    const Uuid& id);
    // The row, else what the record's actions other than deletes last set; none when
    // nothing is left.
    static std::optional<ConflictValues> recordValues(Database& db, std::string_view table,
                                                      const Uuid& id);
    // Whether the action changes a field of the unit (id and times of the row aside).
    static bool changesUnit(const LoggedAction& action, std::string_view table,
                            std::string_view unit);
    // A question on an entry's end whose sides also carry its start.
    static bool endCarriesStart(const Conflict& conflict);
    // The record's values as they would stand were the side picked; none for a side that
    // deletes it.
    static std::optional<ConflictValues> valuesUnder(Database& db, const Conflict& conflict,
                                                     const ConflictSide& side, Instant now);
    // A short text naming the record for lists, candidate lines and headings.
    static std::string title(Database& db, std::string_view table, const Uuid& id);
    // The same from the record's values (recordValues) read already.
    static std::string title(Database& db, std::string_view table, const Uuid& id,
                             const ConflictValues& values);
    // The side a decision insert chose.
    static std::optional<std::string> chosenSide(const LoggedAction& decision);
    // Lower-cased, every "-" removed: the form typed ids are compared in.
    static std::string compactId(std::string_view text);

    // --- Answered questions of the kinds worked out again after every group ---

    // The archived and overlap questions that standing decisions answered, under the ids
    // they had while open, whose compact id begins with `prefix`; sorted by id.
    static std::vector<Conflict> answeredQuestions(Database& db, std::string_view prefix);

    // --- Reading questions and their details ---

    // The groups of open questions (and, when asked, some answered ones), the most
    // recently active record first; details without the values under their sides.
    std::vector<ConflictGroup> list(bool includeClosed, Instant now) const;
    // Every stored question in stored order (table, record, unit, id).
    static std::vector<Conflict> readQuestions(Database& db, const MachineNameMap& names);
    static std::vector<ConflictGroup> listBody(Database& db, bool includeClosed, bool withUnder,
                                               Instant now);
    static ConflictDetail detail(Database& db, const Conflict& conflict, bool withUnder,
                                 Instant now, const MachineNameMap& names, ClockCache& cache);
    // Whether group key `a` lists before `b`: the later date first, a key without one last,
    // then by key.
    static bool groupOrder(const std::string& a, const std::string& b,
                           const std::map<std::string, Instant>& dates);

    // --- Finding and showing one question ---

    // The one question a typed id prefix names; ConflictError when none or several do.
    Conflict resolve(std::string_view typed) const;
    ConflictDetail show(std::string_view typed, Instant now) const;
    // The finding itself, inside the caller's read.
    static Conflict find(Database& db, std::string_view typed, const MachineNameMap& names);

    // --- The worded listing ---

    struct Listing {
        std::vector<ConflictGroup> groups;  // details with their values under each side
        std::vector<ConflictPage> pages;    // one per group, in the same order
    };
    struct Shown {
        ConflictDetail detail;
        // None when the question's page is not among those worded.
        std::optional<ConflictQuestionPage> words;
    };

    // Each in one read, at the reading's time; a failure anywhere fails the whole call.
    Listing list(const ConflictReading& reading, bool includeClosed) const;
    std::vector<ConflictPage> pages(const ConflictReading& reading, bool includeClosed) const;
    std::vector<ConflictCard> cards(const ConflictReading& reading, bool includeClosed) const;
    // The page whose key is exactly `key`; none when no page has it.
    std::optional<ConflictPage> page(std::string_view key, const ConflictReading& reading,
                                     bool includeClosed) const;
    // The typed question with the page of its words, worded among every question, answered
    // ones included.
    Shown show(std::string_view typed, const ConflictReading& reading) const;
    // The plans of the typed question and side, each open one with the sentences of the
    // picked side's page as its asks; answered ones as they are.
    std::vector<ConflictPlan> plan(std::string_view typed, std::string_view side,
                                   const ConflictReading& reading) const;
    // Inside the caller's read: the views of every group's questions, their names gathered
    // once, and one page per group.
    static std::vector<ConflictPage> listWords(Database& db,
                                               const std::vector<ConflictGroup>& groups,
                                               const ConflictReading& reading);
    // Inside the caller's read: what the wording needs of one question beyond its detail.
    static ConflictQuestionView questionView(Database& db, const ConflictDetail& detail);

    // --- Report questions ---

    // The open questions that may change the figures of a report of `range`, with the
    // entries and companies each touches; in stored order.
    static std::vector<ReportQuestion> reportQuestions(Database& db, const InstantRange& range);

    // --- Plans and picks ---

    // Why a pick wrote nothing: between the plans a person confirmed and the pick, a sync
    // rewrote the question, so the pick would decide something else.
    static constexpr const char* changedText = "This question changed. Look again.";

    // What picking the side of one question would do. The side text comes trimmed and
    // lower-cased. Throws notASide, or when the answering action's fields do not read.
    static ConflictPlan planQuestion(Database& db, const Conflict& conflict,
                                     const std::string& side);
    // Of a currency question, what each side leaves as sideAmounts found it already, so that
    // planning every side of one question settles each side once.
    struct CurrencySides {
        std::map<std::string, std::vector<ConflictAmount>> amounts;
        std::map<std::string, ConflictMoneyUnder> under;
    };
    static ConflictPlan planQuestion(Database& db, const Conflict& conflict,
                                     const std::string& side, const CurrencySides* known);
    // Of an open currency question: the amounts of the company's projects that stand
    // restated once the side whose head is `chosen` is picked, found by settling the
    // company's and its projects' actions with such a pick added; in the projects' order,
    // each project's rate before its amount.
    static std::vector<ConflictRestatement> restatesUnder(Database& db, const Conflict& conflict,
                                                          const std::string& chosen);
    // Of an open or answered currency question: the company and its projects' money as the
    // side whose head is `chosen` leaves them, settled the same way. None for another kind.
    // It settles what the pick would settle again, as the pick settles it; `cache` keeps the
    // log's clocks for the next question or side.
    static std::optional<ConflictMoneyUnder> moneyUnder(Database& db, const Conflict& conflict,
                                                        const std::string& chosen,
                                                        ClockCache* cache = nullptr);
    // Of a currency question: side letter to the amounts each side leaves of the projects the
    // sides edit (ConflictDetail::amounts). Empty for another kind.
    static std::map<std::string, std::vector<ConflictAmount>> sideAmounts(
        Database& db, const Conflict& conflict,
        std::map<std::string, ConflictMoneyUnder>* under = nullptr, ClockCache* cache = nullptr);
    // Whether the question is one on a company's currency.
    static bool onCurrency(const Conflict& conflict);
    // The plans a typed id and side name, inside the caller's read: one, or one per open
    // overlap of a to-do given with "both".
    static std::vector<ConflictPlan> plans(Database& db, std::string_view typed,
                                           std::string_view side);
    // The same in one read of its own.
    std::vector<ConflictPlan> plan(std::string_view typed, std::string_view side) const;

    // Inside the caller's write: makes the plans again and writes one decision per open
    // question, each in a change group of its own with its effects, settled at once. With
    // `confirmed` (the plans a person was shown and said yes to), a pick that would now do
    // anything else writes nothing and throws ConflictError::changed.
    static std::vector<PickedConflict> pickInWrite(
        Database& db, std::string_view typed, std::string_view side, Instant now,
        const std::optional<std::vector<ConflictPlan>>& confirmed = std::nullopt);
    // The same in one write of its own: all of it or nothing.
    std::vector<PickedConflict> pick(
        std::string_view typed, std::string_view side, Instant now,
        const std::optional<std::vector<ConflictPlan>>& confirmed = std::nullopt) const;
    // Inside the pick's scope: the decision row, then the plan's effects.
    static void recordPick(Database& db, const Uuid& decision, const ConflictPlan& plan,
                           Instant now);
    // Unarchives, stops a running entry, or deletes an overlap's other entries, each in a
    // nested scope of its own kind. What else a side deletes the decision itself governs.
    static void applyPlan(Database& db, const ConflictPlan& plan, Instant now);

    // --- Decisions ---

    // What a decision is about: a record and the unit of it.
    struct DecisionKey {
        Uuid record{};
        std::string unit;
        friend bool operator==(const DecisionKey&, const DecisionKey&) = default;
    };

    // A decision row as it stands for its key.
    struct StandingDecision {
        Uuid id{};
        std::string chosen;
        friend bool operator==(const StandingDecision&, const StandingDecision&) = default;
    };

    // The overlap question of two entries, the same on every Mac whichever is named
    // first: the record is the id whose upper-case text sorts first, the unit
    // "overlap:" and the other id's text.
    static DecisionKey overlapKey(const Uuid& a, const Uuid& b);

    // The decision of that key that comes last in log order; one whose insert action is
    // missing comes after all that have one. None when the key has no decision.
    static std::optional<StandingDecision> standingDecision(Database& db, std::string_view table,
                                                            const Uuid& record,
                                                            std::string_view unit);

    // Records that both entries of a pair keep running ("both" on a time_entry key), in
    // the caller's scope.
    static void insertDecision(Database& db, const Uuid& id, const Uuid& record,
                               const std::string& unit, Instant at);

    // "machine:seq" of the action that inserted the decision; none without one.
    static std::optional<std::string> decisionAction(Database& db, const Uuid& decisionId);

    // After the scope that wrote the decision has ended, inside its transaction: hands
    // every write of the decision's group to the merge's question pass, as if the group
    // had just arrived, so the records it touched settle with the decision in force. A
    // decision no action inserted hands over nothing.
    static void settleDecisionGroup(Database& db, const Uuid& decisionId);

    // One decision's group settled, as above; then the decision's action id.
    static std::optional<std::string> settleDecision(Database& db, const Uuid& decisionId);

    // After the scope that wrote the decisions has ended, inside its transaction: settles
    // what their groups changed and answers their action ids in the order of the ids,
    // leaving out ids that no action inserted. An empty list does nothing at all.
    static std::vector<std::string> decisionWrites(Database& db, const std::vector<Uuid>& ids);

    // --- Overruled picks ---

    // The store key of the notes the user dismissed: a list of their `decision` texts.
    static constexpr const char* overruledSeenKey = "overruledSeen";

    // This Mac's picks that a pick made apart on another Mac, first in log order,
    // overruled with another side; ordered by when they were made, then by decision.
    // This Mac is the database's machine key, else "memory". Inside the caller's read.
    static std::vector<ConflictOverruled> overruledNotes(Database& db, const AppDatabase& app);
    // The same in one read of its own.
    std::vector<ConflictOverruled> overruled() const;
    // The decisions of the notes dismissed in `store`; empty when it holds no list.
    static std::set<std::string> overruledSeen(const UserDefaults& store);

private:
    AppDatabase* db_;
};

}  // namespace quib
