/*
 * Turns planned actions into numbered wires, one issue call at a time. Each call builds the wire
 * from the machine's last seq and the shared count, tests its size by estimate, and goes on to
 * exact sizes and a smaller saw only when the estimate does not settle it. The wire list and
 * counters move last, so a refused action uses up no number.
 */
#include "sync/RejoinIssuer.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "actionlog/ActionLog.hpp"
#include "actionlog/Batch.hpp"
#include "actionlog/SettleRecords.hpp"
#include "actionlog/StrictGuard.hpp"
#include "support/Json.hpp"
#include "sync/RejoinDigest.hpp"

namespace quib::Rejoin {

namespace {

// Stays at the largest value, since signed overflow would be undefined.
std::int64_t plusOne(std::int64_t value) {
    return value == std::numeric_limits<std::int64_t>::max() ? value : value + 1;
}

// The fields to shrink next: longest value first, equal lengths by name.
std::vector<std::string> shrinkOrder(const std::map<std::string, std::string>& saw,
                                     bool digestsOnly) {
    std::vector<std::pair<std::size_t, std::string>> order;
    for (const auto& [field, value] : saw) {
        if (value == unknownValue) continue;
        // A digest takes 72 bytes, so only a longer value gains: 73 bytes become 72, while 72 wait
        // for the drop pass. A value beginning "#" could not be matched through its digest.
        if (digestsOnly && (value.size() <= digestLength || value.starts_with('#'))) continue;
        order.emplace_back(value.size(), field);
    }
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first > b.first;
        return a.second < b.second;
    });
    std::vector<std::string> fields;
    fields.reserve(order.size());
    for (auto& entry : order) fields.push_back(std::move(entry.second));
    return fields;
}

// The encoded size of the wire with its saw left out.
std::int64_t sizeWithoutSaw(ActionSync::Wire& wire) {
    std::optional<std::string> saw = std::move(wire.saw);
    wire.saw.reset();
    const auto size = static_cast<std::int64_t>(wire.encoded().size());
    wire.saw = std::move(saw);
    return size;
}

}  // namespace

// Batch::fitsAlone with no writer, its budget kept per machine.
bool Issuer::fits(const ActionSync::Wire& wire, bool estimateOnly) {
    auto budget = budgets.find(wire.machine);
    if (budget == budgets.end()) {
        budget = budgets.emplace(wire.machine, Batch::maxWireBytes(wire.machine)).first;
    }
    if (Batch::fitsByEstimate(wire, budget->second)) return true;
    // False here means only that the estimate proved no fit, so the caller has to measure.
    if (estimateOnly) return false;
    return budget->second >= static_cast<std::int64_t>(wire.encoded().size());
}

// Needs a saw to be set. Values shrink one at a time with a new measurement after each, so no more
// is lost than the size demands. Values of 500, 90 and 40 bytes go to 72, 72 and 40 in the first
// pass; the second drops them in that order.
void Issuer::shrinkToFit(ActionSync::Wire& wire) {
    const std::int64_t withoutSaw = sizeWithoutSaw(wire);
    if (fitsWithSaw(wire, withoutSaw)) return;
    // A saw that does not read as fields becomes an empty map, so both passes do nothing and the
    // call ends in ChangeTooLarge.
    std::map<std::string, std::string> saw =
        Settle::fieldTexts(*wire.saw).value_or(std::map<std::string, std::string>{});
    // Digests first, since they keep the value comparable; then drops.
    for (bool digests : {true, false}) {
        for (const std::string& field : shrinkOrder(saw, digests)) {
            std::string& value = saw.at(field);
            value = digests ? digest(value) : std::string(unknownValue);
            wire.saw = encodeFieldsJSON(saw);
            if (fitsWithSaw(wire, withoutSaw)) return;
        }
    }
    throw ChangeTooLarge();
}

bool Issuer::fitsWithSaw(const ActionSync::Wire& wire, std::int64_t withoutSaw) {
    if (fits(wire, /*estimateOnly=*/true)) return true;
    // ,"saw": and the text as the wire's writer escapes it.
    std::string escaped;
    appendJsonString(escaped, *wire.saw, {.slashes = true, .htmlSafe = false});
    // The 7 counts the comma, the quoted name and the colon: 1000 bytes without the saw and 52 of
    // escaped text make 1059.
    const std::int64_t size = withoutSaw + 7 + static_cast<std::int64_t>(escaped.size());
    // The lookup cannot miss, because the fits call above stored this machine's budget.
    return budgets.at(wire.machine) >= size;
}

void Issuer::issue(Action action) {
    auto last = seqs.find(action.machine);
    const std::int64_t seq = plusOne(last == seqs.end() ? 0 : last->second);
    ActionSync::Wire wire(ActionSync::Wire::Values{
        .machine = action.machine,
        .seq = seq,
        .atWall = atWall,
        .atCount = atCount,
        .kind = std::move(action.kind),
        .group = std::move(action.group),
        .table = std::move(action.table),
        .target = action.target,
        .op = std::move(action.op),
        .fields = std::move(action.fields),
        .background = action.background,
        .seen = std::move(action.seen),
        .version = 1,
        .groupEnd = action.groupEnd,
        .origin = std::move(action.origin),
        .saw = std::move(action.saw),
    });

    if (!fits(wire, /*estimateOnly=*/true)) {
        if (!wire.saw) {
            if (!fits(wire)) throw ChangeTooLarge();
        } else {
            shrinkToFit(wire);
        }
    }

    wires.push_back(std::move(wire));
    seqs.insert_or_assign(action.machine, seq);
    atCount = plusOne(atCount);
}

}  // namespace quib::Rejoin
