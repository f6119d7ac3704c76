#pragma once
// The one label card on show for a set of labels, with the label it belongs to and where that
// label sits.
#include <optional>
#include <string>
#include <variant>

#include "reports/AgentBand.hpp"
#include "reports/LabelCard.hpp"
#include "reports/TimelineLane.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct LabelFrame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const LabelFrame&, const LabelFrame&) = default;
};

struct LabelHover {
    // A lane, an entry or band, an agent row, or any other label named by a text.
    using ID = std::variant<Uuid, TimelineLaneID, AgentBandRowID, std::string>;

    ID id;
    LabelCard card;
    LabelFrame frame{};

    // A new card replaces whatever was on show; none takes down only this label's own card,
    // so a label left after another took over does not hide the other's card.
    static void update(std::optional<LabelHover>& shown, const ID& id,
                       std::optional<LabelHover> to);

    friend bool operator==(const LabelHover&, const LabelHover&) = default;
};

}  // namespace quib
