#pragma once
// An export that stops before any content: nothing to show, or no area chosen.
#include <stdexcept>
#include <string>

namespace quib {

class ExportBlocked : public std::runtime_error {
public:
    ExportBlocked(std::string reason, long long skippedCount)
        : std::runtime_error(reason), reason_(std::move(reason)), skippedCount_(skippedCount) {}
    const std::string& reason() const { return reason_; }
    // Entries under a minute left out of an export that came out empty.
    long long skippedCount() const { return skippedCount_; }
    friend bool operator==(const ExportBlocked& a, const ExportBlocked& b) {
        return a.reason_ == b.reason_ && a.skippedCount_ == b.skippedCount_;
    }

private:
    std::string reason_;
    long long skippedCount_;
};

}  // namespace quib
