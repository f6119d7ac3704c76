// Answering a question: what picking a side would do (for a currency question, what it does
// to the worth of amounts: the company's and its projects' actions settled with the pick
// added), and the pick itself, written as one logged decision row per question with the few
// effects the settling does not bring about.
#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "actionlog/ActionLog.hpp"
#include "actionlog/ActionLogQuestions.hpp"
#include "actionlog/ActionScope.hpp"
#include "actionlog/ActionSyncDetect.hpp"
#include "actionlog/ActionSyncRecords.hpp"
#include "actionlog/ActionSyncResettle.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/ApplyActions.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "actionlog/MachineService.hpp"
#include "actionlog/Settle.hpp"
#include "actionlog/SettleSchema.hpp"
#include "database/Database.hpp"
#include "database/LoggedTable.hpp"
#include "database/RecordAccess.hpp"
#include "database/Row.hpp"
#include "database/Statement.hpp"
#include "database/Transaction.hpp"
#include "model/AgentStretch.hpp"
#include "model/BillingType.hpp"
#include "model/CaseMapping.hpp"
#include "model/ColumnValue.hpp"
#include "model/Company.hpp"
#include "model/Currency.hpp"
#include "model/Project.hpp"
#include "model/TimeEntry.hpp"
#include "services/ConflictService.hpp"
#include "services/LinkCopies.hpp"
#include "support/Json.hpp"
#include "support/Utf8Check.hpp"

namespace quib {

namespace {

// The conflict kinds that planQuestion and sideWords tell apart. Overlap and archived have
// branches of their own, deleteVsChange and parentDeleted add a presence plan to the common
// branch, and the rest go through that branch alone.
enum class PlanKind { time, move, money, deleteVsChange, parentDeleted, archived, overlap, other };

// An unknown kind becomes other instead of failing, so planQuestion still plans it in its common
// branch: pick a side by letter, store that side's head.
PlanKind planKindOf(std::string_view kind) {
    if (kind == "time") return PlanKind::time;
    if (kind == "move") return PlanKind::move;
    if (kind == "money") return PlanKind::money;
    if (kind == "deleteVsChange") return PlanKind::deleteVsChange;
    if (kind == "parentDeleted") return PlanKind::parentDeleted;
    if (kind == "archived") return PlanKind::archived;
    if (kind == "overlap") return PlanKind::overlap;
    return PlanKind::other;
}

// Gathers the words listed in the error for a side that does not exist: the letters of the sides,
// then the extra words planQuestion takes for this kind. An overlap with sides A and B gives A, B,
// both.
std::vector<std::string> sideWords(const Conflict& conflict, PlanKind kind) {
    std::vector<std::string> words;
    for (const ConflictSide& side : conflict.sides) words.push_back(side.letter);
    if (kind == PlanKind::archived) {
        words.emplace_back("time");
        words.emplace_back("archive");
    } else if (kind == PlanKind::overlap) {
        words.emplace_back("both");
    }
    return words;
}

// Builds the error without throwing it; planQuestion throws it where no side matches, and also
// where an overlap's side has no name to store as the answer.
ConflictService::ConflictError notASideOf(const Conflict& conflict, PlanKind kind,
                                          const std::string& side) {
    return ConflictService::ConflictError::notASide(side, conflict.id, sideWords(conflict, kind));
}

// Reads the chosen value of a logged decision, which may be held as text or as bytes. Bytes count
// only when they are valid UTF-8; null, a number or broken bytes give nothing, and planQuestion
// then leaves the plan's words as they were.
std::optional<std::string> pickedText(const DatabaseValue& value) {
    if (auto* text = std::get_if<std::string>(&value)) return *text;
    if (auto* bytes = std::get_if<Blob>(&value)) {
        std::string text(bytes->begin(), bytes->end());
        if (isValidUtf8(text)) return text;
    }
    return std::nullopt;
}

// The records an existence question's pick settles besides its own answer. Picking a side
// that keeps the record undoes every delete of the sides that delete it and keeps what the
// picked side did; picking a side that deletes it keeps its deletes and undoes what the
// other sides did, all of which lies under the record. Only a change of presence is told:
// a record with no row now that has one after the pick is brought back, one with a row now
// that has none after is deleted. The record comes first, then the others in side order.
void planPresence(Database& db, const Conflict& conflict, const ConflictSide& picked,
                  ConflictPlan& plan) {
    const bool keeps = !picked.deletes;
    std::vector<std::pair<std::string, Uuid>> settled{{conflict.table, conflict.record}};
    // Starts with the question's own record, so an action on that record does not list it a second
    // time and it stays first in the order.
    std::set<std::pair<std::string, Uuid>> seen{settled.front()};
    for (const ConflictSide& side : conflict.sides) {
        const bool own = side.letter == picked.letter;
        // Keeping: the deleting sides' deletes and the picked side's changes. Deleting: the
        // picked side's deletes and every other side's changes.
        if (keeps && !own && !side.deletes) continue;
        // Whether this side contributes its deletes or its other changes. With A deleting and B
        // changing, picking B takes A's deletes and B's changes; picking A takes A's deletes and
        // B's changes too, but with the opposite outcome for them.
        const bool deletesTaken = keeps ? !own : own;
        for (const ConflictAction& action : side.actions) {
            // An action without a table, a target or an operation cannot be tied to a record's
            // presence.
            if (!action.table || !action.target || !action.op) continue;
            if ((*action.op == "delete") != deletesTaken) continue;
            if (!loggedTableNamed(*action.table)) continue;
            // The insert into the set reports whether the record is new, so a record touched by
            // several actions or sides is listed once, at the place where it was first met.
            if (seen.insert({*action.table, *action.target}).second) {
                settled.emplace_back(*action.table, *action.target);
            }
        }
    }
    for (const auto& [table, id] : settled) {
        std::optional<ConflictValues> row = ConflictService::currentRow(db, table, id);
        // The record is already as the pick would leave it: there and to be kept, or gone and to
        // be deleted.
        if (keeps == row.has_value()) continue;
        // The plan's `deletes` names the record itself.
        if (!keeps && table == conflict.table && id == conflict.record) continue;
        // A row that is there is described by its present values. One that is gone has to be
        // described from recordValues, and by an empty set of values when that finds nothing.
        ConflictValues values =
            row ? std::move(*row)
                : ConflictService::recordValues(db, table, id).value_or(ConflictValues{});
        // The title is worked out before the values are moved into the plan, since it is made from
        // them.
        std::string title = ConflictService::title(db, table, id, values);
        (keeps ? plan.bringsBack : plan.alsoDeletes)
            .push_back({table, id, std::move(title), std::move(values)});
    }
}

// Reduces the records to table and id, in order, so that samePlans does not turn down a confirmed
// pick merely because a record's title or values have changed since it was shown.
std::vector<std::pair<std::string, Uuid>> recordKeys(
    const std::vector<ConflictPlanRecord>& records) {
    std::vector<std::pair<std::string, Uuid>> keys;
    keys.reserve(records.size());
    for (const ConflictPlanRecord& record : records) keys.emplace_back(record.table, record.id);
    return keys;
}

// Whether what a person confirmed is still what the pick would do.
bool samePlans(const std::vector<ConflictPlan>& shown, const std::vector<ConflictPlan>& now) {
    // Plans are compared position by position, so the same plans in another order count as
    // different.
    if (shown.size() != now.size()) return false;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const ConflictPlan& x = shown[i];
        const ConflictPlan& y = now[i];
        // Compares the answer and its effects. The question is compared by id alone, and picked
        // and keeps are left out: the stored answer is chosen, and keeps is what the side holds,
        // not something the pick does.
        if (x.conflict.id != y.conflict.id || x.closed != y.closed || x.chosen != y.chosen ||
            x.deletes != y.deletes || x.stops != y.stops || x.unarchives != y.unarchives ||
            recordKeys(x.bringsBack) != recordKeys(y.bringsBack) ||
            recordKeys(x.alsoDeletes) != recordKeys(y.alsoDeletes) || x.restates != y.restates ||
            x.moves != y.moves) {
            return false;
        }
    }
    return true;
}

// Fixes the scope's clock at the instant of the pick, so what is logged in the scope is timed by
// that instant and not by when the code happens to run. The lambda holds its own copy of the
// instant, so the settings may outlive this call.
ScopeSettings pickSettings(Instant now) {
    ScopeSettings settings;
    settings.clock = [now] { return now; };
    return settings;
}

// Clears the archive mark of a project or a company. False means that no record of that type has
// the id, which lets applyPlan try a project first and a company next; true means one was found
// and written, even if it was not archived.
template <class Level>
bool unarchive(Database& db, const Uuid& id, ActionKind kind, Instant now) {
    std::optional<Level> level = fetchRecord<Level>(db, columnValue(id));
    if (!level) return false;
    level->isArchived = false;
    level->archivedAt = std::nullopt;
    level->updatedAt = now;
    // The update runs in a scope of the given kind, so that it is logged as an unarchiving and not
    // as part of the decision's own kind.
    ActionScope::scope(
        db, kind, [&] { updateRecord(db, *level); }, pickSettings(now));
    return true;
}

// Removes what the heartbeat table holds for an entry that is being stopped or deleted. With no
// such row it does nothing.
void deleteHeartbeat(Database& db, const Uuid& entry) {
    db.execute("DELETE FROM heartbeat WHERE entryId = ?", {columnValue(entry)});
}

// One pick's decision group settled as ConflictService::settleDecisionGroup settles it,
// noting where the group is and which records' rows the settling rewrote: the questions
// worked out from the rows need looking at again only there.
struct SettledPick {
    // Group and machine stay unset when the decision has no action in the log or the column is
    // null; pickInWrite then falls back to the wider clean-up.
    std::optional<std::string> group;
    std::optional<std::string> machine;
    std::optional<std::set<ActionSync::Record>> rewritten;  // none: not known
};

// Reads the group back from the log, so the scope that wrote the decision must have ended before
// this is called.
SettledPick settlePickGroup(Database& db, const Uuid& decisionId) {
    SettledPick settled;
    if (std::optional<Row> at =
            db.queryRow("SELECT grp, machine FROM action WHERE tbl = 'decision' AND target = ? "
                        "LIMIT 1",
                        {columnValue(decisionId)})) {
        settled.group = at->optionalText("grp");
        settled.machine = at->optionalText("machine");
    }
    // Takes the actions that share the decision's group, not just the decision, because the group
    // is settled as a whole.
    Statement statement = db.prepare(
        "SELECT tbl, target, op, fields FROM action\n"
        "WHERE grp = (SELECT grp FROM action WHERE tbl = 'decision' AND target = ? LIMIT 1)");
    statement.bind(1, columnValue(decisionId));
    const std::vector<ActionSync::Change> changes = ActionSync::Change::readAll(statement);
    if (changes.empty()) {
        // An empty set says that no row was rewritten, which is different from an unset one, where
        // it is not known.
        settled.rewritten.emplace();
        return settled;
    }
    // The detection fills the set of rewritten records while the replay runs, and the set is
    // carried out through the captured result. The lambda returns the number of conflicts found,
    // which is what whileReplaying takes from it.
    ActionSync::whileReplaying(
        db, changes, [&](Database& replaying, const std::vector<ActionSync::Change>& list) {
            std::set<ActionSync::Record> rewritten;
            const std::size_t count =
                ActionSync::detectConflicts(replaying, list, rewritten).size();
            settled.rewritten = std::move(rewritten);
            return count;
        });
    return settled;
}

// Writes an id as an SQL blob literal, the form in which action fields are encoded. The 36
// characters of the text lose their 4 dashes, leaving 32 hex digits for 16 bytes.
std::string blobLiteral(const Uuid& id) {
    std::string hex = id.text();
    hex.erase(std::remove(hex.begin(), hex.end(), '-'), hex.end());
    return "X'" + hex + "'";
}

// Writes text as an SQL string literal with quotes inside it doubled: it's becomes 'it''s'.
// Without the doubling the literal would end at the inner quote.
std::string textLiteral(std::string_view text) {
    std::string literal = "'";
    for (char c : text) {
        literal += c;
        if (c == '\'') literal += '\'';
    }
    return literal + "'";
}

// Reads a literal as a whole number, or gives nothing. The parse has to reach the end of the text,
// so 1200 and -5 are read, while 12.5, '12', NULL, an empty literal and a number too large for 64
// bits are not.
std::optional<std::int64_t> integerIn(const std::string& literal) {
    std::int64_t value = 0;
    const char* end = literal.data() + literal.size();
    auto [at, error] = std::from_chars(literal.data(), end, value);
    if (error != std::errc{} || at != end || literal.empty()) return std::nullopt;
    return value;
}

// A pick of `chosen` that comes after, and has seen, every action of the list: it governs
// the question whatever picks came before it, as a pick made now does.
LoggedAction pickAfter(const std::vector<LoggedAction>& actions, const Conflict& conflict,
                       const std::string& chosen) {
    // The highest sequence number per machine, which is what a clock holds: having seen a
    // machine's action 9 means having seen its earlier ones. Actions 7 and 9 of one machine and 4
    // of another give 9 and 4.
    std::map<std::string, std::int64_t> seen;
    std::int64_t wall = 0;
    for (const LoggedAction& action : actions) {
        std::int64_t& seq = seen[action.machine];
        seq = std::max(seq, action.seq);
        wall = std::max(wall, action.atWall);
    }
    // The clock is built before the pick's own machine is looked up below, as that lookup adds an
    // entry of zero for a machine that has no actions in the list.
    Json clock = Json::object();
    for (const auto& [machine, seq] : seen) clock[machine] = seq;
    // Named from what it answers: working out a plan draws nothing a later write would.
    const Uuid id = DerivedID::make({"planned-pick", conflict.id.text(), chosen});
    LoggedAction pick;
    pick.machine = std::string(ActionLog::memoryMachine);
    // One past the last action of the same machine in the list, or 1 when it has none, so the
    // pick's machine and sequence number do not collide with an action already there.
    pick.seq = seen[pick.machine] + 1;
    // Later than every wall time in the list, so the pick also comes last where order goes by
    // time. For an empty list the result is 1 with an empty clock.
    pick.atWall = wall + 1;
    pick.kind = "decision.create";
    pick.group = id.text();
    pick.table = "decision";
    pick.target = id;
    pick.op = "insert";
    // The fields are SQL literals, as in logged actions. The creation time is a constant, so
    // planning the same answer over the same actions gives the same pick each time.
    pick.fields = encodeFieldsJSON({{"id", blobLiteral(id)},
                                    {"tbl", textLiteral(conflict.table)},
                                    {"record", blobLiteral(conflict.record)},
                                    {"unit", textLiteral(conflict.unit)},
                                    {"chosen", textLiteral(chosen)},
                                    {"createdAt", "'2000-01-01 00:00:00.000'"}});
    pick.seen = writeJson(clock);
    return pick;
}

}  // namespace

namespace {

// Too long a history to hold at once: the company's and its projects' own actions and the
// decisions on their money, without the deletes of records that have rows, which lost to
// work elsewhere that these do not hold (a pick of a currency question decides money, never
// whether a record is there).
std::vector<LoggedAction> companyHistory(Database& db, const Conflict& conflict,
                                         const std::set<Uuid>& projects,
                                         const std::map<Uuid, std::int64_t>& held) {
    // Collects the company's actions and the decisions on this very question first, then the same
    // for the projects. The result is ordered by machine and sequence number, not by time.
    std::vector<LoggedAction> actions = ActionLog::actions(db, conflict.record, std::nullopt);
    for (LoggedAction& decision :
         ActionLog::decisionActions(db, conflict.table, conflict.record, conflict.unit)) {
        actions.push_back(std::move(decision));
    }
    for (const Uuid& project : projects) {
        for (LoggedAction& action : ActionLog::actions(db, project, std::nullopt)) {
            actions.push_back(std::move(action));
        }
        for (LoggedAction& decision : ActionLog::decisionActions(db, "project", project, "money")) {
            actions.push_back(std::move(decision));
        }
    }
    // The same action can be fetched more than once, and machine with sequence number tells
    // actions apart. The sort has to come first because unique drops only neighbours that are
    // equal.
    std::sort(actions.begin(), actions.end(), [](const LoggedAction& a, const LoggedAction& b) {
        return std::tie(a.machine, a.seq) < std::tie(b.machine, b.seq);
    });
    actions.erase(std::unique(actions.begin(), actions.end(),
                              [](const LoggedAction& a, const LoggedAction& b) {
                                  return a.machine == b.machine && a.seq == b.seq;
                              }),
                  actions.end());
    // The ids whose rows are there now. Those in held came from a query of the project table in
    // moneyUnder, so only the company and the projects named by the sides still need a lookup.
    std::set<Uuid> standing;
    for (const auto& [id, order] : held) standing.insert(id);
    if (db.queryRow("SELECT 1 FROM company WHERE id = ?", {columnValue(conflict.record)})) {
        standing.insert(conflict.record);
    }
    for (const Uuid& project : projects) {
        if (standing.contains(project)) continue;
        if (db.queryRow("SELECT 1 FROM project WHERE id = ?", {columnValue(project)})) {
            standing.insert(project);
        }
    }
    // Drops a delete only when its target still has a row. The delete of a company or project that
    // really is gone stays, so that the settling does not bring the record back.
    std::erase_if(actions, [&](const LoggedAction& action) {
        return action.op == "delete" && standing.contains(action.target) &&
               (action.table == "company" || action.table == "project");
    });
    return actions;
}

// The figures of a billing type that hold money: its rate and its amount where it has them.
std::vector<std::string> figuresOf(std::string_view billingType) {
    // A billing type this program does not know has no figures, the same as a non-billable one, so
    // nothing is told of its money.
    const std::optional<BillingType> type = billingTypeNamed(billingType);
    if (!type) return {};
    switch (*type) {
        case BillingType::hourly:
        case BillingType::prepaidHours:
            return {"rateMinor"};
        case BillingType::cappedHourly:
            return {"rateMinor", "amountMinor"};
        case BillingType::monthlyRetainer:
        case BillingType::fixedFee:
            return {"amountMinor"};
        case BillingType::nonBillable:
            break;
    }
    return {};
}

// Whether two amounts say the same thing. In one currency the minor units must be equal; across
// currencies a is first rescaled into b's currency and then has to match exactly, so the order of
// the arguments matters to how the comparison is made.
bool sameWorth(const ConflictAmount& a, const ConflictAmount& b) {
    if (a.currency == b.currency) return a.minor == b.minor;
    return Project::rescaledMinor(a.minor, Currency(a.currency), Currency(b.currency)) == b.minor;
}

// The first amount for that project and field, or null. The pointer leads into the vector passed
// in, so it is good only while that vector lives and is not changed.
const ConflictAmount* amountOf(const std::vector<ConflictAmount>& amounts, const Uuid& project,
                               std::string_view field) {
    const auto at = std::find_if(amounts.begin(), amounts.end(), [&](const ConflictAmount& one) {
        return one.project == project && one.field == field;
    });
    return at == amounts.end() ? nullptr : &*at;
}

// What a pick of the side that leaves `to` changes of what shows now, and the other sides'
// amounts it gives up that never showed.
std::vector<ConflictMove> movesOf(Database& db, const Conflict& conflict, const std::string& letter,
                                  const std::map<std::string, ConflictMoneyUnder>& under,
                                  const std::map<std::string, std::vector<ConflictAmount>>& named) {
    // Works in two passes. The first compares the project rows as they are now with what the
    // picked side leaves; the second looks through the other sides' amounts for those the pick
    // gives up. The second relies on the first, as a figure that already has a move gets no
    // separate drop.
    std::vector<ConflictMove> moves;
    const auto picked = under.find(letter);
    if (picked == under.end()) return moves;
    const std::optional<Row> company = db.queryRow("SELECT currencyCode FROM company WHERE id = ?",
                                                   {columnValue(conflict.record)});
    // Without a company row there is no currency that shows now, and so nothing to compare with.
    if (!company) return moves;
    const std::string shownIn = company->optionalText("currencyCode").value_or("");
    const std::vector<ConflictRestatement>& restates = picked->second.restates;

    // A project can appear once for its rate and once for its amount, so its row is read once and
    // kept. An empty entry remembers that there is no row, which saves asking again.
    std::map<Uuid, std::optional<Row>> rows;
    for (const ConflictAmount& to : picked->second.amounts) {
        auto row = rows.find(to.project);
        if (row == rows.end()) {
            row = rows.emplace(to.project,
                               db.queryRow("SELECT billingType, rateMinor, amountMinor FROM "
                                           "project WHERE id = ?",
                                           {columnValue(to.project)}))
                      .first;
        }
        if (!row->second) continue;
        const std::string nowType = row->second->optionalText("billingType").value_or("");
        const std::vector<std::string> before = figuresOf(nowType);
        const std::vector<std::string> after = figuresOf(to.billingType);
        const auto holds = [&](const std::vector<std::string>& figures) {
            return std::find(figures.begin(), figures.end(), to.field) != figures.end();
        };
        // A figure counts if the billing type before or after uses it. Going from hourly to fixed
        // fee tells both the rate that falls away and the amount that comes in, while a rate left
        // over in a row that is fixed fee on both sides is not told.
        if (!holds(before) && !holds(after)) continue;
        // A null figure counts as zero, the same reading moneyUnder gives it, so null against zero
        // is no change.
        const ConflictAmount from{to.project, nowType, to.field,
                                  row->second->optionalInteger(to.field).value_or(0), shownIn};
        // Nothing is worth telling of a figure that stays at nothing, whatever its currency.
        if (from.minor == to.minor && (from.currency == to.currency || from.minor == 0)) continue;
        // The same worth in another currency is a restatement; a different worth is a change,
        // whether or not the currency changes with it.
        const bool restated = from.currency != to.currency && sameWorth(from, to);
        // The plan lists restatements separately, so a move that matches one in project, field,
        // both figures and both currencies would tell the user the same thing twice.
        const bool told = std::any_of(restates.begin(), restates.end(), [&](const auto& one) {
            return one.project == to.project && one.field == to.field &&
                   one.fromMinor == from.minor && one.fromCurrency == from.currency &&
                   one.toMinor == to.minor && one.toCurrency == to.currency;
        });
        if (told) continue;
        moves.push_back(
            {restated ? ConflictMove::Kind::restates : ConflictMove::Kind::changes, from, to});
    }

    const auto ownAmounts = named.find(letter);
    for (const auto& [other, amounts] : named) {
        if (other == letter) continue;
        for (const ConflictAmount& dropped : amounts) {
            // An empty field is the entry sideAmounts makes for a project with no figure to tell,
            // so there is no amount to lose.
            if (dropped.field.empty()) continue;
            const ConflictAmount* kept =
                amountOf(picked->second.amounts, dropped.project, dropped.field);
            // With no such figure left after the pick there is nothing to set the dropped amount
            // against, and an amount worth the same is not given up at all.
            if (!kept || sameWorth(dropped, *kept)) continue;
            // Only where the pick keeps what shows: a change names the amount already.
            const bool moved = std::any_of(moves.begin(), moves.end(), [&](const auto& move) {
                return move.to.project == kept->project && move.to.field == kept->field;
            });
            if (moved) continue;
            // Two other sides can hold the same amount; it is told as dropped once.
            const bool again = std::any_of(moves.begin(), moves.end(), [&](const auto& move) {
                return move.kind == ConflictMove::Kind::drops && move.from == dropped;
            });
            if (again) continue;
            // A side leaves it as its own words name it, billing type included.
            ConflictAmount shown = *kept;
            // If the picked side has no amount of its own for this figure, the one the pick leaves
            // is shown.
            if (ownAmounts != named.end()) {
                if (const ConflictAmount* own =
                        amountOf(ownAmounts->second, dropped.project, dropped.field)) {
                    shown = *own;
                }
            }
            moves.push_back({ConflictMove::Kind::drops, dropped, shown});
        }
    }
    return moves;
}

}  // namespace

// Raised by pickInWrite when the confirmed plans no longer match. The question's id is kept as an
// id besides its text, so that a caller need not parse it back.
ConflictService::ConflictError ConflictService::ConflictError::changed(const Uuid& question) {
    ConflictError error(Case::changed, question.text(), changedText);
    error.question_ = question;
    return error;
}

// Plans a single answer with nothing worked out beforehand, so a currency question settles its
// sides anew on each call.
ConflictPlan ConflictService::planQuestion(Database& db, const Conflict& conflict,
                                           const std::string& side) {
    return planQuestion(db, conflict, side, nullptr);
}

// Finds the side the word means, fills in what picking it would do, and, for a closed question,
// replaces that with the answer already given. A caller that has the amounts of a currency
// question's sides passes them in known, which saves settling the history again for each side.
ConflictPlan ConflictService::planQuestion(Database& db, const Conflict& conflict,
                                           const std::string& side, const CurrencySides* known) {
    const PlanKind kind = planKindOf(conflict.kind);
    const ConflictSide* found = nullptr;
    for (const ConflictSide& candidate : conflict.sides) {
        if (candidate.letter == side) {
            found = &candidate;
            break;
        }
    }
    // A word with a colon may be a side's head. Only the head is lowered here, so the word must
    // arrive in lower case, as plans passes it. Letters were tried first and win.
    if (!found && side.find(':') != std::string::npos) {
        for (const ConflictSide& candidate : conflict.sides) {
            if (casemapping::lower(candidate.head) == side) {
                found = &candidate;
                break;
            }
        }
    }
    // An archived question can also be answered by the name of a side, such as time or archive.
    if (!found && kind == PlanKind::archived) {
        for (const ConflictSide& candidate : conflict.sides) {
            if (candidate.name == side) {
                found = &candidate;
                break;
            }
        }
    }
    // Keeping both entries is an answer of its own, tried only when no side matched, and for
    // overlaps alone.
    const bool both = !found && kind == PlanKind::overlap && side == "both";
    // A closed question may have no sides left. Any word is then accepted, since the recorded
    // answer is read below.
    const bool sideless = conflict.sides.empty() && !conflict.isOpen();
    if (!found && !both && !sideless) throw notASideOf(conflict, kind, side);

    ConflictPlan plan{conflict, side, ""};
    plan.closed = !conflict.isOpen();
    // Reached for both, and for a closed question without sides, whose words are replaced further
    // down once its recorded answer is read.
    if (!found) {
        plan.picked = "both";
        plan.chosen = "both";
    } else {
        plan.keeps = found->values;
        switch (kind) {
            case PlanKind::overlap:
                // An overlap's answer is stored as the name of the side, the id of the entry to
                // keep, so a side without one cannot be picked.
                if (!found->name) throw notASideOf(conflict, kind, side);
                plan.picked = found->letter;
                plan.chosen = *found->name;
                // The other entries of the overlap go. A side without a name, or with one that is
                // not an id, adds nothing to delete.
                for (const ConflictSide& other : conflict.sides) {
                    if (other.letter == found->letter || !other.name) continue;
                    if (std::optional<Uuid> entry = Uuid::parse(*other.name)) {
                        plan.deletes.push_back(*entry);
                    }
                }
                break;
            case PlanKind::archived:
                plan.picked = found->name.value_or(found->letter);
                plan.chosen = plan.picked;
                if (found->name == "time") {
                    const std::string prefix = "archived:";
                    // The id of the archived project or company follows the prefix in the unit.
                    // The length check keeps substr from throwing on a unit shorter than the
                    // prefix.
                    if (conflict.unit.size() >= prefix.size()) {
                        plan.unarchives = Uuid::parse(conflict.unit.substr(prefix.size()));
                    }
                } else {
                    // Keeping the archive means that the entry may not go on running, so the plan
                    // stops it. A finished or missing entry needs no stop.
                    std::optional<Row> row = db.queryRow(
                        "SELECT endedAt IS NULL AS running FROM time_entry WHERE id = ?",
                        {columnValue(conflict.record)});
                    if (row && row->integer("running") != 0) plan.stops = conflict.record;
                }
                break;
            default:
                // The user sees the letter, but the head is what the decision stores, because
                // moneyUnder and the closed branch below match answers by it.
                plan.picked = found->letter;
                plan.chosen = found->head;
                if (found->deletes) plan.deletes.push_back(conflict.record);
                // Presence is worked out only for an open question: on a closed one the pick
                // writes nothing, so there would be nothing to tell.
                if (!plan.closed &&
                    (kind == PlanKind::deleteVsChange || kind == PlanKind::parentDeleted)) {
                    planPresence(db, conflict, *found, plan);
                }
                if (!plan.closed && onCurrency(conflict)) {
                    CurrencySides made;
                    ClockCache clocks;
                    // One call fills both parts: the amounts to name and, through the pointer,
                    // what the money would be under each side. The clock cache is shared by the
                    // settlings it runs, one for each side.
                    if (!known) made.amounts = sideAmounts(db, conflict, &made.under, &clocks);
                    const CurrencySides& sides = known ? *known : made;
                    if (const auto own = sides.under.find(found->letter);
                        own != sides.under.end()) {
                        plan.restates = own->second.restates;
                    } else {
                        // The sides are missing from the map when sideAmounts found no project
                        // figure they edit and returned early. Changing the currency alone can
                        // still restate money, so the picked side is settled by itself; movesOf
                        // then finds no entry and gives no moves.
                        plan.restates = restatesUnder(db, conflict, found->head);
                    }
                    plan.moves = movesOf(db, conflict, found->letter, sides.under, sides.amounts);
                }
                break;
        }
    }

    // Answering a closed question again changes nothing, so the effects are taken out and the
    // words are those of the answer on record. Asking for B where A was picked gives a plan that
    // says A.
    if (plan.closed) {
        plan.deletes.clear();
        plan.stops.reset();
        plan.unarchives.reset();
        // Relies on a closed question naming the action that closed it. When that action, its
        // chosen field or its text cannot be read, the plan keeps the words of the side asked for.
        std::optional<LoggedAction> answer = loggedAction(db, *conflict.closedBy);
        if (!answer) return plan;
        const std::map<std::string, DatabaseValue> fields = ActionLog::decodeFields(answer->fields);
        auto chosen = fields.find("chosen");
        if (chosen == fields.end()) return plan;
        std::optional<std::string> text = pickedText(chosen->second);
        if (!text) return plan;
        plan.chosen = *text;
        plan.picked = *text;
        // Turns the stored head or name back into a letter. An archived answer is already the word
        // the user knows, and both matches no side and stays as it is.
        if (kind != PlanKind::archived) {
            for (const ConflictSide& candidate : conflict.sides) {
                if (candidate.head == *text || candidate.name == *text) {
                    plan.picked = candidate.letter;
                    break;
                }
            }
        }
    }
    return plan;
}

// All three must hold. A project's own money question has another table and unit, and is planned
// without restatements or moves.
bool ConflictService::onCurrency(const Conflict& conflict) {
    return conflict.kind == "money" && conflict.unit == "currency" && conflict.table == "company";
}

// The restatements alone, for when the amounts are not needed. It runs the whole of moneyUnder,
// and gives an empty list for a question that is not about a company's currency.
std::vector<ConflictRestatement> ConflictService::restatesUnder(Database& db,
                                                                const Conflict& conflict,
                                                                const std::string& chosen) {
    std::optional<ConflictMoneyUnder> under = moneyUnder(db, conflict, chosen);
    return under ? std::move(under->restates) : std::vector<ConflictRestatement>{};
}

// Answers by trial: the logged history and an imagined pick of chosen are settled together, the
// outcome is replayed into a scratch database, and the money is read from there. The settled run
// is then searched for where each figure was typed. Callers that try several sides pass a cache,
// so that clocks read for one serve the next.
std::optional<ConflictMoneyUnder> ConflictService::moneyUnder(Database& db,
                                                              const Conflict& conflict,
                                                              const std::string& chosen,
                                                              ClockCache* cache) {
    if (!onCurrency(conflict)) return std::nullopt;
    // The company's projects now, and those the sides name (a project the question is about
    // may have moved since).
    std::set<Uuid> projects;
    // Holds only the projects the company has now, while the set above also takes those the sides
    // name. The difference puts projects that have left the company last in the sort at the end.
    std::map<Uuid, std::int64_t> sortOrder;
    for (const Row& row : db.query("SELECT id, sortOrder FROM project WHERE companyId = ?",
                                   {columnValue(conflict.record)})) {
        if (std::optional<Uuid> id = uuidInValue(row.value("id"))) {
            projects.insert(*id);
            sortOrder.emplace(*id, row.optionalInteger("sortOrder").value_or(0));
        }
    }
    for (const ConflictSide& side : conflict.sides) {
        for (const ConflictAction& action : side.actions) {
            if (action.table == "project" && action.target) projects.insert(*action.target);
        }
    }

    // Settled with what a pick of the side settles again as it is written, so that the plan
    // leaves what the pick will.
    std::vector<LoggedAction> actions;
    // The history is asked for with a change made from a pick that has seen nothing, because all
    // that matters here is which question the pick touches. Nothing in return means the smaller
    // history of companyHistory is used.
    if (std::optional<std::vector<LoggedAction>> history = ActionSync::settlingHistory(
            db, {ActionSync::Change::of(pickAfter({}, conflict, chosen))})) {
        actions = std::move(*history);
    } else {
        actions = companyHistory(db, conflict, projects, sortOrder);
    }
    // The log's own clocks, as the pick's settling takes them.
    ClockCache own;
    // Taken before the planned pick is added: that pick is not in the log and brings its own clock
    // in its seen field.
    const std::shared_ptr<const Settle::Clocks> clocks =
        ActionSync::cachedClocks(db, actions, cache ? *cache : own);
    // The pick is made in full before it is appended, so its clock covers the whole list but not
    // itself.
    actions.push_back(pickAfter(actions, conflict, chosen));

    const Settle::Schema schema = Settle::Schema::read(db);
    // The run takes over the actions, so from here on they are reached through run and no longer
    // through the vector.
    Settle::Run run = Settle::items(std::move(actions), schema, clocks);
    Settle::runPasses(run);

    // The rows as a replay of the settled actions writes them, in a scratch database: an
    // insert after its record's first fills only what it carries, an update waits for its
    // record's insert, a row whose parent is gone stays out.
    Database scratch = ActionReplay::settlingScratchLike(db);
    // The settled fields are what is replayed, not those first logged, so restated figures land in
    // the rows.
    writeTransaction(scratch, [&] {
        ActionReplay::applyReplaying(scratch, run.actions, run.outcome().fields, schema);
    });
    ConflictMoneyUnder under;
    // Stays unset when the company has no row after the settling; the amounts then carry an empty
    // currency.
    if (std::optional<Row> row = scratch.queryRow("SELECT currencyCode FROM company WHERE id = ?",
                                                  {columnValue(conflict.record)})) {
        under.companyCurrency = row->optionalText("currencyCode");
    }
    // In the company's currency, as every list shows a project's money.
    const std::string currency = under.companyCurrency.value_or("");
    const Settle::Run::MoneyCurrencies* kept = run.moneyCurrencies.get();
    const Settle::Rec company{conflict.table, conflict.record};

    for (const Row& row :
         scratch.query("SELECT id, billingType, rateMinor, amountMinor FROM project "
                       "WHERE companyId = ?",
                       {columnValue(conflict.record)})) {
        const std::optional<Uuid> id = uuidInValue(row.value("id"));
        // The settling may place under the company a project that is neither there now nor named
        // by a side. It is left out, as the question is not about it.
        if (!id || !projects.contains(*id)) continue;
        const Settle::Rec record{"project", *id};
        const std::string billingType = row.optionalText("billingType").value_or("");
        // Both figures are read whatever the billing type, so that movesOf can see one fall out of
        // use; figuresOf decides later which of them are told.
        for (const std::string field : {"rateMinor", "amountMinor"}) {
            const std::int64_t minor = row.optionalInteger(field).value_or(0);
            // The action the figure came from: the last live one of the project that holds
            // it, for where it was typed.
            std::optional<std::size_t> from;
            const std::vector<std::size_t>& list = run.itemsOf(record);
            for (auto at = list.rbegin(); at != list.rend(); ++at) {
                const Settle::Item& item = run.items[*at];
                // An action the settling has put out did not give the row its figure, and a delete
                // holds none.
                if (run.isOut(*at) || item.isDelete) continue;
                const bool insert = item.action->op == "insert";
                if (!(insert || run.carries(*at, field))) continue;
                const auto literal = item.fields.find(field);
                // The value must match as well. With 5000 in the row, an insert of 5000 and a
                // later update to 6000 that is out, the search passes over the update and stops at
                // the insert. If nothing matches, no origin is named.
                if (literal != item.fields.end() && integerIn(literal->second) == minor) {
                    from = *at;
                    break;
                }
            }
            // The currency the figure was typed in, tried from three sources in turn: a
            // restatement of the action, then the company's change beside a rescale, then the
            // currency the run noted for the writing. If none knows, it stays unset.
            std::optional<std::string> typedIn;
            if (from && run.restated) {
                if (const auto at = run.restated->find(*from); at != run.restated->end()) {
                    for (const Settle::Restatement& one : at->second) {
                        if (one.field != field) continue;
                        typedIn = one.fromCurrency;
                        const std::optional<std::int64_t> before = integerIn(one.from);
                        const std::optional<std::int64_t> after = integerIn(one.to);
                        // A restatement whose figures are not whole numbers cannot be shown as a
                        // move from one amount to another, but the currency it started from is
                        // still used.
                        if (!before || !after) continue;
                        under.restates.push_back({record.id, billingType, field, *before,
                                                  one.fromCurrency, *after, one.toCurrency,
                                                  one.held});
                    }
                }
            }
            if (from && !typedIn && run.items[*from].action->kind == "project.rescale") {
                // A rescale's figure was typed in the currency the company's change in its
                // write moved the projects' money from.
                for (std::size_t peer : run.groups[run.groupOf[*from]]) {
                    // Looks in the rescale's own group for the company's action that sets the
                    // currency, and asks what that action last saw there before. The value comes
                    // as a quoted literal, so it is unquoted. The first such action decides.
                    if (run.items[peer].rec != company) continue;
                    if (run.items[peer].fields.count("currencyCode") == 0) continue;
                    if (const std::optional<std::string> before =
                            run.lastSeenValue(company, "currencyCode", peer)) {
                        typedIn = Settle::unquoted(*before);
                    }
                    break;
                }
            } else if (from && !typedIn && kept) {
                if (const auto written = kept->writtenIn.find(*from);
                    written != kept->writtenIn.end()) {
                    typedIn = written->second;
                }
            }
            // The currency typed in is told only when it differs from the one shown, so a set
            // value means that the figure has changed currency.
            if (typedIn == currency) typedIn.reset();
            under.amounts.push_back({record.id, billingType, field, minor, currency, typedIn});
        }
    }
    // In the order the company lists its projects, those it no longer holds after them.
    const auto place = [&](const Uuid& project) {
        // Pairs sort by their first part, then their second. A listed project with sort order 3
        // gives (0, 3) and comes before any that has left, which gives (1, 0).
        const auto at = sortOrder.find(project);
        return at == sortOrder.end() ? std::make_pair(1, std::int64_t{0})
                                     : std::make_pair(0, at->second);
    };
    // The sort is stable, so a project's rate stays ahead of its amount, and projects with the
    // same place keep the order they were read in.
    std::stable_sort(under.amounts.begin(), under.amounts.end(),
                     [&](const ConflictAmount& a, const ConflictAmount& b) {
                         return place(a.project) < place(b.project);
                     });
    std::stable_sort(under.restates.begin(), under.restates.end(),
                     [&](const ConflictRestatement& a, const ConflictRestatement& b) {
                         return place(a.project) < place(b.project);
                     });
    return under;
}

// Works out, for each side, the amounts of the projects in dispute if that side were picked, keyed
// by the side's letter. First it gathers which projects and figures the sides edit, then it
// settles the question once per side through moneyUnder. With under given, the full result of each
// settling is handed over as well.
std::map<std::string, std::vector<ConflictAmount>> ConflictService::sideAmounts(
    Database& db, const Conflict& conflict, std::map<std::string, ConflictMoneyUnder>* under,
    ClockCache* cache) {
    std::map<std::string, std::vector<ConflictAmount>> out;
    if (!onCurrency(conflict)) return out;
    // The projects the sides edit, in the order the sides first name them, and which of
    // their figures: all of them where a side made the project or changed how it bills.
    struct Named {
        Uuid project;
        std::set<std::string> fields;
        bool all = false;
    };
    std::vector<Named> named;
    for (const ConflictSide& side : conflict.sides) {
        for (const ConflictAction& action : side.actions) {
            if (action.table != "project" || !action.target) continue;
            // A rescale only follows the currency, and a delete sets no figure, so neither names
            // an amount that a side chose.
            if (action.kind == "project.rescale" || action.op == "delete") continue;
            auto at = std::find_if(named.begin(), named.end(),
                                   [&](const Named& one) { return one.project == *action.target; });
            if (at == named.end()) at = named.insert(named.end(), Named{*action.target, {}, false});
            // An action without values does not tell what it touched, so it is treated like an
            // insert and all the project's figures are named.
            if (action.op == "insert" || action.values.empty() ||
                action.values.contains("billingType")) {
                at->all = true;
            }
            for (const char* field : {"rateMinor", "amountMinor"}) {
                if (action.values.contains(field)) at->fields.insert(field);
            }
        }
    }
    // No side edits a project's money, so the settlings are spared and under is left untouched;
    // planQuestion has a fallback for that.
    if (named.empty()) return out;
    for (const ConflictSide& side : conflict.sides) {
        std::optional<ConflictMoneyUnder> leaves = moneyUnder(db, conflict, side.head, cache);
        if (!leaves) continue;
        std::vector<ConflictAmount>& amounts = out[side.letter];
        for (const Named& one : named) {
            // The first amount serves to show whether the project is under the company after this
            // pick, and to give the billing type it would have then, which may differ from side to
            // side.
            const auto first = std::find_if(
                leaves->amounts.begin(), leaves->amounts.end(),
                [&](const ConflictAmount& amount) { return amount.project == one.project; });
            if (first == leaves->amounts.end()) continue;
            std::vector<std::string> figures;
            // Only figures the resulting billing type uses are told. If the sides edited just the
            // rate of a capped hourly project, the rate is told and the cap is not; with all set,
            // both are.
            for (const std::string& figure : figuresOf(first->billingType)) {
                if (one.all || one.fields.contains(figure)) figures.push_back(figure);
            }
            // The project was edited but has no figure to show, as when it becomes non-billable.
            // An empty field keeps the project and its billing type in the list, and movesOf
            // passes over it.
            if (figures.empty()) {
                amounts.push_back({one.project, first->billingType, "", 0, first->currency});
                continue;
            }
            for (const std::string& figure : figures) {
                if (const ConflictAmount* amount = amountOf(leaves->amounts, one.project, figure)) {
                    amounts.push_back(*amount);
                }
            }
        }
        // Moved last, because the amounts copied above are read from it.
        if (under) under->emplace(side.letter, std::move(*leaves));
    }
    return out;
}

// Turns what was typed into plans: normally one, for the question the text names. The exception is
// both with the id of a to-do, which gives a plan for each open overlap on it. The side is trimmed
// and lowered here, which planQuestion counts on.
std::vector<ConflictPlan> ConflictService::plans(Database& db, std::string_view typed,
                                                 std::string_view side) {
    const MachineNameMap names = MachineService::names(db, std::nullopt);
    const std::string word = casemapping::lower(casemapping::trimWhitespaceAndNewlines(side));
    try {
        return {planQuestion(db, find(db, typed, names), word)};
    } catch (const ConflictError& error) {
        // Only a question that was not found, asked with both, may be a to-do; any other error
        // goes on to the caller unchanged.
        if (error.kind() != ConflictError::Case::notFound || word != "both") throw;
        // "both" with a to-do's id: every open overlap on that to-do keeps both entries.
        const std::string prefix = compactId(casemapping::trimWhitespaceAndNewlines(typed));
        // Grouped by the to-do's id, so that a short prefix matching two to-dos shows as two
        // groups, however many overlaps each of them has.
        std::map<std::string, std::pair<Uuid, std::vector<Conflict>>> todos;
        for (Conflict& question : readQuestions(db, names)) {
            if (question.kind != "overlap" || !question.isOpen()) continue;
            std::optional<Row> row = db.queryRow("SELECT planItemId FROM time_entry WHERE id = ?",
                                                 {columnValue(question.record)});
            if (!row) continue;
            std::optional<Uuid> todo = uuidInValue(row->value("planItemId"));
            if (!todo) continue;
            const std::string text = todo->text();
            if (!compactId(text).starts_with(prefix)) continue;
            auto& entry = todos.try_emplace(text, *todo, std::vector<Conflict>{}).first->second;
            entry.second.push_back(std::move(question));
        }
        // No to-do matched either, so the first error is thrown again and the user hears that the
        // question was not found.
        if (todos.empty()) throw;
        // More than one to-do fits the prefix. None is guessed at; the error lists the ids with
        // their titles so that a longer prefix can be typed.
        if (todos.size() > 1) {
            std::vector<std::string> lines;
            for (const auto& [text, todo] : todos) {
                lines.push_back(text + "  to-do  " + title(db, "plan_item", todo.first));
            }
            throw ConflictError::ambiguous(std::string(typed), std::move(lines));
        }
        std::vector<ConflictPlan> out;
        for (const Conflict& question : todos.begin()->second.second) {
            out.push_back(planQuestion(db, question, "both"));
        }
        return out;
    }
}

std::vector<ConflictPlan> ConflictService::plan(std::string_view typed,
                                                std::string_view side) const {
    return db_->read([&] { return plans(db_->writer(), typed, side); });
}

// Inserts the decision row, then carries out the plan's own effects. It opens no scope for the
// decision itself: pickInWrite runs it inside one, so that the row is logged as a decision.
void ConflictService::recordPick(Database& db, const Uuid& decision, const ConflictPlan& plan,
                                 Instant now) {
    const Conflict& question = plan.conflict;
    db.execute(
        "INSERT INTO decision(id, tbl, record, unit, chosen, createdAt) VALUES (?, ?, ?, ?, ?, ?)",
        {columnValue(decision), question.table, columnValue(question.record), question.unit,
         plan.chosen, columnValue(now)});
    applyPlan(db, plan, now);
}

// Carries out what must be written as changes of its own: unarchiving, stopping a timer and
// deleting the entries an overlap gives up. Deletes of other kinds of question are not made here,
// because settling the decision brings them about.
void ConflictService::applyPlan(Database& db, const ConflictPlan& plan, Instant now) {
    if (plan.unarchives) {
        // The unit does not tell whether the id is a project's or a company's, so the project is
        // tried first.
        if (!unarchive<Project>(db, *plan.unarchives, ActionKind::projectUnarchive, now)) {
            unarchive<Company>(db, *plan.unarchives, ActionKind::companyUnarchive, now);
        }
    }
    if (plan.stops) {
        std::optional<TimeEntry> entry = fetchRecord<TimeEntry>(db, columnValue(*plan.stops));
        // The entry is read again and checked, as a row that is gone or already stopped must not
        // get a new end.
        if (entry && entry->isRunning()) {
            ActionScope::scope(
                db, ActionKind::entryStop,
                [&] {
                    // The end may not fall before the start. A timer started at 10:00 by a clock
                    // that ran ahead, stopped at 9:58, ends at 10:00 with no length.
                    entry->endedAt = std::max(entry->startedAt, now);
                    // The stretches are fitted after the end is set, since that end is what bounds
                    // them.
                    AgentStretch::fitStretches(*entry);
                    entry->updatedAt = now;
                    updateRecord(db, *entry);
                },
                pickSettings(now));
            deleteHeartbeat(db, entry->id);
        }
    }
    if (plan.conflict.kind == "overlap") {
        // In an overlap each entry is deleted in a scope of its own, and its heartbeat is removed
        // before it.
        for (const Uuid& entry : plan.deletes) {
            deleteHeartbeat(db, entry);
            ActionScope::scope(
                db, ActionKind::entryDelete,
                [&] { deleteRecord<TimeEntry>(db, columnValue(entry)); }, pickSettings(now));
        }
    }
}

// Settles the group first and then looks up the decision's action in the log, whose id is returned
// if there is one.
std::optional<std::string> ConflictService::settleDecision(Database& db, const Uuid& decisionId) {
    settleDecisionGroup(db, decisionId);
    return decisionAction(db, decisionId);
}

// Plans again inside the write, checks that against what was confirmed, writes and settles each
// open question, and cleans up once at the end. The clean-up is narrow when it is known which
// records were rewritten, and covers everything otherwise.
std::vector<PickedConflict> ConflictService::pickInWrite(
    Database& db, std::string_view typed, std::string_view side, Instant now,
    const std::optional<std::vector<ConflictPlan>>& confirmed) {
    const std::vector<ConflictPlan> made = plans(db, typed, side);
    // What the user confirmed may have been overtaken by a sync or another edit. The check comes
    // before the first write, so a refused pick has changed nothing. Without confirmed plans the
    // pick goes ahead unchecked.
    if (confirmed && !samePlans(*confirmed, made)) {
        throw ConflictError::changed(made.empty() ? Uuid{} : made.front().conflict.id);
    }
    std::vector<PickedConflict> picked;
    bool wrote = false;
    // Where the questions worked out from the rows can have changed; none: anywhere.
    std::optional<std::set<ActionSync::Record>> rewritten = std::set<ActionSync::Record>{};
    std::vector<std::string> groups;
    std::optional<std::string> machine;
    for (const ConflictPlan& plan : made) {
        const Conflict& question = plan.conflict;
        // Already answered: it is reported with the action that closed it and a false flag, and
        // nothing is written.
        if (plan.closed) {
            picked.push_back({question.id, plan.picked, question.closedBy, false});
            continue;
        }
        const Uuid decision = Uuid::random();
        ActionScope::scope(
            db, ActionKind::decisionCreate, [&] { recordPick(db, decision, plan, now); },
            pickSettings(now));
        // Runs after the scope has ended, when the decision is in the log, and before its action
        // is looked up for the result.
        SettledPick settled = settlePickGroup(db, decision);
        picked.push_back({question.id, plan.picked, decisionAction(db, decision), true});
        wrote = true;
        // The narrow clean-up needs the rewritten records and the group of every pick, all on one
        // machine. A single pick that lacks any of these clears the set, and it stays cleared for
        // the picks that follow.
        if (rewritten && settled.rewritten && settled.group && settled.machine &&
            (!machine || *machine == *settled.machine)) {
            rewritten->insert(settled.rewritten->begin(), settled.rewritten->end());
            groups.push_back(*settled.group);
            machine = settled.machine;
        } else {
            rewritten.reset();
        }
    }
    // When all the questions were closed already there is nothing to refresh.
    if (wrote) {
        LinkCopies::refreshLinkCopies(db);
        // Settling can keep a deleted entry, and an answer can pick a side recorded before a
        // forget: neither lets a forgotten Mac's timer run.
        if (MachineService::endForgottenTimers(db, MachineIdentity::machineOf(db), now) > 0) {
            // Timers that were ended here changed rows that the set does not list, so the narrow
            // clean-up would miss them.
            rewritten.reset();
        }
        if (rewritten) {
            // The machine is set here: the set survives only if each pick written went through the
            // branch that also records its machine and group.
            ActionLog::reworkPickQuestions(db, *machine, groups, *rewritten);
        } else {
            ActionLog::clearSettledConfusions(db);
        }
    }
    return picked;
}

// Planning, checking and writing share one write, so the plans that are checked are the ones
// carried out.
std::vector<PickedConflict> ConflictService::pick(
    std::string_view typed, std::string_view side, Instant now,
    const std::optional<std::vector<ConflictPlan>>& confirmed) const {
    return db_->write([&] { return pickInWrite(db_->writer(), typed, side, now, confirmed); });
}

}  // namespace quib
