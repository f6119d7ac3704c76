#pragma once
// The small values the reports window's model hands the window: how a click changes the
// selection, where the day list scrolls, the agent-time switch, and what the entry and
// column menus hold.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/DayKey.hpp"
#include "reports/ReportEntry.hpp"
#include "reports/ReportFocus.hpp"

namespace quib {

enum class ReportSelectionGesture { replace, toggle, extend };

struct ReportScrollRequest {
    DayKey day = DayKey::unchecked("");
    int serial = 0;  // one more than the request it replaces, so equal days still differ

    friend bool operator==(const ReportScrollRequest&, const ReportScrollRequest&) = default;
};

struct AgentTimeRow {
    static constexpr std::string_view title = "Count agent time";

    bool isOn = false;
    bool isEnabled = false;

    friend bool operator==(const AgentTimeRow&, const AgentTimeRow&) = default;
};

struct EntryMenuState {
    bool canEdit = false;
    bool canDuplicate = false;
    bool canSplit = false;
    std::vector<ReportEntry> deleteTargets{};

    EntryMenuState() = default;
    EntryMenuState(const ReportEntry& entry, std::vector<ReportEntry> targets)
        : canEdit(targets.size() == 1),
          canDuplicate(targets.size() == 1 && !entry.isRunning()),
          canSplit(targets.size() == 1 && !entry.isRunning()),
          deleteTargets(std::move(targets)) {}

    friend bool operator==(const EntryMenuState&, const EntryMenuState&) = default;
};

struct ReportFocusMenuItem {
    ReportFocus::Item item{};
    bool isOn = false;

    std::string title() const { return "Focus on " + item.label; }
    friend bool operator==(const ReportFocusMenuItem&, const ReportFocusMenuItem&) = default;
};

struct ReportColumnMenu {
    static constexpr std::string_view showEntriesTitle = "Show Entries";

    bool canShowEntries = false;
    std::optional<std::string> openTitle{};
    std::optional<ReportFocusMenuItem> focus{};

    friend bool operator==(const ReportColumnMenu&, const ReportColumnMenu&) = default;
};

enum class EntrySaveResult { saved, stale, failed };

}  // namespace quib
