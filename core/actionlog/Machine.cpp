/*
 * Works out how a machine is named, ordered and judged away in lists. The shown name is built in
 * one place, and both the sort order and the test for a mere placeholder follow its form, so a
 * change to the placeholder or the forgotten mark reaches all of them.
 */
#include "actionlog/Machine.hpp"

#include <memory>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "actionlog/MachineService.hpp"
#include "model/CaseMapping.hpp"

namespace quib {

namespace {

const std::string forgottenMark = " (forgotten)";

// Lower-cased and composed, so that UTF-8 byte order is the order of Unicode scalars of
// canonically equal texts.
std::string machineSortText(std::string_view text) {
    const std::string lowered = casemapping::lower(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    // When ICU can't compose, the lower-cased text still gives a usable order.
    if (U_FAILURE(status) || normalizer == nullptr) return lowered;
    const icu::UnicodeString composed =
        normalizer->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(
                                  lowered.data(), static_cast<int32_t>(lowered.size()))),
                              status);
    if (U_FAILURE(status)) return lowered;
    std::string out;
    composed.toUTF8String(out);
    return out;
}

}  // namespace

std::string Machine::displayName() const {
    std::string shown = name && !name->empty() ? *name : MachineService::placeholder(key);
    if (forgotten()) shown += forgottenMark;
    return shown;
}

bool Machine::isAway(Instant now) const {
    // A machine with no known activity is not called away. A `lastSeen` later than `now` gives a
    // negative span and so isn't away either, while a span of exactly `awayAfter` is.
    if (here || forgotten() || !lastSeen) return false;
    return now - *lastSeen >= MachineService::awayAfter;
}

bool Machine::sortsBefore(const Machine& a, const Machine& b) {
    if (a.here != b.here) return a.here;
    if (a.forgotten() != b.forgotten()) return !a.forgotten();
    const std::string left = machineSortText(a.displayName());
    const std::string right = machineSortText(b.displayName());
    if (left != right) return left < right;
    // Keys settle equal names, so two machines with different keys never compare as equivalent.
    return a.key < b.key;
}

std::optional<std::string> Machine::shownName(const MachineNameMap& names, std::string_view key) {
    auto it = names.find(std::string(key));
    if (it == names.end()) return std::nullopt;
    const std::string bare = MachineService::placeholder(key);
    // "Unnamed (3F2A91C0) (forgotten)" tells no more than the key and gives none, while "Studio
    // (forgotten)" is returned whole, mark included.
    if (it->second == bare || it->second == bare + forgottenMark) return std::nullopt;
    return it->second;
}

}  // namespace quib
