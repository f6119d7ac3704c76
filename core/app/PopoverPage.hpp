#pragma once
// Which page the popover shows: its main page, the list of open conflict questions, or one
// question, and where going back and a question answered elsewhere lead.
#include <optional>
#include <string>
#include <vector>

#include "services/ConflictPage.hpp"

namespace quib {

struct PopoverPage {
    enum class Case { main, decisions, decision };

    Case kind = Case::main;
    std::string key;        // decision only: the question's card key
    bool fromList = false;  // decision only: opened from the list of questions

    static PopoverPage mainPage() { return {}; }
    static PopoverPage decisionsPage() { return {Case::decisions, {}, false}; }
    static PopoverPage decision(std::string key, bool fromList) {
        return {Case::decision, std::move(key), fromList};
    }

    bool isPage() const { return kind != Case::main; }
    PopoverPage back() const;
    // The page to show once the open questions are `cards`.
    PopoverPage fallback(const std::vector<ConflictCard>& cards) const;

    friend bool operator==(const PopoverPage&, const PopoverPage&) = default;
};

// Turns the popover's partly redundant reports (content appeared or disappeared, window shown
// or hidden) into one opened and one closed per showing.
class PopoverPresence {
public:
    struct Event {
        enum class Case { window, appeared, disappeared };
        Case kind = Case::appeared;
        bool shown = false;  // window only

        static Event window(bool shown) { return {Case::window, shown}; }
        static Event appeared() { return {Case::appeared, false}; }
        static Event disappeared() { return {Case::disappeared, false}; }
        friend bool operator==(const Event&, const Event&) = default;
    };
    enum class Change { opened, closed };

    bool isOpen() const { return isOpen_; }
    std::optional<Change> handle(const Event& event);

    friend bool operator==(const PopoverPresence&, const PopoverPresence&) = default;

private:
    bool isOpen_ = false;
    bool windowSeen_ = false;
};

}  // namespace quib
