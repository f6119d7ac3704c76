#pragma once
// A chart reduced to its shape and its values in whole minutes, and the motion from the
// chart on show to a new one: a running timer's few more seconds leave the bars still.
#include <cstdint>
#include <optional>
#include <vector>

#include "reports/ReportBucketUnit.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct ReportChart;

struct ReportChartLayout {
    struct Shape {
        ReportBucketUnit unit = ReportBucketUnit::day;
        std::int64_t count = 0;
        friend bool operator==(const Shape&, const Shape&) = default;
    };
    struct Segment {
        Uuid id{};  // the project's, or the company's for a segment without a project
        std::int64_t minutes = 0;
        friend bool operator==(const Segment&, const Segment&) = default;
    };
    struct Column {
        Instant start{};
        std::int64_t minutes = 0;
        std::vector<Segment> segments{};
        friend bool operator==(const Column&, const Column&) = default;
    };

    Shape shape{};
    std::vector<Column> columns{};

    ReportChartLayout() = default;
    // Seconds cut toward zero to whole minutes; seconds that are not a finite number count
    // as none.
    explicit ReportChartLayout(const ReportChart& chart);

    friend bool operator==(const ReportChartLayout&, const ReportChartLayout&) = default;
};

struct ChartMotion {
    enum class Kind { still, ease, rise };
    // `rise` for the first chart or one of another shape; `ease` when only values moved.
    static Kind between(const std::optional<ReportChartLayout>& previous,
                        const ReportChartLayout& next);
};

}  // namespace quib

template <>
struct std::hash<quib::ReportChartLayout> {
    std::size_t operator()(const quib::ReportChartLayout& layout) const noexcept;
};
