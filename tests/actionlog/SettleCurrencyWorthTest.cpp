// A currency question between a company's currency change and money its projects got on a
// machine that did not know of it: whichever side stands, while the question is open and
// after a pick of either side, every amount keeps the worth it was typed with; a line of
// changes meeting the same edits is one question, and a pick answers only the question it
// names. Replayed into a scratch database, as every Mac derives its rows.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "SettleFixture.hpp"
#include "actionlog/ActionLog.hpp"
#include "actionlog/ActionSyncReplay.hpp"
#include "actionlog/Settle.hpp"
#include "database/Database.hpp"
#include "database/Row.hpp"
#include "database/SchemaTemplate.hpp"
#include "model/MoneyLimits.hpp"

namespace quib::Settle {
// A named namespace: unity batches join the test files' anonymous namespaces.
namespace currency_worth_test {

using namespace quib::testing;

const Uuid yen = recordUuid(70);
const Uuid general = recordUuid(71);
const Uuid fee = recordUuid(72);
const Uuid own = recordUuid(73);

Act insertOf(const std::string& machine, std::int64_t seq, const std::string& table,
             const Uuid& target, std::map<std::string, std::string> fields, std::int64_t at,
             std::optional<std::string> seen = std::nullopt) {
    fields["id"] = idLiteral(target);
    fields["createdAt"] = "'2025-01-01 09:00:00.000'";
    fields["updatedAt"] = "'2025-01-01 09:00:00.000'";
    return {.machine = machine,
            .seq = seq,
            .table = table,
            .target = target,
            .op = "insert",
            .fields = encodeFieldsJSON(fields),
            .kind = table + ".create",
            .seen = std::move(seen),
            .at = at};
}

Act projectOf(const std::string& machine, std::int64_t seq, const Uuid& id, const std::string& name,
              std::map<std::string, std::string> money, std::int64_t at,
              std::optional<std::string> seen = std::nullopt) {
    money["companyId"] = idLiteral(yen);
    money["name"] = quoted(name);
    if (!money.contains("billingType")) money["billingType"] = "'hourly'";
    if (!money.contains("currencyCode")) money["currencyCode"] = "'JPY'";
    return insertOf(machine, seq, "project", id, std::move(money), at, std::move(seen));
}

Act editOf(const std::string& machine, std::int64_t seq, const std::string& table,
           const Uuid& target, const std::map<std::string, std::string>& fields, std::int64_t at,
           std::optional<std::string> seen = std::nullopt, std::string kind = "project.edit",
           std::optional<std::string> group = std::nullopt) {
    return {.machine = machine,
            .seq = seq,
            .table = table,
            .target = target,
            .fields = encodeFieldsJSON(fields),
            .kind = std::move(kind),
            .seen = std::move(seen),
            .at = at,
            .group = std::move(group)};
}

// A's currency change of the company with the rescales of its write, as the company
// service writes them: rescales first, then the company row, all in one group.
std::vector<Act> currencyChange(
    std::int64_t firstSeq, const std::string& code,
    const std::vector<std::pair<Uuid, std::map<std::string, std::string>>>& rescales,
    std::int64_t at) {
    std::vector<Act> acts;
    const std::string group = "to-" + code;
    std::int64_t seq = firstSeq;
    for (const auto& [project, fields] : rescales) {
        std::map<std::string, std::string> moved = fields;
        moved["currencyCode"] = quoted(code);
        acts.push_back(
            editOf(machineA, seq++, "project", project, moved, at, {}, "project.rescale", group));
    }
    acts.push_back(editOf(machineA, seq, "company", yen, {{"currencyCode", quoted(code)}}, at, {},
                          "company.edit", group));
    return acts;
}

Act pickOf(const std::string& chosen, const std::string& seen, std::int64_t at) {
    return {.machine = machineC,
            .seq = 1,
            .table = "decision",
            .target = recordUuid(90),
            .op = "insert",
            .fields = encodeFieldsJSON({{"id", idLiteral(recordUuid(90))},
                                        {"tbl", "'company'"},
                                        {"record", idLiteral(yen)},
                                        {"unit", "'currency'"},
                                        {"chosen", quoted(chosen)},
                                        {"createdAt", "'2025-01-01 09:00:00.000'"}}),
            .kind = "decision.create",
            .seen = seen,
            .at = at};
}

// The company and its General project in yen on A; B had seen both.
std::vector<Act> yenCompany() {
    return {
        insertOf(machineA, 1, "company", yen,
                 {{"name", "'Yen'"}, {"colorHex", "'#7C7CF0'"}, {"currencyCode", "'JPY'"}}, 1000),
        projectOf(machineA, 2, general, "General", {}, 1000)};
}
const std::string sawYen = seenOf(machineA, 2);

struct Replayed {
    std::map<Uuid, Row> rows;
    std::vector<Question> questions;

    std::int64_t integer(const Uuid& id, const std::string& column) const {
        return rows.at(id).integer(column);
    }
    std::string code(const Uuid& id) const { return rows.at(id).text("currencyCode"); }
};

// Settled with the schema's own cascades, as a replay settles.
Settle::Run settledRun(const std::vector<Act>& acts) {
    Database schema = SchemaTemplate::freshSchemaDatabase();
    Settle::Run run = items(makeAll(acts), Schema::read(schema));
    runPasses(run);
    return run;
}

Replayed replay(const std::vector<Act>& acts) {
    ActionSync::Replayed replayed = ActionSync::scratchReplay(makeAll(acts));
    Replayed out;
    for (LoggedTable table : {LoggedTable::company, LoggedTable::project}) {
        for (const Row& row : replayed.rows.at(table)) out.rows.emplace(row.uuid("id"), row);
    }
    out.questions = std::move(replayed.questions);
    return out;
}

// The steps the lead found: A moves the company to euros and types a rate of 50.00 EUR for
// General; B, unaware, adds the fixed-fee project Fee at 7500 JPY.
std::vector<Act> foundLog(std::int64_t feeAt) {
    std::vector<Act> acts = yenCompany();
    for (Act& act : currencyChange(3, "EUR", {{general, {}}}, 2000)) acts.push_back(act);
    acts.push_back(editOf(machineA, 5, "project", general, {{"rateMinor", "5000"}}, 3000));
    acts.push_back(projectOf(machineB, 1, fee, "Fee",
                             {{"billingType", "'fixedFee'"}, {"amountMinor", "7500"}}, feeAt,
                             sawYen));
    return acts;
}

TEST(SettleCurrencyWorthTest, WhicheverSideOfTheCurrencyQuestionStandsAnAmountKeepsItsWorth) {
    const std::string change = machineA + ":4";
    const std::string project = machineB + ":1";
    const std::string sawAll = R"({")" + machineA + R"(":5,")" + machineB + R"(":1})";
    struct Case {
        std::string name;
        std::int64_t feeAt;
        std::optional<std::string> pick;
        std::string company;
        std::int64_t generalRate;
        std::int64_t feeAmount;
    };
    const std::vector<Case> cases = {
        {"open, the change first: Fee's 7500 JPY stand as 7,500.00 EUR",
         4000,
         {},
         "EUR",
         5000,
         750000},
        {"open, Fee first: the 50.00 EUR typed for General stand as 50 JPY",
         1500,
         {},
         "JPY",
         50,
         7500},
        {"the change first, its side picked", 4000, change, "EUR", 5000, 750000},
        {"the change first, Fee's side picked", 4000, project, "JPY", 50, 7500},
        {"Fee first, the change's side picked", 1500, change, "EUR", 5000, 750000},
        {"Fee first, its own side picked", 1500, project, "JPY", 50, 7500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Act> acts = foundLog(c.feeAt);
        if (c.pick) acts.push_back(pickOf(*c.pick, sawAll, 9000));
        const Replayed replayed = replay(acts);
        EXPECT_EQ(replayed.code(yen), c.company);
        EXPECT_EQ(replayed.integer(general, "rateMinor"), c.generalRate);
        EXPECT_EQ(replayed.code(general), c.company);
        EXPECT_EQ(replayed.integer(fee, "amountMinor"), c.feeAmount);
        EXPECT_EQ(replayed.code(fee), c.company);
        // The question itself still offers what each side typed.
        ASSERT_EQ(replayed.questions.size(), 1u);
        const Question& question = replayed.questions[0];
        EXPECT_EQ(question.closedBy.has_value(), c.pick.has_value());
        for (const Side& side : question.sides) {
            if (side.head != project) continue;
            EXPECT_EQ(side.values.at("amountMinor"), "7500");
            EXPECT_EQ(side.values.at("currencyCode"), "'JPY'");
        }
    }
}

TEST(SettleCurrencyWorthTest, RatesFeesRetainersAndCapsMoveByTheRescaleOfACurrencyChange) {
    // B's projects, made in yen while A moved the company to euros first: restated into euros.
    std::vector<Act> acts = yenCompany();
    for (Act& act : currencyChange(3, "EUR", {{general, {}}}, 2000)) acts.push_back(act);
    acts.push_back(projectOf(machineB, 1, fee, "Retainer",
                             {{"billingType", "'monthlyRetainer'"}, {"amountMinor", "7500"}}, 3000,
                             sawYen));
    acts.push_back(
        projectOf(machineB, 2, own, "Capped",
                  {{"billingType", "'cappedHourly'"}, {"rateMinor", "99"}, {"amountMinor", "5"}},
                  3000, sawYen));
    Replayed replayed = replay(acts);
    EXPECT_EQ(replayed.integer(fee, "amountMinor"), 750000);
    EXPECT_EQ(replayed.integer(own, "rateMinor"), 9900);
    EXPECT_EQ(replayed.integer(own, "amountMinor"), 500);
    EXPECT_EQ(replayed.code(own), "EUR");

    // A's figures typed in euros after the change, which gives way to B's project made
    // first: into yen, halves away from zero as the company's own rescale rounds them.
    acts = yenCompany();
    acts.push_back(projectOf(machineB, 1, fee, "Fee", {{"amountMinor", "1"}}, 1500, sawYen));
    for (Act& act : currencyChange(3, "EUR", {{general, {}}}, 2000)) acts.push_back(act);
    acts.push_back(editOf(machineA, 5, "project", general,
                          {{"billingType", "'cappedHourly'"},
                           {"rateMinor", "12345"},
                           {"amountMinor", "150"},
                           {"prepaidSeconds", "7200"},
                           {"capReset", "'monthly'"}},
                          3000));
    replayed = replay(acts);
    EXPECT_EQ(replayed.code(yen), "JPY");
    EXPECT_EQ(replayed.integer(general, "rateMinor"), 123);
    EXPECT_EQ(replayed.integer(general, "amountMinor"), 2);
    EXPECT_EQ(replayed.integer(general, "prepaidSeconds"), 7200);
    EXPECT_EQ(replayed.rows.at(general).text("billingType"), "cappedHourly");
    EXPECT_EQ(replayed.code(general), "JPY");
}

TEST(SettleCurrencyWorthTest, ARestatementStopsAtTheMostAFigureTakes) {
    // Yen to dinars multiplies the minor units by a thousand.
    struct Case {
        std::string name;
        std::string rate;
        std::string amount;
        std::int64_t rateAfter;
        std::int64_t amountAfter;
    };
    const std::vector<Case> cases = {
        {"within the bounds", "20000", "5000000", 20000000, 5000000000},
        {"past them: held at the most", "20000000", "5000000000", MoneyLimits::maxRateMinor,
         MoneyLimits::maxAmountMinor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Act> acts = yenCompany();
        for (Act& act : currencyChange(3, "KWD", {{general, {}}}, 2000)) acts.push_back(act);
        acts.push_back(projectOf(
            machineB, 1, fee, "Fee",
            {{"billingType", "'cappedHourly'"}, {"rateMinor", c.rate}, {"amountMinor", c.amount}},
            3000, sawYen));
        Settle::Run run = settledRun(acts);
        const Replayed replayed = replay(acts);
        EXPECT_EQ(replayed.integer(fee, "rateMinor"), c.rateAfter);
        EXPECT_EQ(replayed.integer(fee, "amountMinor"), c.amountAfter);
        // The restatements say where they stopped.
        const std::size_t insert = run.items.size() - 1;
        ASSERT_NE(run.restated, nullptr);
        ASSERT_EQ(run.restated->at(insert).size(), 2u);
        const bool held = c.rateAfter == MoneyLimits::maxRateMinor;
        EXPECT_EQ(
            run.restated->at(insert)[0],
            (Restatement{"rateMinor", c.rate, "JPY", std::to_string(c.rateAfter), "KWD", held}));
        EXPECT_EQ(run.restated->at(insert)[1].held, held);
    }
}

TEST(SettleCurrencyWorthTest, AProjectWithACurrencyOfItsOwnKeepsIt) {
    // `own` keeps dollars under the yen company; A's change rescales it with the rest, then A
    // types its rate as the euros it showed. B's project made first makes the change give
    // way: General goes back to yen, `own` back to its dollars, of the same digits as euros.
    std::vector<Act> acts = yenCompany();
    acts.push_back(projectOf(machineA, 3, own, "Own",
                             {{"currencyCode", "'USD'"}, {"rateMinor", "8000"}}, 1000));
    acts.push_back(projectOf(machineB, 1, fee, "Fee", {}, 1500, seenOf(machineA, 3)));
    for (Act& act :
         currencyChange(4, "EUR", {{general, {}}, {own, {{"rateMinor", "800000"}}}}, 2000)) {
        acts.push_back(act);
    }
    acts.push_back(editOf(machineA, 7, "project", general, {{"rateMinor", "5000"}}, 3000));
    acts.push_back(editOf(machineA, 8, "project", own, {{"rateMinor", "9000"}}, 3000));
    const Replayed replayed = replay(acts);
    EXPECT_EQ(replayed.code(yen), "JPY");
    EXPECT_EQ(replayed.integer(general, "rateMinor"), 50);
    EXPECT_EQ(replayed.code(own), "USD");
    EXPECT_EQ(replayed.integer(own, "rateMinor"), 9000);
}

TEST(SettleCurrencyWorthTest, SeveralCurrencyChangesInARow) {
    // A: yen to euros, a rate of 50.00 EUR, euros to dinars (rescaling it to 50.000 KWD), a
    // rate of 60.000 KWD; B's Fee in yen apart from all of it.
    auto log = [](std::int64_t feeAt) {
        std::vector<Act> acts = yenCompany();
        for (Act& act : currencyChange(3, "EUR", {{general, {}}}, 2000)) acts.push_back(act);
        acts.push_back(editOf(machineA, 5, "project", general, {{"rateMinor", "5000"}}, 2500));
        for (Act& act : currencyChange(6, "KWD", {{general, {{"rateMinor", "50000"}}}}, 3000)) {
            acts.push_back(act);
        }
        acts.push_back(editOf(machineA, 8, "project", general, {{"rateMinor", "60000"}}, 3500));
        acts.push_back(projectOf(machineB, 1, fee, "Fee",
                                 {{"billingType", "'fixedFee'"}, {"amountMinor", "7500"}}, feeAt,
                                 sawYen));
        return acts;
    };
    struct Case {
        std::string name;
        std::int64_t feeAt;
        std::string company;
        std::int64_t generalRate;
        std::int64_t feeAmount;
    };
    const std::vector<Case> cases = {
        {"both changes first: Fee's yen in dinars", 4000, "KWD", 60000, 7500000},
        {"Fee first: both give way, the last rate in yen", 1500, "JPY", 60, 7500},
        {"Fee between: the first stands, and with it the second", 2700, "KWD", 60000, 7500000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Replayed replayed = replay(log(c.feeAt));
        EXPECT_EQ(replayed.code(yen), c.company);
        EXPECT_EQ(replayed.integer(general, "rateMinor"), c.generalRate);
        EXPECT_EQ(replayed.code(general), c.company);
        EXPECT_EQ(replayed.integer(fee, "amountMinor"), c.feeAmount);
        EXPECT_EQ(replayed.code(fee), c.company);
    }
}

TEST(SettleCurrencyWorthTest, AnAmountTypedWhileTheQuestionWasOpenKeepsTheWorthItShowed) {
    const std::string sawBoth = R"({")" + machineA + R"(":5,")" + machineB + R"(":1})";
    const std::string sawEdit = R"({")" + machineA + R"(":5,")" + machineB + R"(":2})";
    struct Case {
        std::string name;
        std::int64_t feeAt;
        Act edit;
        std::string chosen;
        Uuid project;
        std::string field;
        std::int64_t after;
    };
    const std::vector<Case> cases = {
        // The change stood: B showed Fee at 7,500.00 EUR and typed 8,000.00 EUR.
        {"typed in euros, then Fee's side picked", 4000,
         editOf(machineB, 2, "project", fee, {{"amountMinor", "800000"}}, 5000, sawBoth),
         machineB + ":1", fee, "amountMinor", 8000},
        // Fee stood: B showed General at 50 JPY and typed 60 JPY.
        {"typed in yen, then the change's side picked", 1500,
         editOf(machineB, 2, "project", general, {{"rateMinor", "60"}}, 5000, sawBoth),
         machineA + ":4", general, "rateMinor", 6000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Act> acts = foundLog(c.feeAt);
        acts.push_back(c.edit);
        acts.push_back(pickOf(c.chosen, sawEdit, 9000));
        EXPECT_EQ(replay(acts).integer(c.project, c.field), c.after);
    }
}

// A's company update with the rescales of its write, on A after what `seen` holds.
std::vector<Act> currencyChangeAfter(
    std::int64_t firstSeq, const std::string& code,
    const std::vector<std::pair<Uuid, std::map<std::string, std::string>>>& rescales,
    std::int64_t at, const std::string& seen) {
    std::vector<Act> acts = currencyChange(firstSeq, code, rescales, at);
    for (Act& act : acts) act.seen = seen;
    return acts;
}

Act pickOn(std::int64_t seq, const std::string& chosen, const std::string& seen, std::int64_t at) {
    Act pick = pickOf(chosen, seen, at);
    const Uuid id = recordUuid(90 + static_cast<int>(seq));
    pick.seq = seq;
    pick.target = id;
    pick.fields = encodeFieldsJSON({{"id", idLiteral(id)},
                                    {"tbl", "'company'"},
                                    {"record", idLiteral(yen)},
                                    {"unit", "'currency'"},
                                    {"chosen", quoted(chosen)},
                                    {"createdAt", "'2025-01-01 09:00:00.000'"}});
    return pick;
}

TEST(SettleCurrencyWorthTest, ALineOfChangesAndTheRateTypedOnItStandOrFallTogether) {
    // A moves yen to euros (rescaling General), types 50.25 EUR for General and moves on to
    // dollars, of the same digits (no rescale); B, unaware of all of it, types 7500 JPY.
    const auto log = [](std::int64_t editAt) {
        std::vector<Act> acts = yenCompany();
        for (Act& act : currencyChange(3, "EUR", {{general, {}}}, 2000)) acts.push_back(act);
        acts.push_back(editOf(machineA, 5, "project", general, {{"rateMinor", "5025"}}, 2500));
        for (Act& act : currencyChange(6, "USD", {}, 3000)) acts.push_back(act);
        acts.push_back(
            editOf(machineB, 1, "project", general, {{"rateMinor", "7500"}}, editAt, sawYen));
        return acts;
    };
    const std::string lastChange = machineA + ":6";
    const std::string edit = machineB + ":1";
    const std::string sawAll = R"({")" + machineA + R"(":6,")" + machineB + R"(":1})";
    struct Case {
        std::string name;
        std::int64_t editAt;
        std::optional<std::string> pick;
        std::string company;
        std::int64_t rate;
        std::size_t standing;  // the side that stands
    };
    const std::vector<Case> cases = {
        {"open, the line first", 4000, {}, "USD", 5025, 0},
        {"open, the edit first", 1500, {}, "JPY", 7500, 0},
        {"the line first, the edit's side picked", 4000, edit, "JPY", 7500, 1},
        {"the line first, its own side picked", 4000, lastChange, "USD", 5025, 0},
        {"the edit first, the line's side picked", 1500, lastChange, "USD", 5025, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Act> acts = log(c.editAt);
        if (c.pick) acts.push_back(pickOf(*c.pick, sawAll, 9000));
        const Replayed replayed = replay(acts);
        EXPECT_EQ(replayed.code(yen), c.company);
        EXPECT_EQ(replayed.integer(general, "rateMinor"), c.rate);
        // One question, on the currency the line ends in, and none about General's money
        // between B's rate and the one A typed on the way.
        ASSERT_EQ(replayed.questions.size(), 1u);
        const Question& question = replayed.questions[0];
        EXPECT_EQ(question.unit, "currency");
        EXPECT_EQ(question.closedBy.has_value(), c.pick.has_value());
        EXPECT_EQ(question.provisional, c.standing);
        const std::size_t line = c.editAt < 2000 ? 1 : 0;
        const Side& lineSide = question.sides.at(line);
        EXPECT_EQ(lineSide.head, lastChange);
        EXPECT_EQ(lineSide.values, (Fields{{"currencyCode", "'USD'"}}));
        EXPECT_EQ(lineSide.actions, (std::vector<std::string>{machineA + ":3", machineA + ":4",
                                                              machineA + ":5", lastChange}));
        EXPECT_EQ(question.sides.at(1 - line).actions, std::vector<std::string>{edit});
    }
    // The pick made on either side's head answers the same question, under the id it had
    // while open.
    const std::vector<Act> open = log(4000);
    std::vector<Act> picked = open;
    picked.push_back(pickOf(edit, sawAll, 9000));
    EXPECT_EQ(replay(open).questions.at(0).id, replay(picked).questions.at(0).id);
}

TEST(SettleCurrencyWorthTest, APickAnswersTheCurrencyQuestionItNamesAndNoOther) {
    // General at 100 JPY. A moves yen to euros while B, unaware, types 70 JPY; C picks B's
    // rate. Later A, having seen that, moves yen to dollars while B, unaware, types 90 JPY;
    // C picks A's dollars. The first pick still answers the first question: B's 70 JPY stand
    // there, and the dollars rescale them.
    std::vector<Act> acts = {
        insertOf(machineA, 1, "company", yen,
                 {{"name", "'Yen'"}, {"colorHex", "'#7C7CF0'"}, {"currencyCode", "'JPY'"}}, 1000),
        projectOf(machineA, 2, general, "General", {{"rateMinor", "100"}}, 1000)};
    for (Act& act : currencyChange(3, "EUR", {{general, {{"rateMinor", "10000"}}}}, 2000)) {
        acts.push_back(act);
    }
    acts.push_back(editOf(machineB, 1, "project", general, {{"rateMinor", "70"}}, 2500, sawYen));
    const std::string sawFirst = R"({")" + machineA + R"(":4,")" + machineB + R"(":1})";
    acts.push_back(pickOn(1, machineB + ":1", sawFirst, 3000));
    const std::string sawPick =
        R"({")" + machineA + R"(":4,")" + machineB + R"(":1,")" + machineC + R"(":1})";
    for (Act& act :
         currencyChangeAfter(5, "USD", {{general, {{"rateMinor", "7000"}}}}, 4000, sawPick)) {
        acts.push_back(act);
    }
    acts.push_back(editOf(machineB, 2, "project", general, {{"rateMinor", "90"}}, 4500, sawPick));
    const std::string sawAll =
        R"({")" + machineA + R"(":6,")" + machineB + R"(":2,")" + machineC + R"(":1})";
    acts.push_back(pickOn(2, machineA + ":6", sawAll, 5000));

    const Replayed replayed = replay(acts);
    EXPECT_EQ(replayed.code(yen), "USD");
    EXPECT_EQ(replayed.integer(general, "rateMinor"), 7000);
    ASSERT_EQ(replayed.questions.size(), 2u);
    std::map<std::string, std::optional<std::string>> closedBy;
    for (const Question& question : replayed.questions) {
        closedBy[question.sides.at(0).head] = question.closedBy;
    }
    EXPECT_EQ(closedBy.at(machineA + ":4"), machineC + ":1");
    EXPECT_EQ(closedBy.at(machineA + ":6"), machineC + ":2");
}

// C's move of the yen company to dollars, apart from A's to euros: a rescale of General
// and the company row, in one group.
std::vector<Act> dollarsOnC(std::int64_t at) {
    std::vector<Act> acts = {
        editOf(machineC, 1, "project", general, {{"rateMinor", "10000"}, {"currencyCode", "'USD'"}},
               at, sawYen, "project.rescale", "c-to-USD"),
        editOf(machineC, 2, "company", yen, {{"currencyCode", "'USD'"}}, at, sawYen, "company.edit",
               "c-to-USD")};
    return acts;
}

TEST(SettleCurrencyWorthTest,
     APickOfTheMoneyAgainstACurrencyLeavesThePickBetweenCurrenciesInForce) {
    // General at 100 JPY. A moves yen to euros while C moves it to dollars; a pick of C's
    // dollars answers that. Then A, having seen it, moves on to dinars while B, unaware,
    // types 123.45 for General in the dollars B shows; a pick of B's rate answers that. B's
    // rate stands in dollars: the second pick is no answer to the first question.
    std::vector<Act> acts = {
        insertOf(machineA, 1, "company", yen,
                 {{"name", "'Yen'"}, {"colorHex", "'#7C7CF0'"}, {"currencyCode", "'JPY'"}}, 1000),
        projectOf(machineA, 2, general, "General", {{"rateMinor", "100"}}, 1000)};
    for (Act& act : currencyChange(3, "EUR", {{general, {{"rateMinor", "10000"}}}}, 2000)) {
        acts.push_back(act);
    }
    for (Act& act : dollarsOnC(2100)) acts.push_back(act);
    const std::string sawBoth = R"({")" + machineA + R"(":4,")" + machineC + R"(":2})";
    acts.push_back(pickOn(3, machineC + ":2", sawBoth, 3000));
    const std::string sawPick = R"({")" + machineA + R"(":4,")" + machineC + R"(":3})";
    for (Act& act :
         currencyChangeAfter(5, "KWD", {{general, {{"rateMinor", "100000"}}}}, 4000, sawPick)) {
        acts.push_back(act);
    }
    acts.push_back(
        editOf(machineB, 1, "project", general, {{"rateMinor", "12345"}}, 4500, sawPick));
    const std::string sawAll =
        R"({")" + machineA + R"(":6,")" + machineB + R"(":1,")" + machineC + R"(":3})";
    acts.push_back(pickOn(4, machineB + ":1", sawAll, 5000));

    const Replayed replayed = replay(acts);
    EXPECT_EQ(replayed.code(yen), "USD");
    EXPECT_EQ(replayed.integer(general, "rateMinor"), 12345);
}

TEST(SettleCurrencyWorthTest, TwoQuestionsOnOneCurrencyChangeAreAskedUnderIdsOfTheirOwn) {
    // A moves yen to euros, first; C, unaware, moves it to dollars; B, unaware of both, types
    // a rate. The change meets C's currency in one question and B's rate in another, each
    // anchored on A's change.
    std::vector<Act> acts = yenCompany();
    for (Act& act : currencyChange(3, "EUR", {{general, {}}}, 2000)) acts.push_back(act);
    for (Act& act : dollarsOnC(2100)) acts.push_back(act);
    acts.push_back(editOf(machineB, 1, "project", general, {{"rateMinor", "70"}}, 2500, sawYen));
    const Replayed replayed = replay(acts);
    ASSERT_EQ(replayed.questions.size(), 2u);
    EXPECT_NE(replayed.questions[0].id, replayed.questions[1].id);
    for (const Question& question : replayed.questions) {
        EXPECT_EQ(question.unit, "currency");
        EXPECT_EQ(question.sides.at(0).head, machineA + ":4");
    }
}

TEST(SettleCurrencyWorthTest, CurrencyChangesNobodyAskedAboutRestateNothing) {
    // B changes the rate after receiving the change: no clash, no question, nothing restated.
    std::vector<Act> acts = yenCompany();
    for (Act& act : currencyChange(3, "EUR", {{general, {}}}, 2000)) acts.push_back(act);
    acts.push_back(editOf(machineB, 1, "project", general, {{"rateMinor", "5000"}}, 3000,
                          seenOf(machineA, 4)));
    Settle::Run run = settledRun(acts);
    EXPECT_TRUE(run.questions.empty());
    EXPECT_EQ(run.restated, nullptr);
    const std::vector<LoggedAction> written = makeAll(acts);
    for (std::size_t i = 0; i < run.actions.size(); ++i) {
        EXPECT_EQ(run.actions[i], written[i]);
    }
}

}  // namespace currency_worth_test
}  // namespace quib::Settle
