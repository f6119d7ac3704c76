/*
 * Keeps at most one card on show by setting, replacing or clearing the caller's optional.
 */
#include "reports/LabelHover.hpp"

namespace quib {

void LabelHover::update(std::optional<LabelHover>& shown, const ID& id,
                        std::optional<LabelHover> to) {
    if (to) {
        shown = std::move(to);
    } else if (shown && shown->id == id) {
        shown.reset();
    }
}

}  // namespace quib
