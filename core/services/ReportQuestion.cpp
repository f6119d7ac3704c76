/*
 * Words the notes about open questions, giving no note for a count of zero, and hashes a question
 * by its fields.
 */
#include "services/ReportQuestion.hpp"

#include "model/RecordHash.hpp"

namespace quib {

namespace {

std::optional<std::string> countedNote(long long count, std::string_view ending) {
    if (count == 0) return std::nullopt;
    // The verb follows the count: 1 gives "1 open question touches this report.", 3 gives "3 open
    // questions touch this report."
    std::string phrase =
        count == 1 ? "1 open question touches" : std::to_string(count) + " open questions touch";
    return phrase + std::string(ending);
}

}  // namespace

std::optional<std::string> ReportQuestion::reportNote(long long count) {
    return countedNote(count, " this report. Totals count the answer shown.");
}

std::optional<std::string> ReportQuestion::exportNote(long long count) {
    return countedNote(count, " this export. It counts the answer shown.");
}

}  // namespace quib

std::size_t std::hash<quib::ReportQuestion>::operator()(
    const quib::ReportQuestion& question) const noexcept {
    quib::RecordHasher hasher;
    hasher.add(question.id).add(question.kind).add(question.table).add(question.record);
    for (const quib::Uuid& entry : question.entries) hasher.add(entry);
    // A std::set is walked in sorted order, so equal questions hash alike.
    for (const quib::Uuid& company : question.companies) hasher.add(company);
    return hasher.value();
}
