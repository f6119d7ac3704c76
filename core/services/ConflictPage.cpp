/*
 * Hashes the worded pages from the inside out: sides and timeline lines go into their question,
 * and questions and the keep-all offer into their page. Each level feeds the finished hash of its
 * parts to a hasher of its own, so a change in one side's text carries up to the page's hash. The
 * fields are those the defaulted equalities compare, and lists are added in order, so the same
 * questions in another order count as a different page.
 */
#include "services/ConflictPage.hpp"

#include "model/RecordHash.hpp"

std::size_t std::hash<quib::ConflictSidePage>::operator()(
    const quib::ConflictSidePage& side) const noexcept {
    quib::RecordHasher hasher;
    hasher.add(side.pick).add(side.caption).add(side.machine).add(side.headline);
    hasher.add(side.detail).add(side.note).add(side.button);
    for (const std::string& ask : side.asks) hasher.add(ask);
    hasher.add(side.amounts);
    return hasher.value();
}

std::size_t std::hash<quib::ConflictTimelineLine>::operator()(
    const quib::ConflictTimelineLine& line) const noexcept {
    quib::RecordHasher hasher;
    hasher.add(line.at).add(line.machine).add(line.text).add(line.line);
    return hasher.value();
}

std::size_t std::hash<quib::ConflictKeepAll>::operator()(
    const quib::ConflictKeepAll& keep) const noexcept {
    quib::RecordHasher hasher;
    hasher.add(keep.button).add(keep.reference);
    return hasher.value();
}

std::size_t std::hash<quib::ConflictQuestionPage>::operator()(
    const quib::ConflictQuestionPage& page) const noexcept {
    quib::RecordHasher hasher;
    hasher.add(page.id).add(page.tag).add(page.prompt).add(page.summary).add(page.showing);
    // A side enters as one number, its own hash, so a field added to ConflictSidePage needs adding
    // only in that type's hash.
    for (const quib::ConflictSidePage& side : page.sides) {
        hasher.add(std::hash<quib::ConflictSidePage>{}(side));
    }
    hasher.add(page.now);
    for (const quib::ConflictTimelineLine& line : page.timeline) {
        hasher.add(std::hash<quib::ConflictTimelineLine>{}(line));
    }
    hasher.add(page.closing).add(page.command).add(page.keepsBoth).add(page.decided);
    return hasher.value();
}

std::size_t std::hash<quib::ConflictPage>::operator()(
    const quib::ConflictPage& page) const noexcept {
    quib::RecordHasher hasher;
    hasher.add(page.key).add(page.title).add(page.colorHex).add(page.subtitle);
    for (const quib::ConflictQuestionPage& question : page.questions) {
        hasher.add(std::hash<quib::ConflictQuestionPage>{}(question));
    }
    // The presence flag goes in first: a page without the offer adds just false, one with it adds
    // true and then the offer's hash.
    hasher.add(page.keepAllBoth.has_value());
    if (page.keepAllBoth) hasher.add(std::hash<quib::ConflictKeepAll>{}(*page.keepAllBoth));
    return hasher.value();
}

std::size_t std::hash<quib::ConflictCard>::operator()(
    const quib::ConflictCard& card) const noexcept {
    quib::RecordHasher hasher;
    hasher.add(card.key)
        .add(card.title)
        .add(card.colorHex)
        .add(card.tag)
        .add(card.summary)
        .add(card.showing);
    return hasher.value();
}
