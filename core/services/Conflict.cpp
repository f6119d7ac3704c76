/*
 * Finds the newest action time of a question, and hashes questions, sides and actions by content.
 * The hashes nest: a question adds the hash of each side, and a side that of each action. Each
 * takes in every field of its type, so a field added to one of the structs belongs in its hash
 * too.
 */
#include "services/Conflict.hpp"

#include "model/RecordHash.hpp"

namespace quib {

std::optional<Instant> Conflict::latest() const {
    std::optional<Instant> newest;
    for (const ConflictSide& side : sides) {
        for (const ConflictAction& action : side.actions) {
            // Actions without a time are passed over, and newest stays empty until the first one
            // that has a time.
            if (action.at && (!newest || *action.at > *newest)) newest = action.at;
        }
    }
    return newest;
}

void hashConflictValues(RecordHasher& hasher, const ConflictValues& values) {
    hasher.add(values.size());
    // A map is walked in key order, so maps with the same content feed the hasher in the same
    // sequence however they were filled.
    for (const auto& [name, value] : values) {
        // The index of the type goes in before the value, so a text and a blob with the same bytes
        // feed the hasher differently. A NULL adds its index alone.
        hasher.add(name).add(value.index());
        if (auto* i = std::get_if<std::int64_t>(&value)) hasher.add(*i);
        if (auto* d = std::get_if<double>(&value)) hasher.add(*d);
        if (auto* s = std::get_if<std::string>(&value)) hasher.add(*s);
        if (auto* b = std::get_if<Blob>(&value)) {
            hasher.add(std::string_view(reinterpret_cast<const char*>(b->data()), b->size()));
        }
    }
}

}  // namespace quib

std::size_t std::hash<quib::ConflictAction>::operator()(
    const quib::ConflictAction& action) const noexcept {
    quib::RecordHasher hasher;
    hasher.add(action.id).add(action.at).add(action.kind).add(action.op).add(action.machine);
    hasher.add(action.machineName).add(action.table).add(action.target);
    quib::hashConflictValues(hasher, action.values);
    return hasher.value();
}

std::size_t std::hash<quib::ConflictSide>::operator()(
    const quib::ConflictSide& side) const noexcept {
    quib::RecordHasher hasher;
    hasher.add(side.letter).add(side.head).add(side.machine).add(side.machineName);
    for (const quib::ConflictAction& action : side.actions) {
        hasher.add(std::hash<quib::ConflictAction>{}(action));
    }
    quib::hashConflictValues(hasher, side.values);
    hasher.add(side.name).add(side.deletes);
    return hasher.value();
}

std::size_t std::hash<quib::Conflict>::operator()(const quib::Conflict& conflict) const noexcept {
    quib::RecordHasher hasher;
    hasher.add(conflict.id).add(conflict.kind).add(conflict.table).add(conflict.record);
    hasher.add(conflict.unit);
    for (const quib::ConflictSide& side : conflict.sides) {
        hasher.add(std::hash<quib::ConflictSide>{}(side));
    }
    hasher.add(conflict.provisional).add(conflict.closedBy);
    return hasher.value();
}
