/*
 * Turns a settled run into what its caller applies: field sets per action, questions and standing
 * decisions, along with the kind texts, question ids and question order these use. Run::outcome
 * reads the marks the passes left (out, dropped, questions, governing) and changes none of them,
 * so it belongs after the passes. It writes a field set just where an action applies something
 * other than all it carries.
 */
#include "actionlog/SettleOutcome.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "actionlog/SettleRun.hpp"

namespace quib::Settle {

namespace {

// In the order of Kind's enumerators, since rawValue indexes by the enumerator's number. A new
// kind needs its text here at the same position and an entry in allKinds, or kindFromRawValue will
// not find it.
constexpr std::array<std::string_view, 7> kindTexts = {
    "time", "move", "money", "deleteVsChange", "parentDeleted", "archived", "overlap"};

}  // namespace

std::string_view rawValue(Kind kind) {
    return kindTexts[static_cast<std::size_t>(kind)];
}

std::optional<Kind> kindFromRawValue(std::string_view raw) {
    for (Kind kind : allKinds) {
        if (rawValue(kind) == raw) return kind;
    }
    return std::nullopt;
}

Uuid questionId(const Uuid& record, std::string_view unit, std::string_view anchorId) {
    std::string recordText = record.text();
    return DerivedID::make({"settle-question", recordText, unit, anchorId});
}

// Falling through to the id makes the order independent of how questions were gathered;
// settleInParts sorts by it again after merging its parts.
bool questionLess(const Question& a, const Question& b) {
    if (a.record != b.record) return a.record < b.record;
    if (a.unit != b.unit) return textLess(a.unit, b.unit);
    if (a.closedBy.has_value() != b.closedBy.has_value()) return a.closedBy.has_value();
    return a.id < b.id;
}

Outcome Run::outcome() const {
    Outcome result;

    // The first live insert of each record keeps "createdAt"; a repeat does not.
    std::unordered_map<Rec, std::size_t> firstInsert;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        if (item.settled && item.action->op == "insert" && !isOut(i)) {
            // emplace keeps the entry already there, so the lowest index wins for each record.
            firstInsert.emplace(item.rec, i);
        }
    }

    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        // Stands before the isOut test, so a snapshot's delete gets no entry even when it is out.
        if (item.isBase && item.action->op == "delete") continue;
        if (isOut(i)) {
            result.fields[item.id] = {};
            continue;
        }
        if (!item.settled) continue;
        auto lost = dropped.find(i);
        const bool insert = item.action->op == "insert";
        // Most actions lose nothing and apply all they carry: no entry, no sets to build.
        if (lost == dropped.end() && !insert) continue;
        // The lookup cannot fail: only a live, settled insert gets this far without a loss, and
        // the loop above entered its record. An insert lacking "id" goes on, to have it added
        // below.
        if (lost == dropped.end() && firstInsert.at(item.rec) == i &&
            item.fields.count("id") != 0) {
            continue;
        }
        std::set<std::string> all;
        for (const auto& entry : item.fields) all.insert(entry.first);
        std::set<std::string> kept = all;
        if (lost != dropped.end()) {
            for (const std::string& field : lost->second) kept.erase(field);
            auto isBookkeeping = [](const std::string& field) {
                return field == "id" || field == "createdAt" || field == "updatedAt";
            };
            bool realLoss = std::any_of(lost->second.begin(), lost->second.end(),
                                        [&](const std::string& f) { return !isBookkeeping(f); });
            bool realKept = std::any_of(kept.begin(), kept.end(),
                                        [&](const std::string& f) { return !isBookkeeping(f); });
            // An action whose every real change lost leaves the update time alone too.
            if (realLoss && !realKept) kept.erase("updatedAt");
        }
        if (insert) {
            if (firstInsert.at(item.rec) != i) kept.erase("createdAt");
            kept.insert("id");
        }
        if (kept != all) result.fields[item.id] = std::move(kept);
    }

    for (std::size_t p = 0; p < questions.size(); ++p) {
        const Question& question = questions[p];
        // apartOf runs parallel to questions, so both must grow together.
        const std::vector<std::size_t>& members = apartOf[p];
        bool keep = true;
        if (!question.closedBy) {
            for (std::size_t d : deletesOfRecord(Rec{question.table, question.record})) {
                if (isOut(d)) continue;
                if (std::find(members.begin(), members.end(), d) != members.end()) continue;
                // An open question is left out once a live delete of its record, not itself a
                // member, had seen all members. With members {3, 5}, a delete that saw both ends
                // the question; one that saw only 3 does not.
                bool sawAll = std::all_of(members.begin(), members.end(),
                                          [&](std::size_t m) { return hasSeen(d, m); });
                if (sawAll) {
                    keep = false;
                    break;
                }
            }
        }
        if (keep) result.questions.push_back(question);
    }
    std::stable_sort(result.questions.begin(), result.questions.end(), questionLess);

    for (const auto& [key, decision] : governing) {
        // A decision can govern and yet be out, for instance when its own action lost; it is then
        // not reported as standing.
        if (!isOut(decision.index)) result.standing.insert(items[decision.index].id);
    }
    return result;
}

}  // namespace quib::Settle
