// The report page in a real browser: fixture pages are rendered, a small probe script is
// appended that presses controls and writes what the page then shows into one element,
// and headless Chromium's dumped DOM is read back. Skipped where Chromium is not installed.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "export/ReportHTML.hpp"
#include "reports/ProjectSlice.hpp"
#include "support/Json.hpp"

// The builders here differ from the shared fixture's, so they live in this file's namespace.
namespace quib::pagebrowsertest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChromium = "/usr/bin/chromium";
const Calendar kLondon("Europe/London");

// The result is dereferenced unchecked, so callers must pass a local time that exists in London.
Instant at(int y, int m, int d, int h = 0, int min = 0, int s = 0) {
    return *kLondon.instant(y, m, d, h, min, s);
}

// The id is derived from the name alone, so two companies in one report need different names.
Company company(const char* name, const char* color) {
    Company c;
    c.id = DerivedID::make({"company", name});
    c.name = name;
    c.currencyCode = "usd";
    c.colorHex = color;
    return c;
}

// The id depends only on the owner's and the project's names. reportOf relies on that: it builds
// the project again from those names and expects the id its entries carry.
Project project(const Company& owner, const char* name) {
    Project p;
    p.id = DerivedID::make({"project", owner.name, name});
    p.companyId = owner.id;
    p.name = name;
    p.rateMinor = 10000;
    return p;
}

// Project name and start time make up the id, so entries of one project must start at different
// times.
ReportEntry entry(const Company& c, const Project& p, Instant start, int seconds) {
    ReportEntry e;
    e.id = DerivedID::make({"entry", p.name, std::to_string(start.time_since_epoch().count())});
    e.companyId = c.id;
    e.projectId = p.id;
    e.companyName = c.name;
    e.projectName = p.name;
    e.companyColorHex = c.colorHex;
    e.currency = Currency("USD");
    e.startedAt = start;
    e.endedAt = start + std::chrono::seconds(seconds);
    e.seconds = seconds;
    // Uses the same 10000 minor units an hour as project(): 7200 seconds give 20000. Division
    // drops the remainder, so 3251 seconds give 9030. The int product overflows above 214748
    // seconds, nearly 60 hours.
    e.amountMinor = seconds * 10000 / 3600;
    return e;
}

// Groups each company's entries by project and adds up their seconds. Money is not totalled here;
// amounts stay on the entries.
Report reportOf(std::vector<std::pair<Company, std::vector<ReportEntry>>> parts) {
    Report r;
    r.calendar = kLondon;
    // The end is exclusive: midnight on 9 March makes the page title say 2 – 8 Mar.
    r.range = {at(2026, 3, 2), at(2026, 3, 9)};
    r.now = at(2026, 3, 9);
    r.billingEnabled = true;
    for (auto& [c, entries] : parts) {
        CompanyTotal total;
        total.company = c;
        for (const auto& e : entries) {
            bool known = false;
            for (const auto& pt : total.projects) known = known || pt.project.id == e.projectId;
            // The first entry of a project adds its row with zero seconds; the loop below then
            // adds the entry's time, for new and known projects alike.
            if (!known) total.projects.push_back(ProjectTotal{project(c, e.projectName.c_str()), 0, std::nullopt, 0, 0});
            for (auto& pt : total.projects) {
                if (pt.project.id == e.projectId) pt.seconds += e.seconds;
            }
            total.seconds += e.seconds;
            r.entries.push_back(e);
        }
        r.companies.push_back(total);
    }
    // The slices are built from the finished company totals, so this has to follow the loop.
    r.projects = ProjectSlice::build(r.companies, r.coloring);
    return r;
}

// An empty title makes the page fall back to "Time Report", and an empty name drops "Prepared by"
// from the footer.
ReportHTMLInput inputOf(Report report, std::string title, std::string name) {
    ReportHTMLInput in;
    in.report = std::move(report);
    in.title = std::move(title);
    in.generatedAt = at(2026, 3, 9, 14, 7);
    in.calendar = kLondon;
    in.branding = ExportBranding(Branding(std::move(name), "", true, false), std::nullopt);
    return in;
}

// Runs after the page's own script: presses what it is told to and records texts.
const char* kProbe = R"PROBE(
<script>
(function () {
  var out = {};
  function text(id) { var n = document.getElementById(id); return n ? n.textContent : null; }
  function snap(prefix) {
    out[prefix + "hero"] = text("hero");
    out[prefix + "note"] = text("hero-note");
    out[prefix + "crumbs"] = text("crumbs");
    out[prefix + "offChips"] = document.querySelectorAll(".chip.off").length;
    out[prefix + "backHidden"] = document.getElementById("back").hidden;
  }
  out.h1 = text("title");
  out.docTitle = document.title;
  out.foot = text("foot");
  out.footR = text("foot-r");
  out.imgs = document.querySelectorAll("img").length;
  out.treemap = text("treemap");
  out.theme = document.documentElement.getAttribute("data-theme");
  out.chipNames = Array.from(document.querySelectorAll(".chip .nm")).map(function (n) { return n.textContent; });
  snap("start.");
  var action = document.body.getAttribute("data-probe") || "";
  if (action.indexOf("hide-last-chip") >= 0) {
    var chips = document.querySelectorAll(".chip");
    chips[chips.length - 1].click();
    snap("hidden.");
    document.querySelector("#rank .row").click();
    snap("zoomed.");
    var ev = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
    document.body.dispatchEvent(ev);
    out["escape.prevented"] = ev.defaultPrevented;
    snap("escaped.");
  }
  if (action.indexOf("dark") >= 0 && out.theme !== "dark") {
    document.getElementById("theme").click();
    out.themeAfterClick = document.documentElement.getAttribute("data-theme");
  }
  var pre = document.createElement("pre");
  pre.id = "probe";
  pre.textContent = JSON.stringify(out);
  document.body.appendChild(pre);
})();
</script>
)PROBE";

// Gives each test its own folder for pages and browser profile. Tests write a page, load it with
// probe() and compare the JSON the probe script left in the DOM.
class ReportPageBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kChromium)) GTEST_SKIP() << "Chromium is not installed";
        // The clock value keeps tests from sharing a folder, and with it a profile whose stored
        // theme would carry over.
        folder_ = fs::temp_directory_path() /
                  ("quib-page-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(folder_ / "profile");
    }
    void TearDown() override {
        // The error_code overload does not throw, so a file that cannot be removed does not fail
        // the test.
        std::error_code ignored;
        // After a skip in SetUp this still runs, with folder_ never set.
        if (!folder_.empty()) fs::remove_all(folder_, ignored);
    }

    fs::path write(const std::string& name, const ReportHTMLInput& in, const std::string& action,
                   bool withProbe = true) {
        std::string page = ReportHTML::render(in);
        // The last closing body tag is used so that the probe comes after the page's own script
        // and sees the finished page.
        if (withProbe) page.replace(page.rfind("</body>"), 7, std::string(kProbe) + "</body>");
        // The probe reads its action from this attribute. The action is pasted in unescaped, so
        // pass plain words only.
        page.replace(page.find("<body>"), 6, "<body data-probe=\"" + action + "\">");
        const fs::path path = folder_ / name;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before Chromium opens it.
        std::ofstream(path, std::ios::binary) << page;
        return path;
    }

    // Runs Chromium once and returns its standard output; error output is discarded so that log
    // lines do not mix with the DOM. All calls in a test share one profile, which lets stored
    // settings survive from one load to the next. If the command cannot be started the result is
    // empty, and probe() reports that as missing output.
    std::string chromium(const fs::path& page, const std::string& extra) {
        const std::string command = std::string(kChromium) +
            " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
            " --disable-background-networking --disable-component-update --disable-sync"
            " --user-data-dir='" + (folder_ / "profile").string() + "'"
            " --virtual-time-budget=3000 " + extra + " 'file://" + page.string() + "' 2>/dev/null";
        std::string output;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return output;
        std::array<char, 4096> buffer{};
        while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
        pclose(pipe);
        return output;
    }

    Json probe(const fs::path& page) {
        const std::string dom = chromium(page, "--dump-dom");
        const auto open = dom.find("<pre id=\"probe\">");
        const auto close = dom.find("</pre>", open);
        if (open == std::string::npos || close == std::string::npos) {
            ADD_FAILURE() << "no probe output in:\n" << dom.substr(0, 2000);
            // With an empty object each later lookup returns its default. The tests choose
            // defaults that differ from the expected value, so a missing key fails instead of
            // passing unnoticed.
            return Json::object();
        }
        // 16 is the length of the opening pre tag searched for above.
        std::string text = dom.substr(open + 16, close - open - 16);
        // The dump writes text content HTML-escaped.
        for (auto [from, to] : {std::pair{"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}}) {
            // The ampersand comes last in the list: undone first, it could turn text that was
            // escaped twice into a new entity, which a later round would decode again. Going on at
            // p + 1 likewise keeps a restored ampersand from being read twice.
            for (auto p = text.find(from); p != std::string::npos; p = text.find(from, p + 1)) {
                text.replace(p, std::string(from).size(), to);
            }
        }
        return parseJson(text);
    }

    fs::path folder_;
};

TEST_F(ReportPageBrowserTest, FrameTextsZoomChipsAndEscape) {
    // The name is markup on purpose. If the page inserted it as HTML, the image count below would
    // rise and the chip would not show the name as text.
    const Company acme = company("<img src=x onerror=alert(1)>", "#3B82F6");
    const Company bolt = company("Bolt", "#F97316");
    const Project site = project(acme, "Site");
    const Project app = project(bolt, "App");
    auto in = inputOf(reportOf({{acme, {entry(acme, site, at(2026, 3, 3, 9), 7200)}},
                                {bolt, {entry(bolt, app, at(2026, 3, 4, 9), 3600)}}}),
                      "", "North Studio");
    in.timeZone = "Europe/London";
    const Json p = probe(write("frame.html", in, "hide-last-chip"));
    EXPECT_EQ(p.value("h1", ""), "Time Report");
    EXPECT_EQ(p.value("docTitle", ""), "Time Report \u00B7 2 \u2013 8 Mar 2026");
    EXPECT_EQ(p.value("foot", ""), "Prepared by North Studio");
    EXPECT_EQ(p.value("footR", ""), "Times in Europe/London time \u00B7 Exported from Quib");
    EXPECT_EQ(p.value("imgs", -1), 1);  // the page's own logo only: the name added nothing
    EXPECT_EQ(p.value("chipNames", Json::array()),
              Json::array({"<img src=x onerror=alert(1)>", "Bolt"}));
    EXPECT_EQ(p.value("start.hero", ""), "3h");
    // Hiding the last chip, Bolt, leaves 7200 of 10800 seconds, which rounds to 67%.
    EXPECT_EQ(p.value("hidden.note", "").rfind("Shown 67% of 3h", 0), 0u) << p.dump();
    EXPECT_EQ(p.value("hidden.offChips", -1), 1);
    EXPECT_EQ(p.value("zoomed.offChips", -1), 0);  // zooming in clears hidden chips
    EXPECT_EQ(p.value("zoomed.backHidden", true), false);
    // The probe clicks the first row of the ranking, which is the larger company with its 7200
    // seconds.
    EXPECT_EQ(p.value("zoomed.hero", ""), "2h");
    // The page must claim the Escape key when it uses it to zoom out.
    EXPECT_EQ(p.value("escape.prevented", false), true);
    EXPECT_EQ(p.value("escaped.backHidden", false), true);
    EXPECT_EQ(p.value("escaped.hero", ""), "3h");

    // A screenshot to look at, kept beside the test program.
    chromium(write("shot.html", in, "", false), "--window-size=1100,2200 --screenshot='" +
                                             (fs::current_path() / "report-page.png").string() + "'");
}

TEST_F(ReportPageBrowserTest, MinuteFractionsAddUpAndTheNameLessFooter) {
    const Company acme = company("Acme", "#3B82F6");
    const Project site = project(acme, "Site");
    // 1 + 3251 + 348 seconds are exactly 3600. Cutting each entry to whole minutes before adding
    // would give 0 + 54 + 5, or 59 minutes, instead of the expected 1h.
    auto in = inputOf(reportOf({{acme, {entry(acme, site, at(2026, 3, 3, 9), 1),
                                        entry(acme, site, at(2026, 3, 3, 10), 3251),
                                        entry(acme, site, at(2026, 3, 3, 12), 348)}}}),
                      "Week", "");
    const Json p = probe(write("minutes.html", in, ""));
    EXPECT_EQ(p.value("start.hero", ""), "1h");
    // Without a name the time zone text takes the left side of the footer, and the right side
    // keeps only the export line.
    EXPECT_EQ(p.value("foot", ""), "Times in Europe/London time");
    EXPECT_EQ(p.value("footR", ""), "Exported from Quib");
}

TEST_F(ReportPageBrowserTest, AnEmptyPeriodAndAStoredDarkTheme) {
    auto in = inputOf(reportOf({}), "Nothing", "");
    // The same file is loaded twice with the same profile, so the theme chosen on the first load
    // is there for the second.
    const fs::path page = write("empty.html", in, "dark");
    Json p = probe(page);
    EXPECT_EQ(p.value("treemap", ""), "Nothing tracked in view.");
    // The probe presses the theme button only if the page did not start dark, and records this key
    // only then.
    EXPECT_EQ(p.value("themeAfterClick", ""), "dark");
    // The stored choice wins on the next load, whatever the browser prefers.
    p = probe(page);
    // This is the theme read before the probe's action, so it comes from the stored choice and not
    // from a click.
    EXPECT_EQ(p.value("theme", ""), "dark");
}

}  // namespace
}  // namespace quib::pagebrowsertest
