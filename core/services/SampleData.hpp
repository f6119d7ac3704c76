#pragma once
// One fixed, realistic data set to explore an empty database with: four
// clients in two currencies, eight projects of every billing type, today's
// to-dos and time, eight weeks of weekday work before today, a fixed-fee
// project's milestones, and a coding agent's sessions on two repositories.
// Everything is placed around the given `now` in days of the given calendar.
//
// The seeding writes the records directly, row by row, inside one write
// transaction and one action scope, so the whole data set is one change group
// of the action log and a failure leaves nothing behind. Callers recognise and
// count the sample records by the constants below.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "model/Calendar.hpp"
#include "model/RepositoryIdentity.hpp"
#include "support/Instant.hpp"

namespace quib {

class AppDatabase;
class Database;

class SampleData {
public:
    static constexpr std::string_view paperMoon = "Paper Moon Co.";
    static constexpr std::string_view owlAndAnchor = "Owl & Anchor";
    static constexpr std::string_view kleineFabrik = "Kleine Fabrik";
    static constexpr std::string_view personal = "Personal";

    static constexpr std::string_view website = "Website";
    static constexpr std::string_view checkout = "Checkout";
    static constexpr std::string_view maintenance = "Maintenance";
    static constexpr std::string_view iosApp = "iOS app";
    static constexpr std::string_view logo = "Logo";
    static constexpr std::string_view supportHours = "Support hours";
    static constexpr std::string_view shop = "Shop";
    static constexpr std::string_view admin = "Admin";

    static constexpr std::string_view websiteToDo = "Rework the pricing page";
    static constexpr std::string_view checkoutToDo = "Fix the coupon field";
    static constexpr std::string_view iosAppToDo = "Build the sign-in screen";
    static constexpr std::string_view logoToDo = "Export the final logo files";
    static constexpr std::string_view supportToDo = "Answer support emails";
    static constexpr std::string_view adminToDo = "File expenses";

    // The example code-hosting host both sample repositories live on.
    static constexpr std::string_view repositoryHost = "git.example.com";
    // The repository whose agent time goes to "Website", and one left unlinked.
    static inline const RepositoryIdentity linkedRepository{
        std::string(repositoryHost) + "/paper-moon/paper-moon-site", "paper-moon-site"};
    static inline const RepositoryIdentity unlinkedRepository{
        std::string(repositoryHost) + "/owl-anchor/owl-anchor-ios", "owl-anchor-ios"};

    static constexpr std::array<std::string_view, 4> companyNames{paperMoon, owlAndAnchor,
                                                                  kleineFabrik, personal};
    // The four sample companies and the agent's own.
    static constexpr int companyCount = 5;
    // The eight sample projects and the agent's project of each repository.
    static constexpr int projectCount = 10;
    static constexpr int todayToDoCount = 6;
    static constexpr int todayEntryCount = 3;

    // Writes the data set when the database holds no company (archived and
    // agent companies count) and answers whether it did. Every entry records
    // `startZone`, the zone of the run that asks. Throws the errors of the
    // database, the action scope and the agent service; nothing of the data
    // set is then stored.
    static bool seedIfEmpty(AppDatabase& db, Instant now, const Calendar& calendar,
                            const std::optional<std::string>& startZone);

    // The instant the calendar's clock shows hour:minute:00 on the day that
    // `day` falls in: a time skipped by a clock change moves on to the next
    // one that exists, a repeated time takes its first occurrence; when the
    // calendar cannot place it, the day's start plus the time's seconds.
    static Instant at(int hour, int minute, Instant day, const Calendar& calendar);

private:
    // The body inside the open transaction and scope.
    static bool seed(Database& db, const Calendar& calendar, Instant now,
                     const std::optional<std::string>& startZone);
};

}  // namespace quib
