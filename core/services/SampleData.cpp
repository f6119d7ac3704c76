/*
 * Fills a database that has no companies with made-up companies, projects, to-dos and finished
 * time entries, all dated relative to a given instant. The constant tables refer to each other by
 * position, so their order matters. Companies and projects are inserted first, then today's rows,
 * then eight weeks of past work, walked backwards from yesterday. That work is gathered per to-do
 * before it is written, because a to-do is completed at the end of its latest span. Agent sessions
 * are collected in the same walk and written last, under projects from the agent service.
 */
#include "services/SampleData.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "actionlog/ActionScope.hpp"
#include "actionlog/AppDatabase.hpp"
#include "database/RecordAccess.hpp"
#include "database/RepositoryLink.hpp"
#include "model/Agent.hpp"
#include "model/AgentStretch.hpp"
#include "model/BillingType.hpp"
#include "model/Company.hpp"
#include "model/DayKey.hpp"
#include "model/PlanItem.hpp"
#include "model/Project.hpp"
#include "model/TimeEntry.hpp"
#include "services/AgentService.hpp"
#include "support/Uuid.hpp"

namespace quib {

namespace {

using WeekList = std::array<std::string_view, 8>;

// The position in companySeeds is both the company's sort order and the number that
// ProjectSeed::company refers to, so reordering the table also means renumbering the projects.
struct CompanySeed {
    std::string_view name;
    std::string_view colorHex;
    std::string_view currencyCode;
};

constexpr std::array<CompanySeed, 4> companySeeds{{
    {SampleData::paperMoon, "#7C7CF0", "USD"},
    {SampleData::owlAndAnchor, "#3DBFB0", "USD"},
    {SampleData::kleineFabrik, "#7DBF8E", "EUR"},
    {SampleData::personal, "#E0A95A", "USD"},
}};

// Positions in projectSeeds, which is also the insert order.
enum ProjectIndex : std::size_t {
    // Each value indexes the inserted projects, so this order must match the rows of projectSeeds:
    // logoProject is 4, and the fifth row is the logo project. A row put in the middle of only one
    // of them would move work to a neighbouring project.
    websiteProject,
    checkoutProject,
    maintenanceProject,
    iosAppProject,
    logoProject,
    supportProject,
    shopProject,
    adminProject,
};

struct ProjectSeed {
    std::string_view name;
    std::size_t company;  // position in companySeeds
    BillingType billingType;
    // Money is in minor units of the company's currency: 11000 is 110.00 in USD.
    std::int64_t rateMinor;
    std::int64_t amountMinor;
    std::int64_t prepaidSeconds;
    // Counted within the company, so it starts again at 0 for each one.
    std::int64_t sortOrder;
};

constexpr std::array<ProjectSeed, 8> projectSeeds{{
    {SampleData::website, 0, BillingType::hourly, 11000, 0, 0, 0},
    {SampleData::checkout, 0, BillingType::cappedHourly, 11000, 300000, 0, 1},
    {SampleData::maintenance, 0, BillingType::monthlyRetainer, 0, 60000, 0, 2},
    {SampleData::iosApp, 1, BillingType::hourly, 12000, 0, 0, 0},
    {SampleData::logo, 1, BillingType::fixedFee, 0, 180000, 0, 1},
    {SampleData::supportHours, 1, BillingType::prepaidHours, 12000, 0, 36000, 2},
    {SampleData::shop, 2, BillingType::hourly, 9500, 0, 0, 0},
    {SampleData::admin, 3, BillingType::nonBillable, 0, 0, 0, 0},
}};

struct TodayToDoSeed {
    std::string_view title;
    std::size_t project;
    // Runs per company, like the projects' order: website 0 and checkout 1, then 0 again for the
    // iOS app.
    std::int64_t sortOrder;
};

constexpr std::array<TodayToDoSeed, 6> todayToDoSeeds{{
    {SampleData::websiteToDo, websiteProject, 0},
    {SampleData::checkoutToDo, checkoutProject, 1},
    {SampleData::iosAppToDo, iosAppProject, 0},
    {SampleData::logoToDo, logoProject, 1},
    {SampleData::supportToDo, supportProject, 2},
    {SampleData::adminToDo, adminProject, 0},
}};

struct TodayEntrySeed {
    std::size_t todo;  // position in todayToDoSeeds
    // Negative, counted from now: -18000 starts the work five hours ago.
    std::int64_t offsetSeconds;
    std::int64_t minutes;
};

// With now at 15:00 these become 10:00 to 11:04, 12:00 to 12:22 and 13:00 to 13:41. Early in the
// day, seed() cuts them to fit between midnight and now.
constexpr std::array<TodayEntrySeed, 3> todayEntrySeeds{{
    {0, -18000, 64},
    {1, -10800, 22},
    {5, -7200, 41},
}};

// A position in todayToDoSeeds. The same number in todayEntrySeeds supplies the end of work that
// the completion time must not precede.
constexpr std::size_t completedTodayToDo = 1;  // "Fix the coupon field"

// Each list has one title per past week: index 0 is the seven days up to yesterday, index 7 the
// oldest. Rows that share a list in the same week share its title, and so its to-do.
constexpr WeekList websiteList{"Fix the mobile menu",        "Write the FAQ page",
                               "Add order tracking links",   "Redo the About page",
                               "Speed up the image loading", "Add the newsletter signup",
                               "Set up the blog templates",  "Build the product grid"};
constexpr WeekList checkoutList{"Clean up the order emails", "Test the refund flow",
                                "Add gift messages",         "Save carts for guests",
                                "Fix the tax rounding",      "Show shipping costs early",
                                "Validate the address form", "Add Apple Pay"};
constexpr WeekList iosAppList{
    "Fix the iPad layout",      "Add the trip history screen", "Polish the first-run screens",
    "Wire up in-app purchases", "Support Dark Mode",           "Fix the map pins",
    "Add push notifications",   "Build the booking calendar"};
constexpr WeekList shopList{"Speed up the home page",
                            "Add pay-later at checkout",
                            "Import the spring collection",
                            "Fix the cart on Safari",
                            "Print shipping labels from orders",
                            "Add the size guide",
                            "Translate the product pages",
                            "Set up the shop theme"};
constexpr WeekList supportList{"Fix a typo on the paywall",    "Renew the push certificate",
                               "Check a failed payment",       "Help with a TestFlight invite",
                               "Reply to an App Store review", "Update the App Store screenshots",
                               "Look into a crash report",     "Reset a customer account"};
constexpr WeekList tuesdayAgentList{"Tidy the CSS variables",      "Add image placeholders",
                                    "Upgrade the build tooling",   "Write the sitemap script",
                                    "Fix the Lighthouse warnings", "Move the blog to Markdown",
                                    "Add tests for the cart",      "Refactor the product card"};
constexpr WeekList thursdayAgentList{"Check the 404 page",         "Clean up unused components",
                                     "Draft the changelog",        "Lazy-load the gallery",
                                     "Add redirects for old URLs", "Fix flaky checkout tests",
                                     "Generate the FAQ schema",    "Review the newsletter form"};

// Minutes of the weekly support row, indexed like the title lists. They add up to 390, so the
// project has used 6.5 of its 10 prepaid hours (36000 seconds).
constexpr std::array<double, 8> supportMinutes{45, 50, 45, 50, 45, 50, 45, 60};

// Minutes are counted from the start of the session, not from the hour, and become instants only
// when the entry is written.
struct StretchTemplate {
    AgentStretch::Kind kind;
    double fromMinute;
    double toMinute;
};

using Stretches = std::vector<StretchTemplate>;

// Ends at minute 55, the length of the Tuesday session; the gap from 33 to 38 belongs to no
// stretch. AgentSession keeps a pointer to the list, which stays valid because the list is a
// function-local static.
const Stretches& tuesdayStretches() {
    static const Stretches list{{AgentStretch::Kind::unattended, 5, 25},
                                {AgentStretch::Kind::waiting, 25, 33},
                                {AgentStretch::Kind::unattended, 38, 50},
                                {AgentStretch::Kind::waiting, 50, 55}};
    return list;
}
const Stretches& thursdayStretches() {
    static const Stretches list{{AgentStretch::Kind::unattended, 5, 20},
                                {AgentStretch::Kind::waiting, 20, 26},
                                {AgentStretch::Kind::waiting, 35, 40}};
    return list;
}
const Stretches& yesterdayStretches() {
    static const Stretches list{{AgentStretch::Kind::unattended, 5, 30},
                                {AgentStretch::Kind::waiting, 40, 45}};
    return list;
}

// Picks the stretches and the key prefix of an agent row; `none` marks the user's own work.
enum class AgentRow { none, tuesday, thursday };

// One row of the weekday schedule: work on a project under a fixed title or
// the week's title of a list, or a piece of agent work.
struct ScheduleRow {
    int weekday;  // 1 Sunday ... 7 Saturday
    int hour;
    int minute;
    double minutes;  // ignored when the week's support minutes apply
    // Agent rows hold 0 here, but it is not read: they leave the loop before a project is looked
    // up.
    std::size_t project;
    std::string_view title;  // used when `list` is null
    const WeekList* list;
    bool usesSupportMinutes;
    AgentRow agent;
};

constexpr int monday = 2, tuesday = 3, wednesday = 4, thursday = 5, friday = 6;

// Weekends have no rows. The Friday support row has 0 minutes because its length comes from
// supportMinutes.
constexpr std::array<ScheduleRow, 16> schedule{{
    {monday, 8, 30, 25, adminProject, "Plan the week", nullptr, false, AgentRow::none},
    {monday, 9, 0, 75, websiteProject, {}, &websiteList, false, AgentRow::none},
    {monday, 11, 0, 30, maintenanceProject, "Update plugins and back up", nullptr, false,
     AgentRow::none},
    {monday, 14, 0, 120, shopProject, {}, &shopList, false, AgentRow::none},
    {tuesday, 9, 30, 90, checkoutProject, {}, &checkoutList, false, AgentRow::none},
    {tuesday, 13, 0, 150, iosAppProject, {}, &iosAppList, false, AgentRow::none},
    {tuesday, 15, 0, 55, 0, {}, &tuesdayAgentList, false, AgentRow::tuesday},
    {wednesday, 9, 0, 60, websiteProject, {}, &websiteList, false, AgentRow::none},
    {wednesday, 11, 0, 120, iosAppProject, {}, &iosAppList, false, AgentRow::none},
    {thursday, 9, 30, 70, checkoutProject, {}, &checkoutList, false, AgentRow::none},
    {thursday, 13, 30, 120, shopProject, {}, &shopList, false, AgentRow::none},
    {thursday, 16, 0, 40, 0, {}, &thursdayAgentList, false, AgentRow::thursday},
    {friday, 9, 0, 45, websiteProject, {}, &websiteList, false, AgentRow::none},
    {friday, 11, 0, 0, supportProject, {}, &supportList, true, AgentRow::none},
    {friday, 13, 30, 90, iosAppProject, {}, &iosAppList, false, AgentRow::none},
    {friday, 16, 30, 30, adminProject, "Send the invoices", nullptr, false, AgentRow::none},
}};

// Work on the logo project at a fixed distance from today, whatever the weekday. It is placed only
// if daysAgo lies between 1 and pastDays.
struct Milestone {
    int daysAgo;
    std::string_view title;
    double minutes;
};

constexpr std::array<Milestone, 5> logoMilestones{{
    {40, "Moodboard and brief", 90},
    {36, "First sketches", 120},
    {29, "Three directions", 120},
    {22, "Refine the anchor mark", 90},
    {15, "Colour and type tests", 60},
}};

// Eight weeks of seven days, matching the eight entries of each WeekList and of supportMinutes. A
// larger value would index past their ends.
constexpr int pastDays = 56;

// A past to-do and the spans of work on it, latest first.
struct Planned {
    PlanItem item;
    // Start and end of each piece of work. There is at least one, since addSpan adds a span right
    // after creating the to-do.
    std::vector<std::pair<Instant, Instant>> spans;
};

struct AgentSession {
    int hour;
    int minute;
    double minutes;
    std::string title;
    const Stretches* stretches;
};

struct AgentWork {
    Instant day;
    RepositoryIdentity repository;
    AgentSession session;
    // Distinguishes the sessions, such as "tue-4" for a Tuesday four days ago; the entry's session
    // id is derived from it.
    std::string key;
};

// Rounds to whole milliseconds: 75 minutes become 4,500,000.
Milliseconds minutesLong(double minutes) {
    return Milliseconds{static_cast<std::int64_t>(std::llround(minutes * 60000.0))};
}

// Builds a finished entry of the user without inserting it. The end is set here, so the seeding
// leaves no timer running; the agent fields are left for the caller to fill.
TimeEntry plainEntry(const Uuid& projectId, const Uuid& todoId, Instant start, Instant end,
                     const std::optional<std::string>& startZone, Instant now) {
    TimeEntry entry;
    entry.id = Uuid::random();
    entry.projectId = projectId;
    entry.planItemId = todoId;
    entry.startedAt = start;
    entry.endedAt = end;
    entry.startZone = startZone;
    entry.createdAt = entry.updatedAt = now;
    return entry;
}

// Builds an open to-do without inserting it; the caller sets completedAt before the insert when
// the work is done.
PlanItem todo(const Uuid& projectId, std::string title, const DayKey& day, std::int64_t sortOrder,
              Instant now) {
    PlanItem item;
    item.id = Uuid::random();
    item.projectId = projectId;
    item.title = std::move(title);
    item.plannedDay = day.string();
    item.sortOrder = sortOrder;
    item.createdAt = item.updatedAt = now;
    return item;
}

}  // namespace

// Returns true only when the sample rows were written. The count is read inside the same write
// that does the seeding, and any existing company is enough to leave the database as it is.
bool SampleData::seedIfEmpty(AppDatabase& db, Instant now, const Calendar& calendar,
                             const std::optional<std::string>& startZone) {
    return db.write([&] {
        Database& writer = db.writer();
        // Even an empty action scope announces this machine; a database that
        // is not empty must not gain so much as that.
        if (writer.scalarInteger("SELECT COUNT(*) FROM company") != 0) return false;
        return ActionScope::scope(writer, ActionKind::companyCreate,
                                  [&] { return seed(writer, calendar, now, startZone); });
    });
}

// Gives the instant of a wall-clock time on the day that holds `day`. When the calendar has no
// instant for that time, it counts elapsed time from the start of the day instead: 9:30 is 34,200
// seconds after it.
Instant SampleData::at(int hour, int minute, Instant day, const Calendar& calendar) {
    const CivilDateTime date = calendar.fields(day);
    if (std::optional<Instant> placed =
            calendar.instant(date.year, date.month, date.day, hour, minute, 0)) {
        return *placed;
    }
    return calendar.startOfDay(day) +
           std::chrono::seconds{std::int64_t{hour} * 3600 + std::int64_t{minute} * 60};
}

bool SampleData::seed(Database& db, const Calendar& calendar, Instant now,
                      const std::optional<std::string>& startZone) {
    // Checked here as well, so a direct call writes nothing to a database that has companies.
    if (db.scalarInteger("SELECT COUNT(*) FROM company") != 0) return false;

    const Instant todayStart = calendar.startOfDay(now);
    const DayKey today(now, calendar);

    std::vector<Company> companies;
    for (std::size_t i = 0; i < companySeeds.size(); ++i) {
        Company company;
        company.id = Uuid::random();
        company.name = std::string(companySeeds[i].name);
        company.colorHex = std::string(companySeeds[i].colorHex);
        company.currencyCode = std::string(companySeeds[i].currencyCode);
        company.sortOrder = static_cast<std::int64_t>(i);
        company.createdAt = company.updatedAt = now;
        insertRecord(db, company);
        companies.push_back(std::move(company));
    }
    std::vector<Project> projects;
    for (const ProjectSeed& seed : projectSeeds) {
        Project project;
        project.id = Uuid::random();
        // Companies are inserted first because their ids, made at random above, are needed here.
        project.companyId = companies[seed.company].id;
        project.name = std::string(seed.name);
        project.billingType = seed.billingType;
        project.rateMinor = seed.rateMinor;
        project.amountMinor = seed.amountMinor;
        project.prepaidSeconds = seed.prepaidSeconds;
        project.sortOrder = seed.sortOrder;
        project.createdAt = project.updatedAt = now;
        insertRecord(db, project);
        projects.push_back(std::move(project));
    }

    // Today: the to-dos, and the time on three of them so far.
    std::vector<PlanItem> todayToDos;
    // Built now but inserted only further down: the completion time of one of them depends on the
    // entries worked out in between.
    for (const TodayToDoSeed& seed : todayToDoSeeds) {
        todayToDos.push_back(
            todo(projects[seed.project].id, std::string(seed.title), today, seed.sortOrder, now));
    }
    std::vector<TimeEntry> todayEntries;
    std::optional<Instant> completedEnd;
    for (const TodayEntrySeed& seed : todayEntrySeeds) {
        // Keeps the work inside today and out of the future. At 00:30 the first seed would start
        // at 19:30 yesterday and run 64 minutes; it becomes 00:00 to 00:30.
        const Instant start = std::max(now + std::chrono::seconds{seed.offsetSeconds}, todayStart);
        const Instant end = std::min(start + std::chrono::minutes{seed.minutes}, now);
        // Exactly at the start of the day nothing is left of the span, and an entry without length
        // is not written.
        if (end <= start) continue;
        const PlanItem& item = todayToDos[seed.todo];
        todayEntries.push_back(plainEntry(item.projectId, item.id, start, end, startZone, now));
        if (seed.todo == completedTodayToDo) completedEnd = end;
    }
    // Completed an hour ago, but not before its work ended nor after now. At 15:00 that gives
    // 14:00; at 00:30 an hour ago was yesterday, so the end of the work, 00:22, is used. Without
    // an entry the start of today takes its place.
    todayToDos[completedTodayToDo].completedAt =
        std::min(now, std::max(now - std::chrono::hours{1}, completedEnd.value_or(todayStart)));
    for (const PlanItem& item : todayToDos) insertRecord(db, item);
    for (const TimeEntry& entry : todayEntries) insertRecord(db, entry);

    // The weeks before today, walked backwards from yesterday, so that each
    // past to-do is planned for the day of its latest work.
    std::map<std::string, Planned> planned;
    std::vector<std::string> plannedKeys;
    std::vector<AgentWork> agentWork;
    // Adds a span to the to-do with this project, title and number, creating it on first use. Days
    // are walked newest first, so the first call fixes the planned day to that of the latest work.
    auto addSpan = [&](std::size_t project, std::string_view title, int number, Instant dayStart,
                       Instant start, Instant end) {
        // The number keeps repeated titles apart: "Plan the week" gets a new to-do each week
        // instead of one with eight spans.
        std::string key =
            projects[project].id.text() + "|" + std::string(title) + "|" + std::to_string(number);
        auto found = planned.find(key);
        if (found == planned.end()) {
            Planned fresh{
                todo(projects[project].id, std::string(title), DayKey(dayStart, calendar), 0, now),
                {}};
            found = planned.emplace(key, std::move(fresh)).first;
            // Remembers the order of first use. The map sorts by keys that begin with a random id,
            // so walking it would insert the to-dos in a different order each time.
            plannedKeys.push_back(key);
        }
        found->second.spans.emplace_back(start, end);
    };

    for (int k = 1; k <= pastDays; ++k) {
        const Instant day = calendar.addingDays(todayStart, -k);
        // Days 1 to 7 give week 0, days 8 to 14 week 1, and day 56 week 7. Weeks are counted back
        // from yesterday, not from a Monday. On a Saturday, the website work of Friday, Wednesday
        // and Monday (days 1, 3 and 5) is one to-do planned for Friday.
        const auto week = static_cast<std::size_t>((k - 1) / 7);
        const int weekday = calendar.weekday(day);
        for (const ScheduleRow& row : schedule) {
            if (row.weekday != weekday) continue;
            const std::string_view title = row.list ? (*row.list)[week] : row.title;
            if (row.agent != AgentRow::none) {
                const bool onTuesday = row.agent == AgentRow::tuesday;
                // Only collected here, since the agent's projects are fetched after the walk.
                agentWork.push_back({day,
                                     linkedRepository,
                                     {row.hour, row.minute, row.minutes, std::string(title),
                                      onTuesday ? &tuesdayStretches() : &thursdayStretches()},
                                     (onTuesday ? "tue-" : "thu-") + std::to_string(k)});
                continue;
            }
            const double minutes = row.usesSupportMinutes ? supportMinutes[week] : row.minutes;
            const Instant start = at(row.hour, row.minute, day, calendar);
            addSpan(row.project, title, static_cast<int>(week), day, start,
                    start + minutesLong(minutes));
        }
        for (const Milestone& milestone : logoMilestones) {
            if (milestone.daysAgo != k) continue;
            const Instant start = at(17, 0, day, calendar);
            // Passes the day count as the number, where the schedule rows pass the week.
            addSpan(logoProject, milestone.title, k, day, start,
                    start + minutesLong(milestone.minutes));
        }
        // Yesterday also gets an evening session in the unlinked repository, on any weekday,
        // weekends included.
        if (k == 1) {
            agentWork.push_back(
                {day,
                 unlinkedRepository,
                 {19, 30, 45, "Write tests for the sign-in flow", &yesterdayStretches()},
                 "ios-" + std::to_string(k)});
        }
    }

    for (const std::string& key : plannedKeys) {
        Planned& item = planned.at(key);
        // The to-do counts as completed when its latest span ends, so all spans are compared
        // before the insert. The to-do goes in before the entries that carry its id.
        Instant latestEnd = item.spans.front().second;
        for (const auto& span : item.spans) latestEnd = std::max(latestEnd, span.second);
        item.item.completedAt = latestEnd;
        insertRecord(db, item.item);
        for (const auto& [start, end] : item.spans) {
            insertRecord(db,
                         plainEntry(item.item.projectId, item.item.id, start, end, startZone, now));
        }
    }

    // The agent's company and projects come from the agent service, in
    // nested scopes of their own kinds.
    const Agent& agent = Agent::claude();
    // Kept for the loop below, where the sessions of the linked repository use it without asking
    // the service again.
    const Project linkedProject = AgentService::project(db, agent, linkedRepository, now);
    AgentService::project(db, agent, unlinkedRepository, now);

    // Ties the linked repository, by key and name, to the user's website project. The unlinked one
    // gets no such row here.
    insertRecord(db, RepositoryLink(linkedRepository.key, linkedRepository.name,
                                    projects[websiteProject].id, false, now, now));

    auto startOf = [&](const AgentWork& work) {
        return at(work.session.hour, work.session.minute, work.day, calendar);
    };
    // The walk collected the sessions newest day first; sorting by start inserts them oldest
    // first.
    std::stable_sort(
        agentWork.begin(), agentWork.end(),
        [&](const AgentWork& a, const AgentWork& b) { return startOf(a) < startOf(b); });
    for (const AgentWork& work : agentWork) {
        // Both key and name must match for a session to count as linked.
        const bool linked = work.repository.key == linkedRepository.key &&
                            work.repository.name == linkedRepository.name;
        const Project project =
            linked ? linkedProject : AgentService::project(db, agent, work.repository, now);
        const Instant start = startOf(work);
        const Instant end = start + minutesLong(work.session.minutes);

        // Each session gets a to-do of its own, planned for its day and completed at its end,
        // unlike the user's work, where several spans can share one.
        PlanItem item = todo(project.id, work.session.title, DayKey(work.day, calendar), 0, now);
        item.completedAt = end;
        insertRecord(db, item);

        std::vector<AgentStretch> stretches;
        // Moves the template to the session's start: for a session at 15:00, minutes 25 to 33
        // become 15:25 to 15:33.
        for (const StretchTemplate& stretch : *work.session.stretches) {
            stretches.push_back({stretch.kind, start + minutesLong(stretch.fromMinute),
                                 start + minutesLong(stretch.toMinute)});
        }
        TimeEntry entry = plainEntry(project.id, item.id, start, end, startZone, now);
        entry.agent = agent.id;
        // The session id is what sets agent time apart from the user's: queries for the user's
        // timers take only entries without one.
        entry.agentSession = DerivedID::make({"sample-session", work.key}).lowerText();
        entry.stretches = AgentStretch::encode(stretches);
        insertRecord(db, entry);
    }
    return true;
}

}  // namespace quib
