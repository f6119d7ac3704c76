#pragma once
// How far a capped project has gone towards its cap, or how much of a prepaid
// project's hours is used, with the short texts under a progress bar. Always
// measured from the billed seconds.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "model/Calendar.hpp"
#include "model/CapReset.hpp"
#include "model/Currency.hpp"
#include "model/Project.hpp"
#include "model/TrackedSeconds.hpp"
#include "support/Instant.hpp"

namespace quib {

struct ProjectProgress {
    struct Kind {
        enum class Case { cap, prepaid };
        Case kind = Case::prepaid;
        CapReset capReset = CapReset::never;  // only for a cap

        static Kind cap(CapReset reset) { return {Case::cap, reset}; }
        static Kind prepaid() { return {Case::prepaid, CapReset::never}; }
        bool isCap() const { return kind == Case::cap; }
        friend bool operator==(const Kind&, const Kind&) = default;
    };

    Kind kind;
    double usedSeconds = 0;
    double limitSeconds = 0;
    double leftSeconds = 0;
    double overSeconds = 0;
    std::int64_t overMinor = 0;   // prepaid: the money of the time beyond the hours
    std::int64_t usedMinor = 0;   // cap: the money earned towards it
    std::int64_t limitMinor = 0;  // cap: the cap
    std::int64_t rateMinor = 0;
    std::optional<Instant> nextReset;  // a monthly cap: the start of next month
    bool isReached = false;

    // None unless the project is capped hourly with a positive rate and cap, or
    // prepaid with positive prepaid seconds.
    static std::optional<ProjectProgress> make(const Project& project,
                                               const TrackedSeconds& tracked, Instant now,
                                               const Calendar& calendar);

    // The fill of the bar, 0 to 1.
    double fraction() const;
    // "30m of 1.5h used", "10h of 10h used · 1h 06m over", "$50.00 of $500.00 this month".
    std::string usedText(const Currency& currency, std::string_view locale) const;
    // "1h 00m left", "$66.67 at $60.00/hr", "resets 1 Mar"; none for a cap that never resets.
    std::optional<std::string> detailText(const Currency& currency, std::string_view locale,
                                          const Calendar& calendar) const;

    friend bool operator==(const ProjectProgress&, const ProjectProgress&) = default;
};

}  // namespace quib

template <>
struct std::hash<quib::ProjectProgress> {
    std::size_t operator()(const quib::ProjectProgress& progress) const noexcept;
};
