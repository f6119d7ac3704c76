#pragma once
// The readers behind a path's position, fetch and own listing, written once for every
// transport over its listing, its analysis and the transport as a PathSource. Reads are one
// at a time in a fixed order; a failure of the storage ends a reader with that failure and
// nothing returned in part.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "actionlog/PathState.hpp"
#include "sync/Fetched.hpp"
#include "sync/OwnListing.hpp"
#include "sync/PathAnalysis.hpp"
#include "sync/PathListing.hpp"
#include "sync/PathSource.hpp"

namespace quib {

// Per machine, the highest seq held without a gap: the snapshot's cover and the verified
// batches after it; a snapshot key keeps its verified reach.
std::map<std::string, std::int64_t> readPosition(const PathListing& listing,
                                                 const PathAnalysis& analysis, PathSession& session,
                                                 PathSource& source);

// The batches beyond lacking (per machine the highest seq the caller has), and every
// unusable file once, sorted by id. With `take`, each batch's wires go to it as the batch
// is read, and the batch keeps the rest.
Fetched readFetched(const std::map<std::string, std::int64_t>& lacking, const PathListing& listing,
                    const PathAnalysis& analysis, PathSession& session, PathSource& source,
                    const std::function<void(std::vector<ActionSync::Wire>&&)>* take = nullptr);

// This Mac's own files under ownKeys (canonical): a chain batch whose stamp equals the one
// in checked is not read, unless something off the chain overlaps it.
OwnListing readOwn(const std::set<std::string>& ownKeys,
                   const std::map<std::string, PathState::Stamp>& checked,
                   const PathListing& listing, const PathAnalysis& analysis, PathSession& session,
                   PathSource& source);

}  // namespace quib
