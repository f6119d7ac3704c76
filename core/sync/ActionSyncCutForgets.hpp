#pragma once
// Crossing forgets. Two Macs can forget each other before either hears of the other's
// forget; each forget then names the other's numbers up to what its writer had seen, so
// each lies in the tail the other one cuts. Were such a forget lost with its tail, which of
// the two counted on a Mac would follow the order the news came in, and a forgotten Mac
// whose news of its own forget lay in a tail it cut would never learn to rejoin. So both
// stand: a Mac that refuses or cuts a forget whose crossing one it meets writes it again as
// its own. The forgotten Macs' later work comes back when they rejoin, as it always does.
// Any other forget in a cut tail goes with its tail.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {
class Database;
struct LoggedAction;
}  // namespace quib

namespace quib::ActionSync {

struct Wire;

// A forget action: `writer`'s action `at` forgot `machine` at `seq`.
struct CutForget {
    std::string writer;  // canonical machine key
    std::int64_t at = 0;
    Uuid machine;
    std::int64_t seq = 0;
    friend bool operator==(const CutForget&, const CutForget&) = default;
};

// What a "machine.forget" action of the device table said, or none for any other action
// and for a forget whose seq cannot be read.
std::optional<CutForget> forgetIn(std::string_view writer, std::int64_t at,
                                  std::string_view kind, std::string_view table,
                                  std::string_view op, const Uuid& target,
                                  std::string_view fields);
std::optional<CutForget> forgetIn(const LoggedAction& action);
std::optional<CutForget> forgetIn(const Wire& wire);

// The seq a device action's fields forget their machine at, or none when they set no
// readable "forgottenSeq".
std::optional<std::int64_t> forgottenSeqIn(std::string_view fields);

// Inside the caller's write transaction and outside any action scope: writes, as this Mac's
// own, one background "machine.forget" change group at `now` that forgets each machine at
// its seq (a machine without a device row gets one; a forget time already set stays).
void writeForgets(Database& db, const std::map<Uuid, std::int64_t>& seqs, Instant now);

// Whether the forget `b` crosses `a`: each forgot the other's writer, and each lies above
// the seq the other forgot its writer at. A forget of its own writer crosses itself.
bool crosses(const CutForget& a, const CutForget& b);

// Inside the caller's write transaction and outside any action scope. `met` holds the
// forgets this receive met in tails that no longer count. Every one of them that a forget
// in the log or in `met` crosses, and that this database does not hold yet at that seq or a
// lower one, is written again as this Mac's own: one background "machine.forget" change
// group at `now` for all of them (a machine without a device row gets one). Answers how
// many machines it forgot.
int restateCrossingForgets(Database& db, const std::vector<CutForget>& met, Instant now);

}  // namespace quib::ActionSync
