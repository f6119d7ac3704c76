#pragma once
// The self-contained HTML report page: the built-in template with the title written in
// and the data block embedded as JSON that is safe inside a script element.
#include <stdexcept>
#include <string>
#include <string_view>

#include "export/ReportHTMLData.hpp"

namespace quib {

struct ReportHTML {
    static constexpr int version = 1;
    static constexpr std::string_view titlePlaceholder = "__QUIB_TITLE__";
    static constexpr std::string_view dataPlaceholder = "__QUIB_DATA_JSON__";

    class RenderError : public std::runtime_error {
    public:
        enum class Case { missingPlaceholder };
        explicit RenderError(Case c)
            : std::runtime_error("The report page template has no place for its data."),
              case_(c) {}
        Case kind() const { return case_; }
        friend bool operator==(const RenderError&, const RenderError&) { return true; }

    private:
        Case case_;
    };

    // The block as one line of JSON: keys sorted, "/" plain, and "&", "<", ">", U+2028 and
    // U+2029 written as \u escapes so the text cannot end its script element.
    static std::string jsonText(const ReportHTMLData& data);

    // The title with "&", "<" and ">" escaped for HTML (ampersands first).
    static std::string escapedTitle(std::string_view title);

    // Fills a template: every title placeholder gets the escaped title, then the first data
    // placeholder gets the JSON text. Throws RenderError when the template has no data
    // placeholder.
    static std::string fill(std::string_view pageTemplate, std::string_view title,
                            std::string_view json);
};

}  // namespace quib
