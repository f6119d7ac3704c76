#pragma once
// The two Macs of the questions' world with a few more questions a pick needs: time put
// on a project the other Mac archived while that time still runs, and two to-dos whose ids
// share their first eight hex digits, each timed on both Macs at once.
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "QuestionWorld.hpp"
#include "actionlog/MachineService.hpp"
#include "services/ConflictService.hpp"

namespace quib::testing {

struct PickWorld : QuestionWorld {
    TimeEntry stillRunning;  // on `abroad`, which A archived while B's timer ran
    PlanItem twinA, twinB;   // ids "1234ABCD-…1" and "1234ABCD-…2"
    TimeEntry twinA1, twinA2, twinB1, twinB2;

    PickWorld() { addPickQuestions(); }
    // The same over two databases opened elsewhere (data folders' own).
    PickWorld(std::shared_ptr<AppDatabase> first, std::shared_ptr<AppDatabase> second)
        : QuestionWorld(std::move(first), std::move(second)) {
        addPickQuestions();
    }

    void addPickQuestions() {
        twinA = newTodo(abroad, "Twin one", "2025-03-07");
        twinA.id = *Uuid::parse("1234ABCD-0000-4000-8000-000000000001");
        twinB = newTodo(abroad, "Twin two", "2025-03-07");
        twinB.id = *Uuid::parse("1234ABCD-0000-4000-8000-000000000002");
        a.add(ActionKind::todoCreate, twinA, step("2025-03-07 08:01:00.000"));
        a.add(ActionKind::todoCreate, twinB, step("2025-03-07 08:01:01.000"));
        swap(a, b);

        auto entry = [&](const PlanItem& todo, const std::string& start, const std::string& end) {
            return newEntry(abroad, worldTime(start), worldTime(end), todo.id, std::nullopt,
                            std::nullopt);
        };
        twinA1 = a.add(ActionKind::entryAdd,
                       entry(twinA, "2025-03-07 09:00:00.000", "2025-03-07 10:00:00.000"),
                       step("2025-03-07 10:00:00.000"));
        twinA2 = b.add(ActionKind::entryAdd,
                       entry(twinA, "2025-03-07 09:30:00.000", "2025-03-07 10:30:00.000"),
                       step("2025-03-07 10:00:01.000"));
        twinB1 = a.add(ActionKind::entryAdd,
                       entry(twinB, "2025-03-07 11:00:00.000", "2025-03-07 12:00:00.000"),
                       step("2025-03-07 12:00:00.000"));
        twinB2 = b.add(ActionKind::entryAdd,
                       entry(twinB, "2025-03-07 11:30:00.000", "2025-03-07 12:30:00.000"),
                       step("2025-03-07 12:00:01.000"));
        edit(a, ActionKind::projectArchive, "2025-03-07 13:00:00.000",
             "UPDATE project SET isArchived = 1, archivedAt = ? WHERE id = ?",
             {columnValue(worldTime("2025-03-07 13:00:00.000")), columnValue(abroad.id)});
        stillRunning = b.add(ActionKind::entryAdd,
                             newEntry(abroad, worldTime("2025-03-07 12:45:00.000"), std::nullopt,
                                      std::nullopt, std::nullopt, std::nullopt),
                             step("2025-03-07 13:00:01.000"));
        step("2025-03-08 08:00:00.000");
        swap(a, b);
    }

    // The one open question of `kind` on the record; an overlap's record is its pair's.
    static Conflict question(QuestionMac& mac, const std::string& kind, const Uuid& record,
                             const std::optional<Uuid>& partner = std::nullopt) {
        return mac.app->read([&] {
            const MachineNameMap names = MachineService::names(mac.db(), std::nullopt);
            const ConflictService::DecisionKey key =
                partner ? ConflictService::overlapKey(record, *partner)
                        : ConflictService::DecisionKey{record, ""};
            for (Conflict& q : ConflictService::readQuestions(mac.db(), names)) {
                if (q.kind != kind || !q.isOpen() || q.record != key.record) continue;
                if (partner && q.unit != key.unit) continue;
                return q;
            }
            throw std::runtime_error("no open " + kind + " question on " + record.text());
        });
    }

    static std::vector<Conflict> openQuestions(QuestionMac& mac) {
        return mac.app->read([&] {
            std::vector<Conflict> open;
            for (Conflict& q : ConflictService::readQuestions(
                     mac.db(), MachineService::names(mac.db(), std::nullopt))) {
                if (q.isOpen()) open.push_back(std::move(q));
            }
            return open;
        });
    }
};

}  // namespace quib::testing
