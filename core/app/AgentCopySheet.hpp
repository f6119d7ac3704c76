#pragma once
// The copy sheet of a drop of agent time: what was dropped where, the plan a copy would
// follow, and the user's choices of to-do and overlap. Every text is worked out anew on each
// read, so an edit of the title, the chosen to-do or the overlap shows at once; the plan
// stays that of the drop.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/AgentCopyOverlap.hpp"
#include "agents/AgentCopyPlan.hpp"
#include "agents/AgentCopyToDo.hpp"
#include "app/AgentCopyDrag.hpp"
#include "model/Calendar.hpp"
#include "model/Company.hpp"
#include "model/PlanItem.hpp"
#include "model/Project.hpp"
#include "settings/LevelNames.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct AgentCopySheet {
    static constexpr std::string_view heading = "Copy Agent Time";

    Uuid id = Uuid::random();
    AgentCopyDrag drag{};
    Company company{};
    Project project{};
    AgentCopyPlan plan{};
    std::optional<PlanItem> fixedToDo{};
    std::string title{};
    std::optional<Uuid> existingToDoId{};
    std::vector<PlanItem> todos{};
    AgentCopyOverlap overlap = AgentCopyOverlap::extend;
    LevelNames names{};
    Calendar calendar{};
    // The locale the times are written in: the model's, as nothing below it reads one.
    std::string locale = "en_US";

    static std::string rangeText(const InstantRange& range, const Calendar& calendar,
                                 std::string_view locale) {
        return AgentMark::rangeText(range, calendar, locale);
    }

    std::string place() const;
    std::string sourceTitle() const;
    std::string sourceDetail() const;
    std::optional<PlanItem> matchedToDo() const;
    AgentCopyToDo todo() const;
    std::string todoCaption() const;
    bool showsOverlap() const;
    bool offersParallel() const;
    std::optional<std::string> timerNote() const;
    std::optional<std::string> warning() const;
    std::string overlapCaption() const;
    std::optional<std::string> existingCopiesNote() const;
    double addsSeconds() const;
    std::string durationText() const;
    bool canCopy() const;

    friend bool operator==(const AgentCopySheet&, const AgentCopySheet&) = default;
};

}  // namespace quib
