/*
 * Builds a drag from a band in three ways and words its amount. Each way looks up its block or row
 * in the band first, gives none when it is not there, lets dragFrom copy the labels and then adds
 * the spans itself. The source and the spans are set separately and have to describe the same
 * time.
 */
#include "app/AgentCopyDrag.hpp"

#include "model/DateSpans.hpp"
#include "model/DurationFormat.hpp"

namespace quib {

namespace {

// Leaves spans, isPart and isRunning at their defaults; the caller sets the ones that apply.
AgentCopyDrag dragFrom(const AgentBand& band, const AgentBandBlock& block, AgentCopySource source) {
    AgentCopyDrag made;
    made.source = std::move(source);
    made.companyId = band.companyId;
    made.agentName = band.name;
    made.agentProjectId = block.projectId;
    made.repositoryName = block.repositoryName;
    made.colorHex = block.colorHex;
    made.title = block.title;
    return made;
}

}  // namespace

double AgentCopyDrag::seconds() const {
    return DateSpans::seconds(spans);
}

std::string AgentCopyDrag::amountText() const {
    std::string text = DurationFormat::shortText(seconds());
    if (spans.size() >= 2) text += " \u00B7 " + std::to_string(spans.size()) + " entries";
    return text;
}

std::optional<AgentCopyDrag> drag(const AgentBand& band, const Uuid& entryId) {
    const AgentBandBlock* block = band.block(entryId);
    if (!block) return std::nullopt;
    AgentCopyDrag made = dragFrom(band, *block, AgentCopySource::entry(entryId));
    if (block->isRunning) {
        // The block's start stands in when the entry's start is unset.
        const Instant begins = block->entryStart.value_or(block->start);
        if (!(begins < block->end)) return std::nullopt;
        made.spans = {InstantRange{begins, block->end}};
        made.isRunning = true;
        return made;
    }
    if (!block->entrySpan) return std::nullopt;
    made.spans = {*block->entrySpan};
    return made;
}

std::optional<AgentCopyDrag> drag(const AgentBand& band, const AgentMark& mark) {
    const AgentBandBlock* block = band.block(mark.entryId);
    if (!block || block->isRunning) return std::nullopt;
    // The mark may reach past the block as the band now has it. A mark of 10:00 to 10:10 on a
    // block ending at 10:06 gives 10:00 to 10:06, and the source gets that clipped range too.
    const std::optional<InstantRange> span =
        DateSpans::intersection(mark.range, InstantRange{block->start, block->end});
    if (!span) return std::nullopt;
    AgentCopyDrag made = dragFrom(band, *block, AgentCopySource::part(mark.entryId, *span));
    made.spans = {*span};
    made.isPart = true;
    return made;
}

std::optional<AgentCopyDrag> drag(const AgentBand& band, const AgentBandRowID& row,
                                  const InstantRange& within) {
    const AgentBandRow* found = band.row(row);
    if (!found) return std::nullopt;
    const AgentBandBlock* first = nullptr;
    std::vector<InstantRange> spans;
    for (const AgentBandBlock& block : found->blocks) {
        // A running block has no finished span to copy, so it is left out here and can be dragged
        // by itself only.
        if (block.isRunning || !block.entrySpan) continue;
        if (!first) first = &block;
        spans.push_back(*block.entrySpan);
    }
    // The first kept block lends the drag its title, colour and repository name; without one there
    // are no spans either.
    if (!first) return std::nullopt;
    AgentCopyDrag made =
        dragFrom(band, *first, AgentCopySource::row(row.projectId, row.planItemId, within));
    made.spans = std::move(spans);
    return made;
}

}  // namespace quib
