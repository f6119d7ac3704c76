// The real binary on Macs sharing one folder, as a user found it: one Mac moves a company to
// another currency while another, unaware, edits its projects' money. The question shows
// each side's amounts as they were typed, in the currency and at the scale they were typed
// in, names every amount each side leaves, and a pick says what it changes; two changes in a
// row on one Mac are one question, which a pick answers without raising another.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "cli/SharedFolderFixture.hpp"

namespace quib::cli::testing {
namespace {

// Amounts as the formatter writes them without a locale: the sign or code, a no-break space.
std::string euros(const std::string& amount) {
    return "\u20AC\u00A0" + amount;
}
std::string yen(const std::string& amount) {
    return "\u00A5\u00A0" + amount;
}
std::string dinars(const std::string& amount) {
    return "KWD\u00A0" + amount;
}
std::string dollars(const std::string& amount) {
    return "$\u00A0" + amount;
}

class CurrencyEditsEndToEnd : public SharedFolderMacsTest {
protected:
    explicit CurrencyEditsEndToEnd(std::size_t count = 2) : SharedFolderMacsTest(count) {}

    // Mac A adds Co in `code` with the projects' commands, joins the folder as its first
    // Mac, and every other Mac joins it.
    void startWith(const std::string& code, const std::vector<std::string>& projects) {
        const Environment& macA = macs[0];
        configure(macA);
        environment = macA;
        dataDir = macA.at("QUIB_DATA_DIR");
        CommandTest::ok({"company", "add", "Co", "--currency", code});
        for (const std::string& project : projects) {
            std::vector<std::string> words = {"project"};
            std::size_t start = 0;
            while (start < project.size()) {
                std::size_t space = project.find(' ', start);
                if (space == std::string::npos) space = project.size();
                words.push_back(project.substr(start, space - start));
                start = space + 1;
            }
            CommandTest::ok(words);
        }
        CommandTest::ok({"logsync", "now"});
        now += std::chrono::seconds{60};
        const std::string joined = CommandTest::ok({"logsync", "now"});
        ASSERT_EQ(joined.rfind("Joined the folder as its first Mac.\n", 0), 0u) << joined;
        for (std::size_t i = 1; i < macs.size(); ++i) {
            configure(macs[i]);
            ok(macs[i], "logsync now");
        }
    }

    void syncAll(int rounds = 2) {
        for (int round = 0; round < rounds; ++round) {
            for (const Environment& mac : macs) ok(mac, "logsync now");
        }
    }

    // The one open question, as each Mac lists it, the same on all of them; its id.
    std::string theQuestion() {
        const Json listed = okJson(macs[0], "conflict list");
        EXPECT_EQ(listed.size(), 1u) << listed.dump();
        if (listed.size() != 1 || listed[0]["questions"].size() != 1) return {};
        for (const Environment& mac : macs) EXPECT_EQ(okJson(mac, "conflict list"), listed);
        return listed[0]["questions"][0]["id"].get<std::string>().substr(0, 8);
    }

    // The picking Mac lists Co's projects so, then every Mac once all have synced, and none
    // holds a question any more.
    void expectEverywhere(const std::string& projects) {
        EXPECT_EQ(ok(macs[0], "project list -c Co"), projects);
        syncAll(1);
        for (const Environment& mac : macs) {
            EXPECT_EQ(ok(mac, "project list -c Co"), projects);
            EXPECT_EQ(ok(mac, "conflict list"), "No open questions.\n");
        }
    }

    static std::string line(const std::string& text, const std::string& start) {
        const std::size_t at = ("\n" + text).find("\n" + start);
        if (at == std::string::npos) return {};
        const std::size_t end = text.find('\n', at);
        return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
};

// Co in euros, General at 80.00 EUR/h with two hours of time. A moves Co to yen while B,
// unaware, types 95 for General's rate in euros.
class RateAgainstYen : public CurrencyEditsEndToEnd {
protected:
    std::string openQuestion() {
        startWith("EUR", {"edit General -c Co --rate 80"});
        ok(macs[0], "entry add -p General --start '-1d 09:00' --duration 2h");
        ok(macs[0], "company edit Co --currency JPY --force");
        EXPECT_EQ(ok(macs[1], "project edit General -c Co --rate 95"),
                  "Updated: Co \u00B7 General (hourly 95.00 EUR/h)\n");
        syncAll();
        const std::string id = theQuestion();
        if (id.empty()) return id;

        // Each side's amounts as typed: the change's in yen, restated from the euros they were
        // typed in, B's in euros and cents; nowhere 9500 minor units as yen.
        const Json questions = okJson(macs[1], "conflict list").at(0).at("questions");
        const std::string listed = ok(macs[1], "conflict list");
        EXPECT_EQ(line(listed, "  " + id),
                  "  " + id + "  money  currency  a: " + name(questions, 0) +
                      " currencyCode=JPY General " + yen("80") + "/h (restated from EUR)  b: " +
                      name(questions, 1) + " General " + euros("95.00") + "/h  (a stands for now)")
            << listed;
        const std::string shown = ok(macs[0], "conflict show " + id);
        EXPECT_NE(line(shown, "  SHOWING NOW: JPY General " + yen("80") + "/h (restated from EUR)"),
                  "")
            << shown;
        EXPECT_NE(line(shown, "  OTHER: " + euros("95.00") + "/h General"), "") << shown;
        EXPECT_NE(line(shown, "  Picking it: Drops General's hourly rate " + euros("95.00") + "."),
                  "")
            << shown;
        EXPECT_NE(line(shown, "  Picking it: Changes General's hourly rate " + yen("80") + " to " +
                                  euros("95.00") + "."),
                  "")
            << shown;
        EXPECT_EQ(shown.find("9500"), std::string::npos) << shown;

        const Json json = okJson(macs[0], "conflict show " + id);
        const Json& sides = json.at("sides");
        EXPECT_EQ(sides.at(0).at("amounts"),
                  Json::parse(R"([{"amount":"80","amountMinor":80,"billingType":"hourly",)"
                              R"("currency":"JPY","field":"rateMinor","project":")" +
                              generalId() + R"(","typedIn":"EUR"}])"));
        EXPECT_EQ(sides.at(1).at("amounts"),
                  Json::parse(R"([{"amount":"95.00","amountMinor":9500,"billingType":"hourly",)"
                              R"("currency":"EUR","field":"rateMinor","project":")" +
                              generalId() + R"("}])"));
        EXPECT_EQ(sides.at(1).at("amountsText"), "General " + euros("95.00") + "/h");
        // Under B's side the company stays in euros, and holds no project's figure.
        EXPECT_EQ(json.at("under").at("b").at("currencyCode"), "EUR");
        EXPECT_FALSE(json.at("under").at("b").contains("rateMinor"));
        return id;
    }

    static std::string name(const Json& questions, std::size_t side) {
        return questions.at(0).at("sides").at(side).at("machineName").get<std::string>();
    }
    std::string generalId() const {
        return okJson(macs[0], "project list -c Co").at(0).at("id").get<std::string>();
    }
};

TEST_F(RateAgainstYen, PickingTheChangeDropsTheRateTypedApartAndSaysSo) {
    const std::string id = openQuestion();
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(ok(macs[1], "conflict pick " + id + " a -y"),
              "Picked a for " + id + ". Drops General's hourly rate " + euros("95.00") + ".\n");
    std::swap(macs[0], macs[1]);
    expectEverywhere(
        "Company  Project  Billing\n"
        "-------  -------  ---------------\n"
        "Co       General  hourly 80 JPY/h\n");
}

TEST_F(RateAgainstYen, PickingTheEditKeepsItAsTypedAndSaysWhatMoves) {
    const std::string id = openQuestion();
    ASSERT_FALSE(id.empty());
    const Json picked = okJson(macs[0], "conflict pick " + id + " b -y");
    EXPECT_EQ(picked.at("asks"),
              Json::array({"Changes General's hourly rate " + yen("80") + " to " + euros("95.00")}))
        << picked.dump();
    expectEverywhere(
        "Company  Project  Billing\n"
        "-------  -------  ------------------\n"
        "Co       General  hourly 95.00 EUR/h\n");
}

// Co in euros with a fixed fee, a capped project, prepaid hours and a retainer. A moves Co to
// dinars, of three digits, while B, unaware, edits one figure of each.
class FourEditsAgainstDinars : public CurrencyEditsEndToEnd {
protected:
    std::string openQuestion() {
        startWith("EUR", {"add Fix -c Co --billing fixed-fee --amount 1200",
                          "add Cap -c Co --billing capped-hourly --rate 90 --amount 1000",
                          "add Pre -c Co --billing prepaid-hours --rate 90 --prepaid-hours 10",
                          "add Ret -c Co --billing monthly-retainer --amount 2000"});
        ok(macs[0], "company edit Co --currency KWD --force");
        ok(macs[1], "project edit Fix -c Co --amount 900");
        ok(macs[1], "project edit Cap -c Co --amount 1500");
        ok(macs[1], "project edit Pre -c Co --rate 95");
        ok(macs[1], "project edit Ret -c Co --amount 2500");
        syncAll();
        const std::string id = theQuestion();
        if (id.empty()) return id;

        const std::string change = "Fix " + dinars("1200.000") + ", Cap " + dinars("1000.000") +
                                   ", Pre " + dinars("90.000") + "/h, Ret " + dinars("2000.000") +
                                   " (restated from EUR)";
        const std::string edits = "Fix " + euros("900.00") + ", Cap " + euros("1500.00") +
                                  ", Pre " + euros("95.00") + "/h, Ret " + euros("2500.00");
        const std::string shown = ok(macs[1], "conflict show " + id);
        EXPECT_NE(line(shown, "  SHOWING NOW: KWD " + change), "") << shown;
        EXPECT_NE(line(shown, "  OTHER: " + edits), "") << shown;
        const Json listed = okJson(macs[1], "conflict list");
        const Json& sides = listed.at(0).at("questions").at(0).at("sides");
        EXPECT_EQ(sides.at(0).at("amountsText"), change);
        EXPECT_EQ(sides.at(1).at("amountsText"), edits);
        EXPECT_EQ(sides.at(0).at("amounts").size(), 4u);
        for (const Json& amount : sides.at(0).at("amounts")) {
            EXPECT_EQ(amount.at("currency"), "KWD");
            EXPECT_EQ(amount.at("typedIn"), "EUR");
        }
        return id;
    }
};

TEST_F(FourEditsAgainstDinars, PickingTheChangeNamesEveryEditItDrops) {
    const std::string id = openQuestion();
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(ok(macs[0], "conflict pick " + id + " a -y"),
              "Picked a for " + id + ". Drops Fix's fixed fee " + euros("900.00") +
                  ". Drops Cap's cap " + euros("1500.00") + ". Drops Pre's hourly rate " +
                  euros("95.00") + ". Drops Ret's monthly retainer " + euros("2500.00") + ".\n");
    expectEverywhere(
        "Company  Project  Billing                                             Progress\n"
        "-------  -------  --------------------------------------------------  "
        "--------------------------------\n"
        "Co       General  hourly, no rate\n"
        "Co       Fix      fixed fee 1200.000 KWD\n"
        "Co       Cap      capped hourly 90.000 KWD/h, cap 1000.000 KWD/month  "
        "0.000 of 1000.000 KWD this month\n"
        "Co       Pre      prepaid 10h, then 90.000 KWD/h                      0m of 10h used\n"
        "Co       Ret      retainer 2000.000 KWD/month\n");
}

TEST_F(FourEditsAgainstDinars, PickingTheEditsNamesEveryAmountThatMoves) {
    const std::string id = openQuestion();
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(ok(macs[1], "conflict pick " + id + " b -y"),
              "Picked b for " + id + ". Changes Fix's fixed fee " + dinars("1200.000") + " to " +
                  euros("900.00") + ". Restates Cap's hourly rate " + dinars("90.000") + " as " +
                  euros("90.00") + ". Changes Cap's cap " + dinars("1000.000") + " to " +
                  euros("1500.00") + ". Changes Pre's hourly rate " + dinars("90.000") + " to " +
                  euros("95.00") + ". Changes Ret's monthly retainer " + dinars("2000.000") +
                  " to " + euros("2500.00") + ".\n");
    std::swap(macs[0], macs[1]);
    expectEverywhere(
        "Company  Project  Billing                                           Progress\n"
        "-------  -------  ------------------------------------------------  "
        "------------------------------\n"
        "Co       General  hourly, no rate\n"
        "Co       Fix      fixed fee 900.00 EUR\n"
        "Co       Cap      capped hourly 90.00 EUR/h, cap 1500.00 EUR/month  "
        "0.00 of 1500.00 EUR this month\n"
        "Co       Pre      prepaid 10h, then 95.00 EUR/h                     0m of 10h used\n"
        "Co       Ret      retainer 2500.00 EUR/month\n");
}

// Three Macs. Co in yen. A moves it to euros, types 50.25 for General and moves it on to
// dollars; B, unaware, types 7500 yen; C only watches, and picks.
class TwoChangesAgainstYen : public CurrencyEditsEndToEnd {
protected:
    TwoChangesAgainstYen() : CurrencyEditsEndToEnd(3) {}

    std::string openQuestion() {
        startWith("JPY", {});
        ok(macs[0], "company edit Co --currency EUR --force");
        ok(macs[0], "project edit General -c Co --rate 50.25");
        ok(macs[0], "company edit Co --currency USD --force");
        ok(macs[1], "project edit General -c Co --rate 7500");
        syncAll();
        // One question, about the dollars the line ends in, listed and counted alike.
        const std::string id = theQuestion();
        if (id.empty()) return id;
        const std::string shown = ok(macs[2], "conflict show " + id);
        EXPECT_NE(line(shown, "Showing USD \u00B7 Co"), "") << shown;
        EXPECT_NE(line(shown,
                       "  SHOWING NOW: USD General " + dollars("50.25") + "/h (restated from EUR)"),
                  "")
            << shown;
        EXPECT_NE(line(shown, "  OTHER: " + yen("7500") + "/h General"), "") << shown;
        EXPECT_EQ(shown.find("EUR " + std::string("SHOWING")), std::string::npos);
        const Json json = okJson(macs[2], "conflict show " + id);
        EXPECT_EQ(json.at("sides").at(0).at("values").at("currencyCode"), "USD");
        EXPECT_EQ(okJson(macs[2], "status").at("needsDecision"), 1);
        return id;
    }

    // After the pick no Mac holds an open question, and every Mac's whole list holds the
    // one question the pick answered.
    void expectOneAnswered(const std::string& id) {
        for (const Environment& mac : macs) {
            const Json all = okJson(mac, "conflict list --all");
            ASSERT_EQ(all.size(), 1u) << all.dump();
            ASSERT_EQ(all[0]["questions"].size(), 1u) << all.dump();
            EXPECT_EQ(all[0]["questions"][0]["id"].get<std::string>().substr(0, 8), id);
            EXPECT_FALSE(all[0]["questions"][0]["closedBy"].is_null());
        }
    }
};

TEST_F(TwoChangesAgainstYen, PickingTheYenLeavesThemAsTypedAndAsksNothingMore) {
    const std::string id = openQuestion();
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(ok(macs[2], "conflict pick " + id + " b -y"),
              "Picked b for " + id + ". Changes General's hourly rate " + dollars("50.25") +
                  " to " + yen("7500") + ".\n");
    std::swap(macs[0], macs[2]);
    expectEverywhere(
        "Company  Project  Billing\n"
        "-------  -------  -----------------\n"
        "Co       General  hourly 7500 JPY/h\n");
    expectOneAnswered(id);
}

TEST_F(TwoChangesAgainstYen, PickingTheDollarsKeepsTheRateTypedOnTheWay) {
    const std::string id = openQuestion();
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(ok(macs[2], "conflict pick " + id + " a -y"),
              "Picked a for " + id + ". Drops General's hourly rate " + yen("7500") + ".\n");
    std::swap(macs[0], macs[2]);
    expectEverywhere(
        "Company  Project  Billing\n"
        "-------  -------  ------------------\n"
        "Co       General  hourly 50.25 USD/h\n");
    expectOneAnswered(id);
}

}  // namespace
}  // namespace quib::cli::testing
