#pragma once
// Numbers, stamps and sizes the new wires of one rejoin plan. Every wire takes the plan's
// wall clock and the next count; each machine's wires are numbered from 1 (or on from the
// last seq issued to it). A wire too large for a batch of its own has the values of its
// `saw` digested, longest first, and as a last resort dropped, until it fits.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "actionlog/ActionSync.hpp"
#include "actionlog/ActionSyncWire.hpp"
#include "support/Uuid.hpp"

namespace quib::Rejoin {

struct Issuer {
    // What the plan asks for; the issuer adds machine order, clock and version.
    struct Action {
        std::string machine;
        std::string kind;
        std::optional<std::string> group;
        std::string table;
        Uuid target;
        std::string op;
        std::string fields;
        bool background = false;
        std::optional<ActionSync::SeenMap> seen = std::nullopt;
        bool groupEnd = false;
        std::optional<std::string> origin = std::nullopt;
        // A JSON object of field name to value text, as encodeFieldsJSON writes it.
        std::optional<std::string> saw = std::nullopt;
    };

    std::vector<ActionSync::Wire> wires;       // in issue order
    std::map<std::string, std::int64_t> seqs;  // per key as passed, the last seq issued
    std::int64_t atWall = 0;
    std::int64_t atCount = 0;
    // Per canonical machine, the byte budget of one wire alone in its batch: the envelope
    // is encoded once per machine, not once per wire.
    std::map<std::string, std::int64_t> budgets{};

    // Appends the action's wire. Throws ChangeTooLarge when it cannot be made to fit, and
    // the encoder's errors; the issuer is then left exactly as it was.
    void issue(Action action);

private:
    bool fits(const ActionSync::Wire& wire, bool estimateOnly = false);
    // The same for a wire whose saw is being shrunk: its encoded size is that of the wire
    // without the saw plus the saw member, so only the saw text is escaped again each time.
    bool fitsWithSaw(const ActionSync::Wire& wire, std::int64_t withoutSaw);
    // Digests, then drops, the saw's values until the wire fits; throws ChangeTooLarge when
    // nothing is left to shrink.
    void shrinkToFit(ActionSync::Wire& wire);
};

}  // namespace quib::Rejoin
