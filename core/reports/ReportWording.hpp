#pragma once
// Sentences the report views and their cards share, so every window and card
// words them alike.
#include <optional>
#include <string>
#include <vector>

#include "settings/LevelNames.hpp"
#include "support/Instant.hpp"

namespace quib {

struct ExistingAgentCopy;
struct ReportEntry;

struct ReportWording {
    // "No To-do", in the user's own word for a to-do.
    static std::string noToDoText(const LevelNames& names);
    // "Copied to Acme / Site, Beta / App": each place once, in first-seen
    // order; none without copies.
    static std::optional<std::string> copiedToText(const std::vector<ExistingAgentCopy>& copies);
    // "Task — Acme · Site, 1:30:00. This cannot be undone."
    static std::string deleteMessage(const ReportEntry& entry, Instant now);
    // One entry as above; otherwise "3 entries, 2:15:00 in all. This cannot be undone."
    static std::string deleteMessage(const std::vector<ReportEntry>& entries, Instant now);
};

}  // namespace quib
