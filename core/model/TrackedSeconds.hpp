#pragma once
// The tracked totals of one project that its progress is measured by.
namespace quib {

struct TrackedSeconds {
    double lifetime = 0;  // every tracked second
    double month = 0;     // from the start of the current calendar month on
    // Each entry's seconds rounded up to the billing increment when one is set.
    double billedLifetime = 0;
    // Per entry with time in the month: its billed seconds less its seconds
    // before the month, at least 0.
    double billedMonth = 0;

    friend bool operator==(const TrackedSeconds&, const TrackedSeconds&) = default;
};

}  // namespace quib
