// A currency question made through the services on two Macs: the amounts each Mac shows
// while it is open and after a pick of either side keep the worth they were typed with, on
// every Mac whatever order the logs reach it in; each side names every amount it leaves as
// typed, and the plan of each side names every amount it restates, changes or drops.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "QuestionMacs.hpp"
#include "QuestionWorld.hpp"
#include "actionlog/ActionScope.hpp"
#include "model/Company.hpp"
#include "model/Project.hpp"
#include "services/CompanyService.hpp"
#include "services/ConflictService.hpp"
#include "services/ProjectService.hpp"

namespace quib {
namespace {

using testing::QuestionMac;
using testing::ship;
using testing::worldReading;
using testing::worldTime;

struct Shown {
    std::string company;
    std::int64_t generalRate = 0;
    std::string generalCode;
    std::int64_t feeAmount = 0;
    std::string feeCode;
    friend bool operator==(const Shown&, const Shown&) = default;
};

std::ostream& operator<<(std::ostream& out, const Shown& shown) {
    return out << shown.company << " General " << shown.generalRate << " " << shown.generalCode
               << " Fee " << shown.feeAmount << " " << shown.feeCode;
}

// The lead's steps: A adds Yen in yen and B takes it; A moves Yen to euros and types a rate
// of 50.00 EUR for General; B, unaware, adds Fee at a fixed fee of 7500 JPY, at `feeAt`.
struct YenWorld {
    Instant clockNow = worldTime("2025-03-01 08:00:00.000");
    TestClock clock{[this] { return clockNow; }};
    QuestionMac a{"AAAAAAAA-0000-4000-8000-0000000000A1"};
    QuestionMac b{"BBBBBBBB-0000-4000-8000-0000000000B2"};
    QuestionMac c{"CCCCCCCC-0000-4000-8000-0000000000C3"};
    Company yen;
    Uuid general;
    Uuid fee;

    Instant at(const std::string& time) {
        clockNow = worldTime(time);
        return clockNow;
    }

    explicit YenWorld(const std::string& feeAt) {
        yen = CompanyService(a.app).add("Yen", "#7C7CF0", "JPY", std::nullopt, true, true,
                                        at("2025-03-01 08:00:00.000"));
        general = fetchRecords<Project>(a.db()).at(0).id;
        ship(a, b);

        const std::string changeAt = "2025-03-02 09:00:00.000";
        const bool feeFirst = feeAt < changeAt;
        if (feeFirst) addFee(feeAt);
        Company euros = yen;
        euros.currencyCode = "EUR";
        CompanyService(a.app).update(euros, yen, at(changeAt), Calendar::utc());
        Project priced = *fetchRecord<Project>(a.db(), columnValue(general));
        const Project loaded = priced;
        priced.rateMinor = 5000;
        ProjectService(a.app).update(priced, loaded, at("2025-03-02 09:00:01.000"),
                                     Calendar::utc());
        if (!feeFirst) addFee(feeAt);
    }

    void addFee(const std::string& time) {
        fee = ProjectService(b.app)
                  .add(yen.id, "Fee", BillingType::fixedFee, 0, 7500, 0, std::nullopt, std::nullopt,
                       at(time))
                  .id;
    }

    Shown shown(QuestionMac& mac) {
        const Company company = *fetchRecord<Company>(mac.db(), columnValue(yen.id));
        const Project g = *fetchRecord<Project>(mac.db(), columnValue(general));
        const Project f = *fetchRecord<Project>(mac.db(), columnValue(fee));
        return {company.currencyCode, g.rateMinor, g.currencyCode.value_or(""), f.amountMinor,
                f.currencyCode.value_or("")};
    }

    Conflict question(QuestionMac& mac) {
        return mac.app->read([&] {
            for (Conflict& q : ConflictService::readQuestions(
                     mac.db(), MachineService::names(mac.db(), std::nullopt))) {
                if (q.unit == "currency" && q.record == yen.id) return q;
            }
            ADD_FAILURE() << "no currency question";
            return Conflict{};
        });
    }
};

TEST(ConflictCurrencyWorthTest, EachSideKeepsTheWorthOfWhatWasTypedOnEveryMac) {
    const Shown euros{"EUR", 5000, "EUR", 750000, "EUR"};
    const Shown yens{"JPY", 50, "JPY", 7500, "JPY"};
    // What picking each side restates, as its plan words it: Fee's yen into euros for the
    // change's side, General's euros into yen for Fee's; and the side that does not show
    // names the other amount too, which goes back from what shows to what was typed.
    const std::string feeInEuros = "Restates Fee's fixed fee ¥7,500 as €7,500.00";
    const std::string rateInYen = "Restates General's hourly rate €50.00 as ¥50";
    const std::string feeBack = "Restates Fee's fixed fee €7,500.00 as ¥7,500";
    const std::string rateBack = "Restates General's hourly rate ¥50 as €50.00";
    struct Case {
        std::string name;
        std::string feeAt;
        Shown open;
        std::string changeLetter;  // the side of the currency change
        std::vector<std::string> changeAsks;
        std::vector<std::string> feeAsks;
    };
    const std::vector<Case> cases = {
        {"the change first: it stands for now",
         "2025-03-02 10:00:00.000",
         euros,
         "a",
         {feeInEuros},
         {rateInYen, feeBack}},
        {"Fee first: it stands for now",
         "2025-03-02 08:00:00.000",
         yens,
         "b",
         {feeInEuros, rateBack},
         {rateInYen}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool pickChange : {true, false}) {
            SCOPED_TRACE(pickChange ? "the change's side picked" : "Fee's side picked");
            YenWorld w(c.feeAt);
            // C takes B's log before A's, the others each take the other's.
            ship(w.b, w.c);
            ship(w.a, w.c);
            ship(w.a, w.b);
            ship(w.b, w.a);
            EXPECT_EQ(w.shown(w.a), c.open);
            EXPECT_EQ(w.shown(w.b), c.open);
            EXPECT_EQ(w.shown(w.c), c.open);

            const Conflict question = w.question(w.a);
            ASSERT_TRUE(question.isOpen());
            const std::string feeLetter = c.changeLetter == "a" ? "b" : "a";
            const ConflictService service(*w.a.app);
            const auto asksOf = [&](const std::string& side) {
                return service.plan(question.id.text(), side, worldReading()).at(0).asks;
            };
            EXPECT_EQ(asksOf(c.changeLetter), c.changeAsks);
            EXPECT_EQ(asksOf(feeLetter), c.feeAsks);
            const std::vector<ConflictRestatement> restates =
                service.plan(question.id.text(), c.changeLetter).at(0).restates;
            ASSERT_EQ(restates.size(), 1u);
            EXPECT_EQ(restates[0], (ConflictRestatement{w.fee, "fixedFee", "amountMinor", 7500,
                                                        "JPY", 750000, "EUR", false}));

            service.pick(question.id.text(), pickChange ? c.changeLetter : feeLetter,
                         w.at("2025-03-03 09:00:00.000"));
            const Shown picked = pickChange ? euros : yens;
            EXPECT_EQ(w.shown(w.a), picked);
            ship(w.a, w.b);
            ship(w.a, w.c);
            EXPECT_EQ(w.shown(w.b), picked);
            EXPECT_EQ(w.shown(w.c), picked);
        }
    }
}

// Co in euros with an hourly General and four more projects; A moves Co to dinars (three
// digits) while B, unaware, edits the fee, the cap, the prepaid rate and the retainer.
struct FourEdits {
    Instant clockNow = worldTime("2025-03-01 08:00:00.000");
    TestClock clock{[this] { return clockNow; }};
    QuestionMac a{"AAAAAAAA-0000-4000-8000-0000000000A1"};
    QuestionMac b{"BBBBBBBB-0000-4000-8000-0000000000B2"};
    Company co;
    Uuid general, fix, cap, pre, ret;

    Instant at(const std::string& time) {
        clockNow = worldTime(time);
        return clockNow;
    }

    Uuid project(const std::string& name, BillingType type, std::int64_t rate,
                 std::int64_t amount) {
        return ProjectService(a.app)
            .add(co.id, name, type, rate, amount, type == BillingType::prepaidHours ? 36000 : 0,
                 std::nullopt, std::nullopt, at("2025-03-01 08:00:00.000"))
            .id;
    }

    void edit(const Uuid& id, std::int64_t rate, std::int64_t amount, const std::string& time) {
        Project edited = *fetchRecord<Project>(b.db(), columnValue(id));
        const Project loaded = edited;
        if (rate >= 0) edited.rateMinor = rate;
        if (amount >= 0) edited.amountMinor = amount;
        ProjectService(b.app).update(edited, loaded, at(time), Calendar::utc());
    }

    FourEdits() {
        co = CompanyService(a.app).add("Co", "#7C7CF0", "EUR", std::nullopt, false, true,
                                       at("2025-03-01 08:00:00.000"));
        general = project("General", BillingType::hourly, 8000, 0);
        fix = project("Fix", BillingType::fixedFee, 0, 120000);
        cap = project("Cap", BillingType::cappedHourly, 9000, 100000);
        pre = project("Pre", BillingType::prepaidHours, 9000, 0);
        ret = project("Ret", BillingType::monthlyRetainer, 0, 200000);
        ship(a, b);
        Company dinars = co;
        dinars.currencyCode = "KWD";
        CompanyService(a.app).update(dinars, co, at("2025-03-02 09:00:00.000"), Calendar::utc());
        edit(fix, -1, 90000, "2025-03-02 10:00:00.000");
        edit(cap, -1, 150000, "2025-03-02 10:00:01.000");
        edit(pre, 9500, -1, "2025-03-02 10:00:02.000");
        edit(ret, -1, 250000, "2025-03-02 10:00:03.000");
        ship(a, b);
        ship(b, a);
    }
};

TEST(ConflictCurrencyWorthTest, EachSideNamesEveryAmountItLeavesAndEachPickWhatItMoves) {
    FourEdits w;
    const ConflictService service(*w.a.app);
    const ConflictService::Listing listing = service.list(worldReading(), false);
    ASSERT_EQ(listing.groups.size(), 1u);
    ASSERT_EQ(listing.groups[0].questions.size(), 1u);
    const ConflictDetail& detail = listing.groups[0].questions[0];
    const std::string id = detail.conflict.id.text();
    // The change came first: its side, a, stands.
    ASSERT_EQ(detail.conflict.provisional, "a");
    using Amounts = std::vector<ConflictAmount>;
    EXPECT_EQ(detail.amounts.at("a"),
              (Amounts{{w.fix, "fixedFee", "amountMinor", 1200000, "KWD", "EUR"},
                       {w.cap, "cappedHourly", "amountMinor", 1000000, "KWD", "EUR"},
                       {w.pre, "prepaidHours", "rateMinor", 90000, "KWD", "EUR"},
                       {w.ret, "monthlyRetainer", "amountMinor", 2000000, "KWD", "EUR"}}));
    EXPECT_EQ(detail.amounts.at("b"),
              (Amounts{{w.fix, "fixedFee", "amountMinor", 90000, "EUR"},
                       {w.cap, "cappedHourly", "amountMinor", 150000, "EUR"},
                       {w.pre, "prepaidHours", "rateMinor", 9500, "EUR"},
                       {w.ret, "monthlyRetainer", "amountMinor", 250000, "EUR"}}));

    // The pages say the same in words, the app's and the command line's alike (the formatter
    // puts a no-break space after a currency's code).
    const ConflictQuestionPage& page = listing.pages.at(0).questions.at(0);
    ASSERT_EQ(page.sides.size(), 2u);
    EXPECT_EQ(page.sides[0].headline, "KWD");
    EXPECT_EQ(page.sides[0].detail,
              "Fix KWD\u00A01,200.000, Cap KWD\u00A01,000.000, Pre KWD\u00A090.000/h, Ret "
              "KWD\u00A02,000.000 "
              "(restated from EUR)");
    EXPECT_EQ(page.sides[1].headline, "Fix €900.00, Cap €1,500.00, Pre €95.00/h, Ret €2,500.00");
    EXPECT_EQ(page.sides[1].amounts, page.sides[1].headline);

    // Picking the standing side gives up B's four edits; picking B's moves every amount.
    const auto asksOf = [&](const std::string& side) {
        return service.plan(id, side, worldReading()).at(0).asks;
    };
    EXPECT_EQ(asksOf("a"),
              (std::vector<std::string>{
                  "Drops Fix's fixed fee €900.00", "Drops Cap's cap €1,500.00",
                  "Drops Pre's hourly rate €95.00", "Drops Ret's monthly retainer €2,500.00"}));
    EXPECT_EQ(asksOf("b"), (std::vector<std::string>{
                               "Restates General's hourly rate KWD\u00A080.000 as €80.00",
                               "Changes Fix's fixed fee KWD\u00A01,200.000 to €900.00",
                               "Restates Cap's hourly rate KWD\u00A090.000 as €90.00",
                               "Changes Cap's cap KWD\u00A01,000.000 to €1,500.00",
                               "Changes Pre's hourly rate KWD\u00A090.000 to €95.00",
                               "Changes Ret's monthly retainer KWD\u00A02,000.000 to €2,500.00"}));

    // And each leaves what its side named.
    service.pick(id, "b", w.at("2025-03-03 09:00:00.000"));
    const auto amountOf = [&](const Uuid& project, bool rate) {
        const Project row = *fetchRecord<Project>(w.a.db(), columnValue(project));
        return rate ? row.rateMinor : row.amountMinor;
    };
    EXPECT_EQ(fetchRecord<Company>(w.a.db(), columnValue(w.co.id))->currencyCode, "EUR");
    EXPECT_EQ(amountOf(w.fix, false), 90000);
    EXPECT_EQ(amountOf(w.cap, false), 150000);
    EXPECT_EQ(amountOf(w.pre, true), 9500);
    EXPECT_EQ(amountOf(w.ret, false), 250000);
    EXPECT_EQ(amountOf(w.general, true), 8000);
}

TEST(ConflictCurrencyWorthTest, ACompanyThatADeleteMadeApartLeftStandingStillNamesItsAmounts) {
    // C deletes Co while B, unaware, records time on General before it: the time stands, and
    // with it Co. Then A moves Co to yen while B types 95 EUR for General's rate.
    Instant clockNow = worldTime("2025-03-01 08:00:00.000");
    TestClock clock{[&] { return clockNow; }};
    const auto at = [&](const std::string& time) {
        clockNow = worldTime(time);
        return clockNow;
    };
    QuestionMac a{"AAAAAAAA-0000-4000-8000-0000000000A1"};
    QuestionMac b{"BBBBBBBB-0000-4000-8000-0000000000B2"};
    QuestionMac c{"CCCCCCCC-0000-4000-8000-0000000000C3"};
    const Company co = CompanyService(a.app).add("Co", "#7C7CF0", "EUR", std::nullopt, true, true,
                                                 at("2025-03-01 08:00:00.000"));
    Project general = fetchRecords<Project>(a.db()).at(0);
    const Project loaded = general;
    general.rateMinor = 8000;
    general = ProjectService(a.app).update(general, loaded, at("2025-03-01 08:00:01.000"),
                                           Calendar::utc());
    ship(a, b);
    ship(a, c);
    b.add(
        ActionKind::entryAdd,
        testing::newEntry(general, worldTime("2025-03-01 09:00:00.000"),
                          worldTime("2025-03-01 10:00:00.000"), std::nullopt, b.key, std::nullopt),
        at("2025-03-01 10:00:00.000"));
    CompanyService(c.app).remove(co.id, at("2025-03-01 11:00:00.000"));
    Company yen = co;
    yen.currencyCode = "JPY";
    CompanyService(a.app).update(yen, co, at("2025-03-02 09:00:00.000"), Calendar::utc());
    Project rated = *fetchRecord<Project>(b.db(), columnValue(general.id));
    const Project before = rated;
    rated.rateMinor = 9500;
    ProjectService(b.app).update(rated, before, at("2025-03-02 10:00:00.000"), Calendar::utc());
    for (QuestionMac* from : {&a, &b, &c}) {
        for (QuestionMac* to : {&a, &b, &c}) {
            if (from != to) ship(*from, *to);
        }
    }
    ASSERT_TRUE(fetchRecord<Company>(a.db(), columnValue(co.id)).has_value());

    const ConflictService::Listing listing = ConflictService(*a.app).list(worldReading(), false);
    std::optional<ConflictDetail> currency;
    for (const ConflictGroup& group : listing.groups) {
        for (const ConflictDetail& detail : group.questions) {
            if (detail.conflict.unit == "currency") currency = detail;
        }
    }
    ASSERT_TRUE(currency.has_value());
    using Amounts = std::vector<ConflictAmount>;
    EXPECT_EQ(currency->amounts.at("a"),
              (Amounts{{general.id, "hourly", "rateMinor", 80, "JPY", "EUR"}}));
    EXPECT_EQ(currency->amounts.at("b"),
              (Amounts{{general.id, "hourly", "rateMinor", 9500, "EUR"}}));
}

}  // namespace
}  // namespace quib
