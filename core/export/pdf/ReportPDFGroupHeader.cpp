/*
 * Turns one day group of the report into the finished strings of its header line, so drawing it
 * later needs neither calendar nor locale.
 */
#include "export/pdf/ReportPDFGroupHeader.hpp"

#include "model/DurationFormat.hpp"
#include "model/FormatterCache.hpp"

namespace quib {

ReportPDFGroupHeader ReportPDFGroupHeader::of(const ReportDayGroup& group, const Calendar& calendar,
                                              std::string_view locale) {
    return {group.day,
            FormatterCache::string(group.start, FormatterCache::DatePattern::format("EEEE d MMM"),
                                   calendar, locale),
            false, ReportDayGroup::entriesText(group.count()),
            DurationFormat::shortText(group.seconds())};
}

ReportPDFGroupHeader ReportPDFGroupHeader::continuedHeader() const {
    ReportPDFGroupHeader header = *this;
    // Appended to whatever title is there, so call this on a day's first header; a second call
    // would repeat the suffix.
    header.title += " (continued)";
    header.isContinued = true;
    return header;
}

}  // namespace quib
