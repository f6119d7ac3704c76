/*
 * Turns machine-forget actions, from the log or from wires, into one CutForget form and finds
 * pairs in which two machines forgot each other. For a forget that crosses another, the lowest
 * number its machine was forgotten at is written back to that machine's device row, inside a
 * logged scope. Forgets just met are compared among themselves first, and with the log only when
 * that finds no partner.
 */
#include "sync/ActionSyncCutForgets.hpp"

#include <algorithm>
#include <map>

#include "actionlog/ActionKind.hpp"
#include "actionlog/ActionScope.hpp"
#include "actionlog/ActionSyncWire.hpp"
#include "actionlog/DeviceRows.hpp"
#include "actionlog/LoggedAction.hpp"
#include "actionlog/SettleRecords.hpp"
#include "database/Database.hpp"
#include "database/MachineChain.hpp"
#include "database/Statement.hpp"
#include "support/NumberText.hpp"

namespace quib::ActionSync {

namespace {

// The forgets in the log that `writer` wrote of `machine`.
std::vector<CutForget> loggedForgets(Database& db, const std::string& writer,
                                     const std::string& machine) {
    std::vector<CutForget> found;
    // Forgets target a device by UUID, so a machine key that does not parse as one has none.
    const std::optional<Uuid> target = Uuid::parse(machine);
    if (!target) return found;
    // Only the stored key is upper-cased, so writer must already be in upper case to match.
    Statement read = db.prepare(
        "SELECT * FROM action WHERE UPPER(machine) = ? AND tbl = 'device' AND kind = ? AND "
        "target = ?");
    read.bind(1, writer).bind(2, std::string(kindText(ActionKind::machineForget)));
    read.bind(3, *target);
    while (read.step()) {
        if (std::optional<CutForget> forget = forgetIn(LoggedAction::fromRow(read.row()))) {
            found.push_back(*forget);
        }
    }
    return found;
}

}  // namespace

std::optional<CutForget> forgetIn(std::string_view writer, std::int64_t at,
                                  std::string_view kind, std::string_view table,
                                  std::string_view op, const Uuid& target,
                                  std::string_view fields) {
    if (kind != kindText(ActionKind::machineForget) || table != "device" || op == "delete") {
        return std::nullopt;
    }
    // Fields that do not parse, or hold no whole forgottenSeq, give no forget rather than one at
    // zero.
    const std::optional<std::int64_t> seq = forgottenSeqIn(fields);
    if (!seq) return std::nullopt;
    return CutForget{canonicalMachineKey(writer), at, target, *seq};
}

std::optional<std::int64_t> forgottenSeqIn(std::string_view fields) {
    const std::optional<Settle::Fields> texts = Settle::fieldTexts(fields);
    if (!texts) return std::nullopt;
    const auto seq = texts->find("forgottenSeq");
    if (seq == texts->end()) return std::nullopt;
    return parseWholeNumber(seq->second);
}

void writeForgets(Database& db, const std::map<Uuid, std::int64_t>& seqs, Instant now) {
    if (seqs.empty()) return;
    ScopeSettings settings;
    settings.background = true;
    settings.clock = [now] { return now; };
    ActionScope::scope(
        db, ActionKind::machineForget,
        [&] {
            for (const auto& [machine, seq] : seqs) {
                Device row = deviceRowMakingIfMissing(db, machine, now);
                // The first forgetting time stays, while the number below is overwritten even by a
                // higher one; callers must drop such entries beforehand.
                if (!row.forgottenAt) row.forgottenAt = now;
                row.forgottenSeq = seq;
                row.updatedAt = now;
                saveDevice(db, row);
            }
        },
        settings);
}

std::optional<CutForget> forgetIn(const LoggedAction& action) {
    return forgetIn(action.machine, action.seq, action.kind, action.table, action.op,
                    action.target, action.fields);
}

std::optional<CutForget> forgetIn(const Wire& wire) {
    return forgetIn(wire.machine, wire.seq, wire.kind, wire.table, wire.op, wire.target,
                    wire.fields);
}

bool crosses(const CutForget& a, const CutForget& b) {
    // Each forget must lie past the number the other cut its writer at. If A's action 12 forgets B
    // at 30 and B's action 31 forgets A at 11, they cross, as 31 > 30 and 12 > 11; were B's action
    // number 30, they would not.
    return b.writer == a.machine.text() && b.machine.text() == a.writer && b.at > a.seq &&
           a.at > b.seq;
}

int restateCrossingForgets(Database& db, const std::vector<CutForget>& met, Instant now) {
    // The lowest seq each machine is forgotten at by a crossing forget: the smaller forget
    // stands anyway.
    std::map<Uuid, std::int64_t> lowest;
    for (const CutForget& forget : met) {
        const auto crossing = [&](const CutForget& other) { return crosses(forget, other); };
        if (std::none_of(met.begin(), met.end(), crossing)) {
            // Writer and machine trade places here, since a partner is written by the forgotten
            // machine about this forget's writer.
            const std::vector<CutForget> logged =
                loggedForgets(db, forget.machine.text(), forget.writer);
            if (std::none_of(logged.begin(), logged.end(), crossing)) continue;
        }
        auto [at, added] = lowest.try_emplace(forget.machine, forget.seq);
        if (!added && forget.seq < at->second) at->second = forget.seq;
    }
    // With 25 as the lowest, a row at 40 or without a number is rewritten, but one at 25 or 20 is
    // left out, so a number never rises and repeating the same forgets writes nothing.
    std::erase_if(lowest, [&](const auto& entry) {
        const std::optional<Device> row = fetchDevice(db, entry.first);
        return row && row->forgottenSeq && *row->forgottenSeq <= entry.second;
    });
    writeForgets(db, lowest, now);
    return static_cast<int>(lowest.size());
}

}  // namespace quib::ActionSync
