#pragma once
// The currency a company or project keeps its money in, and the conversions
// between stored minor units and shown amounts. Money is an int64_t count of
// minor units; the digits of a minor unit come from ICU's currency data.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Decimal.hpp"

namespace quib {

class Currency {
public:
    // A typed or stored code, upper-cased.
    explicit Currency(std::string_view code);
    // A currency read back from stored data keeps its text exactly as stored.
    static Currency stored(std::string code);

    static const Currency& usd();
    static const Currency& eur();
    static const Currency& gbp();
    // The common ISO codes that are in use today, as ICU lists them.
    static const std::vector<std::string>& common();

    const std::string& code() const { return code_; }

    // Decimal digits of the minor unit (2 for USD, 0 for JPY, 3 for KWD).
    // Asked once per code and process; later calls read a shared cache.
    int minorUnitDigits() const;
    // The digits of `code`, read from the cache or, on a miss, from ICU and
    // then kept in it. Call with the cache's lock held.
    static int lookUpMinorDigits(std::map<std::string, int, std::less<>>& cache,
                                 const std::string& code);
    // 10 to the power of the digits.
    Decimal minorUnitScale() const;
    // Whether ICU knows the code as an ISO currency (current or historic).
    bool isValidISOCode() const;

    // minor / scale, exactly.
    Decimal toMajor(std::int64_t minor) const;
    // The amount rounded to a whole unit, halves away from zero.
    Decimal wholeUnits(std::int64_t minor) const;
    // amount × scale rounded half away from zero; none when it does not fit int64_t.
    std::optional<std::int64_t> toMinorExact(const Decimal& amount) const;
    // As toMinorExact, held at the int64_t bounds when it does not fit.
    std::int64_t toMinor(const Decimal& amount) const;

    // Money texts in a locale ("en_US": "$1,234.50"). When ICU gives no text
    // (a code it cannot format) the text is the plain decimal, a space and the code.
    std::string format(const Decimal& amount, std::string_view locale) const;
    std::string formatMinor(std::int64_t minor, std::string_view locale) const;
    // Whole units only ("$1,235"), from a formatter kept per code and locale.
    std::string formatMinorWhole(std::int64_t minor, std::string_view locale) const;
    // Drops the decimals only of a whole amount ("€120", but "€120.50"), from a formatter
    // made for this call.
    std::string formatMinorCompact(std::int64_t minor, std::string_view locale) const;

    friend bool operator==(const Currency&, const Currency&) = default;

private:
    struct StoredTag {};
    Currency(StoredTag, std::string code) : code_(std::move(code)) {}

    std::string code_;
};

}  // namespace quib

template <>
struct std::hash<quib::Currency> {
    std::size_t operator()(const quib::Currency& currency) const noexcept {
        return std::hash<std::string>{}(currency.code());
    }
};
