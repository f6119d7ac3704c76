#include "reports/AgentBandCard.hpp"

#include "model/FormatterCache.hpp"

namespace quib {

std::string AgentBandCard::clockText(Instant instant, const Calendar& calendar,
                                     std::string_view locale) {
    std::string text =
        FormatterCache::string(instant, FormatterCache::DatePattern::shortTime(), calendar, locale);
    // The narrow one first: a locale may write either before its day-period mark.
    for (const std::string_view wide : {std::string_view("\u202F"), std::string_view("\u00A0")}) {
        for (std::size_t at = text.find(wide); at != std::string::npos; at = text.find(wide, at))
            text.replace(at, wide.size(), " ");
    }
    return text;
}

}  // namespace quib
