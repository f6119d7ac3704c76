/*
 * Holds the texts of the about page and turns them into the output of the `about` command. The
 * page addresses and the website are derived from one configured host, so they move together.
 * `aboutOutput` takes the summary, the links and the package list from `About`, builds a JSON
 * record and a text from the same values, and returns both. Licence texts are fetched from
 * `aboutNotice` by package name, and only when notices are asked for.
 */
#include "cli/commands/about/About.hpp"

#include "cli/commands/about/AboutNotices.hpp"
#include "cli/frame/ToolName.hpp"
#include "settings/AppVersion.hpp"
#include "support/BuildSettings.hpp"

namespace quib::cli {

const std::string About::copyright = "Copyright \u00A9 2026 Dravilon. All rights reserved.";
// These strings are built during static initialisation, so code that runs from another file's
// static initialiser cannot count on them being ready.
const std::string About::website = "https://" + std::string(BuildSettings::webHost);
const std::string About::pagesHost = std::string(BuildSettings::webHost);

// The order here is the order of the rows in the text page. A new page has to be added to this
// list as well as to the switches below, or it will not be shown.
const std::vector<About::Page>& About::allPages() {
    static const std::vector<Page> pages = {Page::privacy, Page::terms, Page::support};
    return pages;
}

// The value serves twice, as the key under `links` in the JSON and as the last part of the page's
// address. Renaming one therefore changes both the output scripts read and the link itself.
std::string About::rawValue(Page page) {
    switch (page) {
        case Page::privacy:
            return "privacy";
        case Page::terms:
            return "terms";
        case Page::support:
            return "support";
    }
    // Reached only by a value outside the enumerators, as the switch returns for all three.
    // Leaving out a default case lets a compiler warn when a new page is not handled.
    return "support";
}

std::string About::title(Page page) {
    switch (page) {
        case Page::privacy:
            return "Privacy policy";
        case Page::terms:
            return "Terms";
        case Page::support:
            return "Support";
    }
    return "Support";
}

// Joins scheme, host and raw value, so Page::terms gives the host followed by `/terms`. The
// website has to serve its pages under exactly those names.
std::string About::address(Page page) {
    return "https://" + pagesHost + "/" + rawValue(page);
}

// The billing phrase brings its own leading space and trailing comma. With billing off, the
// sentence reads "start a timer in one click, and export the week", so it stays whole either way.
std::string About::summary(const std::string& levelSummary, bool billingEnabled) {
    return "Quib is a time tracker that lives in the menu bar. Organise your work as " +
           levelSummary + ", start a timer in one click," +
           (billingEnabled ? " see what you've earned today," : "") +
           " and export the week as CSV or PDF. Your data stays on this Mac, or in your own "
           "private iCloud.";
}

// The name of an entry is also the key for `aboutNotice`, matched exactly, including case and the
// braces of `{fmt}`. A package added or renamed here needs the same name there, or its notice
// comes out empty. The order is the order of printing.
const std::vector<About::Acknowledgement>& About::acknowledgements() {
    static const std::vector<Acknowledgement> list = [] {
        std::vector<Acknowledgement> entries = {
            {"SQLite", "Keeps the database", "Public domain", "https://sqlite.org"},
            {"ICU", "Calendars, time zones and text folding", "Unicode-3.0",
             "https://icu.unicode.org"},
            {"OpenSSL", "Hashes for the action log and ids", "Apache-2.0", "https://openssl.org"},
            {"nlohmann/json", "Reads and writes JSON", "MIT", "https://json.nlohmann.me"},
            {"{fmt}", "Formats numbers and texts", "MIT", "https://fmt.dev"},
            {"libplist", "Reads and writes property lists", "LGPL-2.1-or-later",
             "https://libimobiledevice.org"},
            {"libsystemd", "Tells the app that data changed, over D-Bus", "LGPL-2.1-or-later",
             "https://systemd.io"},
        };
        return entries;
    }();
    return list;
}

namespace {

// Lowers the first letter so that a use can follow a colon: "Keeps the database" becomes "keeps
// the database". Only ASCII A to Z is changed; empty text and text that begins with another byte
// come back as they were.
std::string lowerFirst(std::string text) {
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') {
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    }
    return text;
}

// Counts UTF-8 code points by skipping continuation bytes, whose top two bits are 10. "é" is the
// bytes C3 A9: C3 counts, A9 masked with C0 is 80 and does not, so the result is 1 where `size()`
// gives 2. The cast to unsigned keeps the test independent of whether char is signed.
std::size_t characters(const std::string& text) {
    std::size_t n = 0;
    for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

}  // namespace

// The JSON record is filled in on each call, whichever text is chosen. `notices` swaps the whole
// text page for the licences, but in the JSON it only adds a field to each package.
CommandOutput aboutOutput(bool notices, const AboutSettings& settings) {
    const std::string summary = About::summary(settings.levelSummary, settings.billingEnabled);
    const AppVersion version{AppVersion::current, std::to_string(AppVersion::currentBuild)};

    Json links = Json::object();
    links["website"] = About::website;
    for (auto page : About::allPages()) links[About::rawValue(page)] = About::address(page);
    Json acknowledgements = Json::array();
    for (const auto& entry : About::acknowledgements()) {
        Json item = {{"name", entry.name},
                     {"use", entry.use},
                     {"licence", entry.licence},
                     {"url", entry.url}};
        // The field is left out rather than set to empty without `--notices`, which keeps the
        // usual record short.
        if (notices) item["notice"] = aboutNotice(entry.name);
        acknowledgements.push_back(item);
    }
    Json record = {{"name", "Quib"},
                   {"version", AppVersion::current},
                   {"build", AppVersion::currentBuild},
                   {"copyright", About::copyright},
                   {"summary", summary},
                   {"links", links},
                   {"acknowledgements", acknowledgements}};

    std::string text;
    if (notices) {
        for (const auto& entry : About::acknowledgements()) {
            // Placed before each entry but the first, so two blank lines part the licences and
            // none lead or trail the text.
            if (!text.empty()) text += "\n\n\n";
            text += entry.name + " (" + entry.licence + ")\n" + entry.url + "\n\n" +
                    aboutNotice(entry.name);
        }
    } else {
        std::vector<std::pair<std::string, std::string>> rows = {{"Website", About::website}};
        for (auto page : About::allPages())
            rows.emplace_back(About::title(page), About::address(page));
        std::size_t width = 0;
        // The extra 1 is for the colon. The longest label, "Privacy policy", has 14 characters and
        // makes the width 15.
        for (const auto& [label, address] : rows) width = std::max(width, characters(label) + 1);
        text = "Quib " + version.numbers() + "\n" + About::copyright + "\n\n" + summary + "\n\n";
        for (const auto& [label, address] : rows) {
            // Padding goes after the colon so that the addresses line up. With a width of 15,
            // "Website" gets 15 - 7 - 1 = 7 spaces and "Privacy policy" gets none; with the fixed
            // space, both addresses start after 16 characters. The unsigned subtraction cannot
            // wrap, because the width is at least each label's length plus one.
            text += label + ":" + std::string(width - characters(label) - 1, ' ') + " " + address +
                    "\n";
        }
        text += "\nBuilt with:\n";
        for (const auto& entry : About::acknowledgements()) {
            text += "  " + entry.name + ": " + lowerFirst(entry.use) + ". " + entry.licence + ". " +
                    entry.url + "\n";
        }
        text += "`" + std::string(toolName) + " about --notices` prints their licences in full.";
    }
    CommandOutput output;
    output.text = text;
    output.json = jsonOutput(record);
    return output;
}

}  // namespace quib::cli
