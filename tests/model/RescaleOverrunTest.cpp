/*
 * Checks which project figures a change of currency would push past their bounds, and the sentence
 * that refuses such a change. Amounts are in minor units, so a move to a currency with more digits
 * multiplies them by a power of ten. The first test pins the list of overruns, the second passes
 * such a list on to the sentence, and the third runs through ICU's currencies to show that the
 * widest move still fits the money type.
 */
#include "model/RescaleOverrun.hpp"

#include <unicode/ucurr.h>
#include <unicode/uenum.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/MoneyLimits.hpp"
#include "model/MoneyMath.hpp"

namespace quib {
namespace {

// The refusal sentences below show the values: 10,000,000,000 for a rate and 1,000,000,000,000 for
// an amount. They are counts of minor units and stay the same in each currency, so the money they
// stand for shrinks as the digits grow.
constexpr std::int64_t rateBound = MoneyLimits::maxRateMinor;
constexpr std::int64_t amountBound = MoneyLimits::maxAmountMinor;

// Sets just the four fields these tests give; the rest of the project keeps its defaults. Rate and
// amount are both set whatever the billing type, so a test can leave a figure in a field the type
// does not use.
Project project(std::string name, BillingType type, std::int64_t rate, std::int64_t amount) {
    Project p;
    p.name = std::move(name);
    p.billingType = type;
    p.rateMinor = rate;
    p.amountMinor = amount;
    return p;
}

TEST(RescaleOverrun, ListsTheFiguresAMoveCarriesPastTheirBound) {
    // An expected entry holds name, billing type, field, the value now, the value after the move
    // and the bound. Both values are minor units, the first of the old currency and the second of
    // the new one.
    struct Case {
        const char* what;
        const char* from;
        const char* to;
        Project project;
        std::vector<RescaleOverrun> expected;
    };
    // Yen has no minor digits, dollars and euros two, dinars three and CLF four, so JPY to KWD
    // multiplies by 1,000 and USD to KWD by 10. The bound itself is allowed: 10,000,000 yen
    // becomes exactly 10,000,000,000 and is kept, while one yen more becomes 1,000 too many. A
    // figure that is already past the bound is listed only if the move makes it larger, so USD to
    // EUR lists nothing. In the last case the product would exceed 64 bits, so it stops at
    // int64Max instead of wrapping.
    const Case cases[] = {
        {"a rate at its bound in yen is a thousand times the bound in dinars",
         "JPY",
         "KWD",
         project("Site", BillingType::hourly, rateBound, 0),
         {{"Site", BillingType::hourly, ProjectField::rate, rateBound, rateBound * 1'000,
           rateBound}}},
        {"a rate that lands on the bound is kept",
         "JPY",
         "KWD",
         project("Site", BillingType::hourly, rateBound / 1'000, 0),
         {}},
        {"one yen more is not",
         "JPY",
         "KWD",
         project("Site", BillingType::hourly, rateBound / 1'000 + 1, 0),
         {{"Site", BillingType::hourly, ProjectField::rate, rateBound / 1'000 + 1,
           rateBound + 1'000, rateBound}}},
        // The widest move there is, none to four digits: the money type still holds it.
        {"an amount at its bound moved to four digits, exactly",
         "JPY",
         "CLF",
         project("Build", BillingType::fixedFee, 0, amountBound),
         {{"Build", BillingType::fixedFee, ProjectField::amount, amountBound, amountBound * 10'000,
           amountBound}}},
        {"a cap and its rate both, rate first",
         "USD",
         "KWD",
         project("Capped", BillingType::cappedHourly, rateBound, amountBound),
         {{"Capped", BillingType::cappedHourly, ProjectField::rate, rateBound, rateBound * 10,
           rateBound},
          {"Capped", BillingType::cappedHourly, ProjectField::amount, amountBound, amountBound * 10,
           amountBound}}},
        // A figure the billing type does not use comes back with the type, so it counts.
        {"a rate a fixed fee keeps from before",
         "JPY",
         "USD",
         project("Fee", BillingType::fixedFee, rateBound, 100),
         {{"Fee", BillingType::fixedFee, ProjectField::rate, rateBound, rateBound * 100,
           rateBound}}},
        {"a move to fewer digits never goes past",
         "USD",
         "JPY",
         project("Site", BillingType::cappedHourly, rateBound, amountBound),
         {}},
        {"nor does a move between currencies of the same digits",
         "USD",
         "EUR",
         project("Site", BillingType::hourly, rateBound * 100, 0),
         {}},
        // Stored before the bounds: shrinking it is allowed, growing it is not.
        {"an old figure past the bound that the move shrinks",
         "KWD",
         "USD",
         project("Old", BillingType::hourly, rateBound * 100, 0),
         {}},
        {"an old figure at the money type's end stays there and is refused",
         "JPY",
         "KWD",
         project("Old", BillingType::monthlyRetainer, 0, money::int64Max / 10),
         {{"Old", BillingType::monthlyRetainer, ProjectField::amount, money::int64Max / 10,
           money::int64Max, amountBound}}},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message, since all cases share the one check below.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RescaleOverrun::list({c.project}, Currency(c.from), Currency(c.to)), c.expected);
    }
}

TEST(RescaleOverrun, TheRefusalNamesTheFigureItsValueAndTheBound) {
    const Currency yen("JPY");
    const Currency dinar("KWD");
    // With no overruns there is no sentence, so an empty optional means the change may go ahead.
    EXPECT_EQ(RescaleOverrun::sentence({}, yen, dinar), std::nullopt);

    // Small stays out of the list: 8,000 yen becomes 8,000,000 minor units, well below the bound.
    // The other three remain in project order.
    const std::vector<Project> projects = {
        project("Website", BillingType::hourly, rateBound, 0),
        project("Small", BillingType::hourly, 8'000, 0),
        project("Retainer", BillingType::monthlyRetainer, 0, amountBound),
        project("Build", BillingType::fixedFee, 0, amountBound),
    };
    const auto overruns = RescaleOverrun::list(projects, yen, dinar);
    // The indexes below reach up to 2, so a shorter list has to end the test here.
    ASSERT_EQ(overruns.size(), 3U);
    // The same bound reads differently on each side: 10,000,000,000 minor units are that many yen,
    // but 10,000,000.000 dinars, because three digits go behind the point.
    EXPECT_EQ(RescaleOverrun::sentence({overruns[0]}, yen, dinar),
              "Changing the currency to KWD would make the hourly rate of Website "
              "10000000000.000 KWD (now 10000000000 JPY), more than the most it takes, "
              "10000000.000 KWD, which keeps every total a report makes exact. Lower it first.");
    // Only the first overrun is spelled out; the others are just counted. The ending follows the
    // number: "it" for one figure, "them" for more.
    EXPECT_EQ(RescaleOverrun::sentence({overruns[1], overruns[2]}, yen, dinar),
              "Changing the currency to KWD would make the monthly retainer of Retainer "
              "1000000000000.000 KWD (now 1000000000000 JPY), more than the most it takes, "
              "1000000000.000 KWD, which keeps every total a report makes exact, and 1 more "
              "rate or amount would go past its bound too. Lower them first.");
    // An absent sentence becomes an empty text, which fails the search below instead of throwing.
    const std::string all = RescaleOverrun::sentence(overruns, yen, dinar).value_or("");
    EXPECT_NE(all.find(", and 2 more rates or amounts would go past theirs too. Lower them "
                       "first."),
              std::string::npos)
        << all;
}

// The bounds hold against Int64 for every move: the digits of the currencies known run from
// none to four, and a figure at its bound times ten thousand is far from the type's end, so a
// refused move is refused for the bound, never because the money type ran out.
TEST(RescaleOverrun, EveryKnownCurrencyMovesAFigureAtItsBoundWithoutSaturating) {
    UErrorCode status = U_ZERO_ERROR;
    UEnumeration* codes = ucurr_openISOCurrencies(UCURR_ALL, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    int fewest = std::numeric_limits<int>::max();
    int most = 0;
    std::string fewestCode;
    std::string mostCode;
    std::int32_t length = 0;
    // The loop ends on null, which ICU returns at the end of the list and also on an error. The
    // code is copied into a string because the enumeration owns the memory and may reuse it on the
    // next call.
    while (const char* code = uenum_next(codes, &length, &status)) {
        const int digits = Currency(code).minorUnitDigits();
        if (digits < fewest) {
            fewest = digits;
            fewestCode = code;
        }
        // The comparison is strict and starts from 0, so mostCode stays empty unless some currency
        // has at least one minor digit. The check after the loop relies on this.
        if (digits > most) {
            most = digits;
            mostCode = code;
        }
    }
    // Closed before the next ASSERT, which would leave the test at once and leak the enumeration.
    uenum_close(codes);
    ASSERT_FALSE(mostCode.empty());
    EXPECT_EQ(fewest, 0) << fewestCode;
    EXPECT_EQ(most, 4) << mostCode;

    const Project atBounds = project("Site", BillingType::cappedHourly, rateBound, amountBound);
    const Project moved = atBounds.rescaled(Currency(fewestCode), Currency(mostCode));
    // With none and four digits the factor is 10,000. The amount becomes 10,000,000,000,000,000,
    // still below a hundredth of the 64-bit maximum, about 92,000,000,000,000,000. Exact products
    // show that nothing saturated.
    EXPECT_EQ(moved.rateMinor, rateBound * 10'000);
    EXPECT_EQ(moved.amountMinor, amountBound * 10'000);
    EXPECT_LT(moved.amountMinor, money::int64Max / 100);
    // Both figures started on their bounds, so both are listed: the bound refuses them, not the
    // number type.
    EXPECT_EQ(RescaleOverrun::list({atBounds}, Currency(fewestCode), Currency(mostCode)).size(),
              2U);
}

}  // namespace
}  // namespace quib
