// The names and small files of a shared folder, written by another Mac, a file-sync client
// or anyone with access: the path file, a claim, and the names of batches, claims, copies
// and placeholders. Each is refused or read; what is read writes back to what was read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "actionlog/Batch.hpp"
#include "support/Uuid.hpp"
#include "sync/ClaimFile.hpp"
#include "sync/FolderPath.hpp"
#include "sync/PathNames.hpp"

namespace {

bool isCanonicalId(std::string_view text) {
    const auto id = quib::Uuid::parse(text);
    return id && id->text() == text;
}

void readPathFile(std::string_view text) {
    const auto file = quib::FolderPath::decodePathFile(text);
    if (!file) return;
    if (!isCanonicalId(file->id)) std::abort();
    for (const std::string& from : file->from) {
        if (!isCanonicalId(from)) std::abort();
    }
    if (quib::FolderPath::decodePathFile(quib::FolderPath::encodePathFile(*file)) != file) {
        std::abort();
    }
}

void readClaim(std::string_view text) {
    const auto claim = quib::decodeClaim(text, 0, true);
    if (!claim) return;
    const auto named = quib::parseBatchName(claim->batch);
    if (!named || claim->length < 0) std::abort();
    // The same bytes read as the claim of the seq its batch starts at, and of no other.
    if (quib::decodeClaim(text, named->first, false) != claim) std::abort();
    if (named->first > 1 && quib::decodeClaim(text, named->first - 1, false)) std::abort();
    const quib::ClaimFile rewritten{.batch = claim->batch, .length = claim->length};
    if (quib::decodeClaim(rewritten.encoded(), named->first, false) != claim) std::abort();
}

void readNames(std::string_view text) {
    if (const auto batch = quib::parseBatchName(text)) {
        if (batch->first < 1 || batch->last < batch->first) std::abort();
        if (quib::Batch::name(batch->first, batch->last, batch->writer) != text) std::abort();
    }
    if (const auto seq = quib::parseClaimName(text)) {
        if (*seq < 1 || quib::claimName(*seq) != text) std::abort();
    }
    if (const auto copy = quib::copyBase(text)) {
        if (quib::parseBatchName(text) || quib::parseClaimName(text)) std::abort();
        if (copy->base) {
            const bool claim = quib::parseClaimName(*copy->base).has_value();
            if (claim != copy->isClaim) std::abort();
            if (!claim && !quib::parseBatchName(*copy->base)) std::abort();
        }
    }
    if (const auto target = quib::placeholderTarget(text)) {
        if ("." + *target + ".icloud" != text) std::abort();
    }
    (void)quib::snapshotCut(text);
    (void)quib::canonicalKey(text);
    (void)quib::FolderPath::readLimit(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    readPathFile(text);
    readClaim(text);
    readNames(text);
    return 0;
}
