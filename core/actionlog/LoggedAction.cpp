/*
 * Turns a row of the `action` table into a LoggedAction and hashes one over the same fields its
 * equality compares, so equal actions hash alike. A field added to the struct joins the defaulted
 * equality by itself, but has to be added by hand to the reading and the hash here.
 */
#include "actionlog/LoggedAction.hpp"

#include "database/Row.hpp"

namespace quib {

LoggedAction LoggedAction::fromRow(const Row& row) {
    LoggedAction action;
    action.machine = row.text("machine");
    action.seq = row.integer("seq");
    action.atWall = row.integer("atWall");
    action.atCount = row.integer("atCount");
    action.kind = row.text("kind");
    action.group = row.optionalText("grp");
    action.table = row.text("tbl");
    action.target = row.uuid("target");
    action.op = row.text("op");
    action.fields = row.text("fields");
    action.background = row.boolean("background");
    action.seen = row.optionalText("seen");
    action.version = row.integer("version");
    // An absent column leaves the field empty, just as a NULL in a present one does; afterwards
    // the two can't be told apart.
    if (row.has("groupEnd")) action.groupEnd = row.optionalBoolean("groupEnd");
    if (row.has("origin")) action.origin = row.optionalText("origin");
    if (row.has("saw")) action.saw = row.optionalText("saw");
    return action;
}

}  // namespace quib

namespace {

template <class T>
void mix(std::size_t& seed, const T& value) {
    seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <class T>
void mixOptional(std::size_t& seed, const std::optional<T>& value) {
    // Mixing in the presence first keeps a missing value apart from a default one: an absent
    // `groupEnd` mixes false, while one that holds false mixes true, then false.
    mix(seed, value.has_value());
    if (value) mix(seed, *value);
}

}  // namespace

std::size_t std::hash<quib::LoggedAction>::operator()(const quib::LoggedAction& a) const noexcept {
    std::size_t seed = 0;
    mix(seed, a.machine);
    mix(seed, a.seq);
    mix(seed, a.atWall);
    mix(seed, a.atCount);
    mix(seed, a.kind);
    mixOptional(seed, a.group);
    mix(seed, a.table);
    mix(seed, a.target);
    mix(seed, a.op);
    mix(seed, a.fields);
    mix(seed, a.background);
    mixOptional(seed, a.seen);
    mix(seed, a.version);
    mixOptional(seed, a.groupEnd);
    mixOptional(seed, a.origin);
    mixOptional(seed, a.saw);
    return seed;
}
