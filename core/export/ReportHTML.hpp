#pragma once
// The self-contained HTML report page: the built-in template with the title written in
// and the data block embedded as JSON that is safe inside a script element.
#include <cstdint>
#include <stdexcept>
#include <vector>
#include <string>
#include <string_view>

#include "export/ReportHTMLData.hpp"
#include "export/ReportHTMLInput.hpp"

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

    // The page's data block from the report and the export's choices. Never fails.
    static ReportHTMLData data(const ReportHTMLInput& input);
    // The data block's JSON text (see jsonText).
    static std::string json(const ReportHTMLInput& input);
    // The finished page from the built-in template.
    static std::string render(const ReportHTMLInput& input);

    // A whole amount of minor units over parts of the given lengths, in proportion, the
    // parts adding up exactly to the amount.
    static std::vector<std::int64_t> apportion(std::int64_t amount,
                                               const std::vector<double>& weights);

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
