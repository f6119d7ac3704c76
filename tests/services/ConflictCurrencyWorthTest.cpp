// A currency question made through the services on two Macs: the amounts each Mac shows
// while it is open and after a pick of either side keep the worth they were typed with, on
// every Mac whatever order the logs reach it in, and the plan of each side names every
// amount it restates.
#include <gtest/gtest.h>

#include <optional>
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
    // change's side, General's euros into yen for Fee's.
    const std::string feeInEuros = "Restates Fee's fixed fee ¥7,500 as €7,500.00";
    const std::string rateInYen = "Restates General's hourly rate €50.00 as ¥50";
    struct Case {
        std::string name;
        std::string feeAt;
        Shown open;
        std::string changeLetter;  // the side of the currency change
    };
    const std::vector<Case> cases = {
        {"the change first: it stands for now", "2025-03-02 10:00:00.000", euros, "a"},
        {"Fee first: it stands for now", "2025-03-02 08:00:00.000", yens, "b"},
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
            EXPECT_EQ(asksOf(c.changeLetter), std::vector<std::string>{feeInEuros});
            EXPECT_EQ(asksOf(feeLetter), std::vector<std::string>{rateInYen});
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

}  // namespace
}  // namespace quib
