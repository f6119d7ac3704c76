/*
 * Works out where the popover's page leads and folds its appearance reports into open and close
 * changes. The page functions return a page and leave their own object untouched, so the caller
 * has to store the result; the presence handler updates its own flags.
 */
#include "app/PopoverPage.hpp"

#include <algorithm>

namespace quib {

PopoverPage PopoverPage::back() const {
    if (kind == Case::decision && fromList) return decisionsPage();
    return mainPage();
}

PopoverPage PopoverPage::fallback(const std::vector<ConflictCard>& cards) const {
    switch (kind) {
        case Case::main:
            return mainPage();
        case Case::decisions:
            return cards.empty() ? mainPage() : decisionsPage();
        case Case::decision:
            break;
    }
    // Only a single question gets here. While its card is still among the open ones the page is
    // kept whole, with fromList, so back() still leads to where it was opened from.
    const bool stillOpen = std::any_of(cards.begin(), cards.end(),
                                       [&](const ConflictCard& card) { return card.key == key; });
    if (stillOpen) return *this;
    return cards.empty() ? mainPage() : decisionsPage();
}

std::optional<PopoverPresence::Change> PopoverPresence::handle(const Event& event) {
    switch (event.kind) {
        case Event::Case::appeared:
            if (isOpen_) return std::nullopt;
            isOpen_ = true;
            return Change::opened;
        case Event::Case::window:
            if (event.shown) {
                // Noted even when already open: appeared gives opened, window shown gives none,
                // window hidden then gives closed, and a late disappeared gives none.
                windowSeen_ = true;
                if (isOpen_) return std::nullopt;
                isOpen_ = true;
                return Change::opened;
            }
            // A hidden window counts only once it was seen shown, and only while open.
            if (!windowSeen_ || !isOpen_) return std::nullopt;
            isOpen_ = false;
            windowSeen_ = false;
            return Change::closed;
        case Event::Case::disappeared:
            if (!isOpen_) return std::nullopt;
            isOpen_ = false;
            windowSeen_ = false;
            return Change::closed;
    }
    return std::nullopt;
}

}  // namespace quib
