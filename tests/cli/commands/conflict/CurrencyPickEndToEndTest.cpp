// The real binary on two Macs sharing one folder, as a user found it: A moves a company from
// yen to euros and types a rate in euros, while B, unaware, adds a fixed-fee project in yen.
// While the currency question is open, and after a pick of either side on both Macs, every
// amount reads what was typed, in the currency the company then has; the question and the
// pick name each amount that moves, from what shows to what the pick leaves.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "cli/SharedFolderFixture.hpp"

namespace quib::cli::testing {
namespace {

class CurrencyPickEndToEnd : public SharedFolderMacsTest {
protected:
    CurrencyPickEndToEnd() : SharedFolderMacsTest(2) {}

    static bool hasLine(const std::string& text, const std::string& line) {
        return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
    }

    // The steps, up to the open question; answers its id.
    std::string openQuestion() {
        const Environment& macA = macs[0];
        const Environment& macB = macs[1];
        configure(macA);
        environment = macA;
        dataDir = macA.at("QUIB_DATA_DIR");
        CommandTest::ok({"company", "add", "Yen", "--currency", "JPY"});
        CommandTest::ok({"logsync", "now"});
        now += std::chrono::seconds{60};
        const std::string joined = CommandTest::ok({"logsync", "now"});
        EXPECT_EQ(joined.rfind("Joined the folder as its first Mac.\n", 0), 0u) << joined;
        configure(macB);
        ok(macB, "logsync now");
        EXPECT_EQ(ok(macB, "project list -c Yen"),
                  "Company  Project  Billing\n"
                  "-------  -------  ---------------\n"
                  "Yen      General  hourly, no rate\n");

        ok(macA, "company edit Yen --currency EUR");
        EXPECT_EQ(ok(macA, "project edit General -c Yen --rate 50"),
                  "Updated: Yen \u00B7 General (hourly 50.00 EUR/h)\n");
        EXPECT_EQ(ok(macB, "project add Fee -c Yen --billing fixed-fee --amount 7500"),
                  "Added: Yen \u00B7 Fee (fixed fee 7500 JPY)\n");
        for (const Environment* mac : {&macA, &macB, &macA}) ok(*mac, "logsync now");

        const Json listed = okJson(macA, "conflict list");
        EXPECT_EQ(listed.size(), 1u) << listed.dump();
        if (listed.size() != 1) return {};
        return listed[0]["questions"][0]["id"].get<std::string>();
    }

    // The picking Mac lists the company's projects so, and the other once both have synced.
    void expectBoth(const std::string& list) {
        EXPECT_EQ(ok(macs[0], "project list -c Yen"), list);
        ok(macs[0], "logsync now");
        ok(macs[1], "logsync now");
        EXPECT_EQ(ok(macs[1], "project list -c Yen"), list);
    }

    const std::string inEuros =
        "Company  Project  Billing\n"
        "-------  -------  ---------------------\n"
        "Yen      General  hourly 50.00 EUR/h\n"
        "Yen      Fee      fixed fee 7500.00 EUR\n";
    const std::string inYen =
        "Company  Project  Billing\n"
        "-------  -------  ------------------\n"
        "Yen      General  hourly 50 JPY/h\n"
        "Yen      Fee      fixed fee 7500 JPY\n";
    // Amounts as the formatter writes them without a locale: the sign, a no-break space.
    const std::string feeInEuros =
        "Restates Fee's fixed fee \u00A5\u00A07500 as \u20AC\u00A07500.00";
    const std::string rateInYen =
        "Restates General's hourly rate \u20AC\u00A050.00 as \u00A5\u00A050";
    // Fee's amount as it showed while the change stood, back to what was typed.
    const std::string feeBack = "Restates Fee's fixed fee \u20AC\u00A07500.00 as \u00A5\u00A07500";
};

TEST_F(CurrencyPickEndToEnd, WhileOpenTheTypedYenReadAsYenInEurosAndTheQuestionNamesWhatMoves) {
    const std::string id = openQuestion();
    ASSERT_FALSE(id.empty());
    // The change came first: it stands for now, and Fee's 7500 JPY read as 7500.00 EUR.
    EXPECT_EQ(ok(macs[0], "project list -c Yen"), inEuros);
    EXPECT_EQ(ok(macs[1], "project list -c Yen"), inEuros);

    const std::string shown = ok(macs[1], "conflict show " + id.substr(0, 8));
    EXPECT_TRUE(hasLine(shown, "Open: a stands until you pick.")) << shown;
    const std::size_t sideB = shown.find("\nb: ");
    ASSERT_NE(sideB, std::string::npos) << shown;
    EXPECT_TRUE(hasLine(shown.substr(0, sideB), "  Picking it: " + feeInEuros + ".")) << shown;
    EXPECT_TRUE(hasLine(shown.substr(sideB), "  Picking it: " + rateInYen + ".")) << shown;
}

TEST_F(CurrencyPickEndToEnd, PickingFeesSideKeepsTheRateTypedInEurosAtItsWorthInYen) {
    const std::string id = openQuestion();
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(ok(macs[0], "conflict pick " + id.substr(0, 8) + " b -y"),
              "Picked b for " + id.substr(0, 8) + ". " + rateInYen + ". " + feeBack + ".\n");
    expectBoth(inYen);
    EXPECT_TRUE(okJson(macs[1], "conflict list").empty());
}

TEST_F(CurrencyPickEndToEnd, PickingTheChangesSideKeepsFeesYenAtTheirWorthInEuros) {
    const std::string id = openQuestion();
    ASSERT_FALSE(id.empty());
    const Json picked = okJson(macs[1], "conflict pick " + id.substr(0, 8) + " a -y");
    EXPECT_EQ(picked.at("asks"), Json::array({feeInEuros})) << picked.dump();
    EXPECT_EQ(ok(macs[1], "project list -c Yen"), inEuros);
    ok(macs[1], "logsync now");
    ok(macs[0], "logsync now");
    EXPECT_EQ(ok(macs[0], "project list -c Yen"), inEuros);
    EXPECT_TRUE(okJson(macs[0], "conflict list").empty());
}

}  // namespace
}  // namespace quib::cli::testing
