// `status` through `run` on a data folder whose pick another Mac overruled: the note after a
// blank line, the JSON list, and the notes the app dismissed left out.
#include <gtest/gtest.h>

#include "cli/CommandFixture.hpp"
#include "services/ConflictService.hpp"
#include "services/QuestionMacs.hpp"
#include "settings/UserDefaults.hpp"

namespace quib::cli::testing {
namespace {

using quib::testing::QuestionMac;

const std::string note = "Your pick on Design review was overruled: Mac A decided first.";

class StatusOverruledTest : public CommandTest {
protected:
    Instant at(const std::string& hms) { return *parseStoredInstant("2024-04-30 " + hms + ".000"); }

    // Mac A and this folder change one company apart, then each picks another side of the
    // question before syncing, Mac A first. Answers this folder's decision.
    std::string pickedApart() {
        Instant clockNow = at("09:00:00");
        TestClock clock{[&] { return clockNow; }};
        std::shared_ptr<AppDatabase> folder = writable();
        QuestionMac here{folder, *folder->deviceKey()};
        QuestionMac macA{"AAAAAAAA-0000-4000-8000-0000000000A1"};
        macA.name("Mac A", at("09:00:00"));
        const Company company = macA.add(
            ActionKind::companyCreate,
            quib::testing::newCompany("Design review", "EUR", std::nullopt, 0), at("09:01:00"));
        quib::testing::swap(macA, here);
        const std::string sql = "UPDATE company SET currencyCode = ? WHERE id = ?";
        macA.exec(ActionKind::companyEdit, at("09:02:00"), sql,
                  {std::string("USD"), columnValue(company.id)});
        here.exec(ActionKind::companyEdit, at("09:02:01"), sql,
                  {std::string("GBP"), columnValue(company.id)});
        quib::testing::swap(macA, here);
        clockNow = at("10:00:00");
        const std::vector<ConflictGroup> groups = ConflictService(*here.app).list(false, clockNow);
        EXPECT_EQ(groups.size(), 1u);
        const std::string id = groups.at(0).questions.at(0).conflict.id.text();
        ConflictService(*macA.app).pick(id, "a", at("10:00:00"));
        clockNow = at("10:05:00");
        const std::string mine =
            *ConflictService(*here.app).pick(id, "b", at("10:05:00")).front().decision;
        quib::testing::swap(macA, here);
        return mine;
    }
};

TEST_F(StatusOverruledTest, AnOverruledPickIsANoticeUnlessTheAppDismissedIt) {
    const std::string mine = pickedApart();
    environment["QUIB_DEFAULTS_SUITE"] = (root / "suite").string();

    const std::string text = ok({"status", "--style", "plain"});
    EXPECT_NE(text.find("\n\nNotice: " + note + "\n"), std::string::npos) << text;
    EXPECT_EQ(okJson({"status"}).at("overruled"), Json::array({note}));

    // Dismissed in the app: neither the line nor the key.
    UserDefaults::file(root / "suite.plist")
        .setArray(ConflictService::overruledSeenKey,
                  {PlistValue::string("someone:1"), PlistValue::string(mine)});
    EXPECT_EQ(ok({"status", "--style", "plain"}).find("overruled"), std::string::npos);
    EXPECT_FALSE(okJson({"status"}).contains("overruled"));

    // Another store, which dismissed nothing.
    environment["QUIB_DEFAULTS_SUITE"] = (root / "other").string();
    EXPECT_EQ(okJson({"status"}).at("overruled"), Json::array({note}));
}

TEST_F(StatusOverruledTest, WithoutDecisionsThereIsNoNote) {
    writable();
    EXPECT_FALSE(okJson({"status"}).contains("overruled"));
}

}  // namespace
}  // namespace quib::cli::testing
