/*
 * Holds a project's identity, colours and progress and derives what is displayed on each call, so
 * no derived text can go stale when a field changes.
 */
#pragma once
// One capped or prepaid project's progress as a report lists it.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "model/Calendar.hpp"
#include "model/Currency.hpp"
#include "model/ProjectProgress.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct ReportProgressItem {
    Uuid companyId{};
    std::string companyName{};
    std::string companyColorHex{};
    Uuid projectId{};
    std::string projectName{};
    Currency currency{"USD"};  // the currency the cap counts in
    ProjectProgress progress{};
    std::optional<std::string> projectColorHex{};

    static constexpr std::string_view title = "Prepaid and caps";
    static constexpr std::string_view asOfText = "As of today";

    const Uuid& id() const { return projectId; }
    // The project's own colour wins over the company's. The reference points into this item, so it
    // must not outlive the item or a change to either colour.
    const std::string& colorHex() const {
        return projectColorHex ? *projectColorHex : companyColorHex;
    }
    std::string kindText() const;
    // The bar's filled share, at most 1.
    double fraction() const;
    bool isWarning() const { return progress.isReached; }
    std::string usedText(std::string_view locale) const;
    std::optional<std::string> detailText(std::string_view locale, const Calendar& calendar) const;

    // A new field joins this comparison by itself, but the hash lists its fields by hand.
    friend bool operator==(const ReportProgressItem&, const ReportProgressItem&) = default;
};

}  // namespace quib

template <>
struct std::hash<quib::ReportProgressItem> {
    std::size_t operator()(const quib::ReportProgressItem& item) const noexcept;
};
