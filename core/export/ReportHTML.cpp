#include "export/ReportHTML.hpp"

#include "support/JsonStream.hpp"

namespace quib {

std::string ReportHTML::jsonText(const ReportHTMLData& data) {
    std::string out;
    // About 130 bytes per entry part dominate the size of a long report.
    out.reserve(1024 + data.entries.size() * 160 + data.companies.size() * 256);
    JsonStream stream(out, {.slashes = false, .htmlSafe = true});
    data.write(stream);
    return out;
}

std::string ReportHTML::escapedTitle(std::string_view title) {
    std::string out;
    out.reserve(title.size());
    for (char c : title) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string ReportHTML::fill(std::string_view pageTemplate, std::string_view title,
                             std::string_view json) {
    // The data's place is found in the template itself, never in a title written into it:
    // a title that happens to hold the placeholder must not take the data block.
    const auto data = pageTemplate.find(dataPlaceholder);
    if (data == std::string_view::npos) throw RenderError(RenderError::Case::missingPlaceholder);
    const std::string escaped = escapedTitle(title);
    std::size_t titles = 0;
    for (auto at = pageTemplate.find(titlePlaceholder); at != std::string_view::npos;
         at = pageTemplate.find(titlePlaceholder, at + titlePlaceholder.size())) {
        ++titles;
    }
    // One string of the page's final size.
    std::string page;
    page.reserve(pageTemplate.size() + titles * escaped.size() + json.size());
    auto appendWithTitles = [&](std::string_view part) {
        std::size_t from = 0;
        for (auto at = part.find(titlePlaceholder); at != std::string_view::npos;
             at = part.find(titlePlaceholder, from)) {
            page.append(part, from, at - from);
            page += escaped;
            from = at + titlePlaceholder.size();
        }
        page.append(part, from);
    };
    appendWithTitles(pageTemplate.substr(0, data));
    page += json;
    appendWithTitles(pageTemplate.substr(data + dataPlaceholder.size()));
    return page;
}

}  // namespace quib
