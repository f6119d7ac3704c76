/*
 * Composes the sentence of an overruled pick and hashes the finished note over all its fields.
 */
#include "services/ConflictOverruled.hpp"

#include "model/RecordHash.hpp"

namespace quib {

ConflictOverruled ConflictOverruled::make(std::string decision, std::string title,
                                          std::string machine, Instant at) {
    // Built before the return moves title and machine away. "Logo" and "Studio" give "Your pick on
    // Logo was overruled: Studio decided first."
    std::string text = "Your pick on " + title + " was overruled: " + machine + " decided first.";
    return {std::move(decision), std::move(title), std::move(machine), at, std::move(text)};
}

}  // namespace quib

std::size_t std::hash<quib::ConflictOverruled>::operator()(
    const quib::ConflictOverruled& note) const noexcept {
    quib::RecordHasher hasher;
    hasher.add(note.decision).add(note.title).add(note.machine).add(note.at).add(note.text);
    return hasher.value();
}
