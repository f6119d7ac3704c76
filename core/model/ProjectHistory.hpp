#pragma once
// A project's tracked time before the range being priced.
#include <functional>
#include <optional>

#include "model/Project.hpp"
#include "model/RecordHash.hpp"
#include "support/Instant.hpp"

namespace quib {

struct ProjectHistory {
    double priorSeconds = 0;                  // over the project's life before the range
    double monthPriorSeconds = 0;             // within the month that holds the range's start
    std::optional<Instant> firstStartedAt{};  // the start of the project's earliest entry

    static constexpr ProjectHistory none() { return {}; }

    // The prior seconds that count against the project's limit: those of the
    // month for a cap that resets monthly, the lifetime ones otherwise.
    double priorSecondsFor(const Project& project) const {
        return project.resetsMonthly() ? monthPriorSeconds : priorSeconds;
    }

    friend bool operator==(const ProjectHistory&, const ProjectHistory&) = default;
};

}  // namespace quib

template <>
struct std::hash<quib::ProjectHistory> {
    std::size_t operator()(const quib::ProjectHistory& h) const noexcept {
        return quib::RecordHasher()
            .add(h.priorSeconds)
            .add(h.monthPriorSeconds)
            .add(h.firstStartedAt)
            .value();
    }
};
