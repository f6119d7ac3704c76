/*
 * Seeds a USD company with projects in other currencies, runs one of two alignments inside a write
 * and reads the rows back. The first converts the money and moves the stamp, the second rewrites
 * the code alone and does so as a background edit. Both leave a EUR project untouched, and the
 * second also holds back once the database has a sync token.
 */
#include "services/CurrencyAlignment.hpp"

#include <gtest/gtest.h>

#include "ServicesFixture.hpp"

namespace quib {
namespace {

using testing::at;

class CurrencyAlignmentTest : public testing::ServicesTest {
protected:
    Company usd;

    void SetUp() override { usd = seedCompany("Acme", "USD"); }

    // Writes the code and stamp in a second step over the seeded row and returns that same record,
    // so a test can compare it whole with what is loaded later.
    Project projectIn(const std::string& code, Instant updatedAt, std::int64_t rate = 5000,
                      std::int64_t amount = 120000) {
        Project p = seedProject(usd, "P " + code, BillingType::hourly, rate, amount);
        p.currencyCode = code;
        p.updatedAt = updatedAt;
        app->write([&] {
            ActionScope::scope(db(), ActionKind::projectEdit, [&] { updateRecord(db(), p); });
        });
        return p;
    }
    void alignCurrencies() {
        app->write([&] {
            ActionScope::scope(db(), ActionKind::projectEdit,
                               [&] { CurrencyAlignment::alignCurrencies(db()); });
        });
    }
    void alignCodes() {
        app->write([&] { CurrencyAlignment::alignCurrencyCodes(db()); });
    }
};

TEST_F(CurrencyAlignmentTest, AlignCurrenciesConvertsProjectsEditedApartFromTheirCompany) {
    Project converted = projectIn("JPY", at("2025-02-01 00:00:00.000"), 5000, 120000);
    Project sameStamp = projectIn("JPY", usd.updatedAt, 5000, 120000);
    Project euro = projectIn("EUR", at("2025-02-01 00:00:00.000"));
    Project lower = projectIn("usd", at("2025-02-01 00:00:00.000"));
    alignCurrencies();

    // Yen have no minor digits and dollars have two, so the amounts grow by 100: 5000 becomes
    // 500000 and 120000 becomes 12000000. The stamp moves on by one millisecond.
    Project c = *load<Project>(converted.id);
    EXPECT_EQ(c.currencyCode, std::optional<std::string>("USD"));
    EXPECT_EQ(c.rateMinor, 500000);
    EXPECT_EQ(c.amountMinor, 12000000);
    EXPECT_EQ(c.updatedAt, at("2025-02-01 00:00:00.001"));

    // A stamp equal to the company's means the amounts are kept as they are; the code and the
    // stamp still change.
    Project s = *load<Project>(sameStamp.id);
    EXPECT_EQ(s.currencyCode, std::optional<std::string>("USD"));
    EXPECT_EQ(s.rateMinor, 5000);
    EXPECT_EQ(s.amountMinor, 120000);
    EXPECT_EQ(s.updatedAt, usd.updatedAt + Milliseconds{1});

    EXPECT_EQ(load<Project>(euro.id), euro);
    EXPECT_EQ(load<Project>(lower.id), lower);
}

TEST_F(CurrencyAlignmentTest, AlignCodesWritesOnlyTheCodeInOneBackgroundEdit) {
    Project yen = projectIn("JPY", at("2025-02-01 00:00:00.000"), 5000, 120000);
    Project euro = projectIn("EUR", at("2025-02-01 00:00:00.000"));
    app->write([&] {
        db().execute("INSERT OR REPLACE INTO sync_state(key, value) VALUES ('applying', 1)");
    });
    const std::int64_t before = mark();
    alignCodes();
    Project y = *load<Project>(yen.id);
    EXPECT_EQ(y.currencyCode, std::optional<std::string>("USD"));
    EXPECT_EQ(y.rateMinor, 5000);
    EXPECT_EQ(y.updatedAt, yen.updatedAt);
    EXPECT_EQ(load<Project>(euro.id), euro);
    EXPECT_EQ(kinds(actionsSince(before)), std::vector<std::string>{"project.edit project update"});
    // A minimum of 1 shows that no project edit after the mark was logged as a foreground one.
    EXPECT_EQ(db().scalarInteger("SELECT MIN(background) FROM action WHERE rowid > ? AND kind = "
                                 "'project.edit'",
                                 {before}),
              1);
    EXPECT_EQ(count("sync_state"), 0);
}

TEST_F(CurrencyAlignmentTest, AlignCodesLeavesADatabaseTheRowSyncHasUsed) {
    Project yen = projectIn("JPY", at("2025-02-01 00:00:00.000"));
    // Unlike the 'applying' row of the test before, a token row stops the alignment.
    app->write([&] { db().execute("INSERT INTO sync_state(key, value) VALUES ('token', 'x')"); });
    const std::int64_t before = mark();
    alignCodes();
    EXPECT_EQ(load<Project>(yen.id), yen);
    EXPECT_TRUE(actionsSince(before).empty());
}

}  // namespace
}  // namespace quib
