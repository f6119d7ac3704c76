#pragma once
#include <string>
#include <vector>

#include "cli/output/CommandOutput.hpp"

namespace quib::cli {

// What the About page shows; the tool and the app show the same texts.
struct About {
    enum class Page { privacy, terms, support };

    struct Acknowledgement {
        std::string name;
        std::string use;
        std::string licence;
        std::string url;
        // The licence text is looked up with aboutNotice only when it is printed.
        friend bool operator==(const Acknowledgement&, const Acknowledgement&) = default;
    };

    static const std::string copyright;
    static const std::string website;
    static const std::string pagesHost;

    static const std::vector<Page>& allPages();
    static std::string rawValue(Page page);
    static std::string title(Page page);
    static std::string address(Page page);

    // levelSummary is the three level words joined as "Company › Project › To-do".
    static std::string summary(const std::string& levelSummary, bool billingEnabled);
    static const std::vector<Acknowledgement>& acknowledgements();
};

// The settings `about` reads; the defaults until settings are read from the store.
struct AboutSettings {
    std::string levelSummary = "Company \u203A Project \u203A To-do";
    bool billingEnabled = true;
};

// The body of `about`: the page as text, the record as JSON.
CommandOutput aboutOutput(bool notices, const AboutSettings& settings = {});

}  // namespace quib::cli
