// A name, a claim file or a path file found in a shared folder, written by another Mac, a
// file-sync client or anyone with access: every reader answers with a value or with nothing,
// never fails, and what it accepts it would write back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "actionlog/Batch.hpp"
#include "support/Uuid.hpp"
#include "sync/ClaimFile.hpp"
#include "sync/FolderPath.hpp"
#include "sync/PathChain.hpp"
#include "sync/PathNames.hpp"

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

void readName(std::string_view name) {
    if (const std::optional<quib::BatchName> batch = quib::parseBatchName(name)) {
        check(batch->first >= 1 && batch->last >= batch->first);
        check(quib::Batch::name(batch->first, batch->last, batch->writer) == name);
        check(quib::PathChain::claimId(batch->writer, name).has_value());
    }
    if (const std::optional<std::int64_t> seq = quib::parseClaimName(name)) {
        check(*seq >= 1 && quib::claimName(*seq) == name);
    }
    if (const std::optional<quib::CopyName> copy = quib::copyBase(name)) {
        check(!quib::parseBatchName(name) && !quib::parseClaimName(name));
        if (copy->base) {
            check(copy->isClaim ? quib::parseClaimName(*copy->base).has_value()
                                : quib::parseBatchName(*copy->base).has_value());
        }
    }
    if (const std::optional<std::string> target = quib::placeholderTarget(name)) {
        check(name == "." + *target + ".icloud");
    }
    (void)quib::snapshotCut(name);
}

void readClaim(std::string_view bytes) {
    const std::optional<quib::ClaimRead> any = quib::decodeClaim(bytes, 0, true);
    if (!any) return;
    const std::optional<quib::BatchName> batch = quib::parseBatchName(any->batch);
    check(batch.has_value() && any->length >= 0);
    check(quib::decodeClaim(bytes, batch->first, false) == any);
    const quib::ClaimFile written{.format = 1, .batch = any->batch, .length = any->length};
    check(quib::decodeClaim(written.encoded(), batch->first, false) == any);
}

// Only ids in a UUID's canonical text are kept: they reach the status lines.
bool isCanonicalId(std::string_view text) {
    const std::optional<quib::Uuid> id = quib::Uuid::parse(text);
    return id && id->text() == text;
}

void readPathFile(std::string_view bytes) {
    const std::optional<quib::FolderPath::PathFile> file =
        quib::FolderPath::decodePathFile(bytes);
    if (!file) return;
    check(isCanonicalId(file->id));
    for (const std::string& from : file->from) check(isCanonicalId(from));
    check(quib::FolderPath::decodePathFile(quib::FolderPath::encodePathFile(*file)) == file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    readName(text);
    readClaim(text);
    readPathFile(text);
    return 0;
}
