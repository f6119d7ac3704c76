/*
 * Checks that a currency total takes its id from the upper-cased currency code, and that equality
 * and hashing cover both currency and amount.
 */
#include "model/CurrencyTotal.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

namespace quib {
namespace {

TEST(CurrencyTotal, NamedByItsCurrencyAndComparedOverBothFields) {
    const CurrencyTotal euros{Currency("eur"), 12'000};
    EXPECT_EQ(euros.id(), "EUR");
    EXPECT_EQ(euros, (CurrencyTotal{Currency("EUR"), 12'000}));
    EXPECT_NE(euros, (CurrencyTotal{Currency("EUR"), 11'999}));
    EXPECT_NE(euros, (CurrencyTotal{Currency("USD"), 12'000}));

    // The first two elements are equal, so three insertions leave two.
    const std::unordered_set<CurrencyTotal> totals = {euros, CurrencyTotal{Currency("EUR"), 12'000},
                                                      CurrencyTotal{Currency("USD"), 12'000}};
    EXPECT_EQ(totals.size(), 2u);
}

}  // namespace
}  // namespace quib
