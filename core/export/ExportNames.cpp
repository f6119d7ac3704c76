/*
 * Hands out names by id, with one table and one counter shared by learn(), name() and rename().
 * Call order sets the numbering when replacing, because the counter moves only when an id is first
 * stored.
 */
#include "export/ExportNames.hpp"

namespace quib {

ExportNames::ExportNames(bool replace, Placeholder placeholder)
    : replace_(replace), placeholder_(std::move(placeholder)) {}

ExportNames::ExportNames(const std::vector<std::pair<Uuid, std::string>>& pairs, bool replace,
                         Placeholder placeholder)
    : ExportNames(replace, std::move(placeholder)) {
    for (const auto& [id, name] : pairs) learn(id, name);
}

void ExportNames::learn(const Uuid& id, const std::string& name) {
    if (names_.contains(id)) return;
    if (replace_) {
        // Numbers start at 0 and the real name is dropped; a repeated id has already returned, so
        // it uses up no number.
        names_.emplace(id, placeholder_(next_));
        next_ += 1;
    } else {
        names_.emplace(id, name);
    }
}

std::string ExportNames::name(const Uuid& id, const std::string& fallback) {
    if (auto found = names_.find(id); found != names_.end()) return found->second;
    if (!replace_) return fallback;
    std::string placeholder = placeholder_(next_);
    next_ += 1;
    names_.emplace(id, placeholder);
    return placeholder;
}

void ExportNames::rename(const Uuid& id, std::string& name) {
    if (!last_ || last_->first != id) {
        const auto found = names_.find(id);
        if (found == names_.end()) {
            // last_ stays as it was here; the next call for this id finds the stored placeholder.
            if (replace_) name = this->name(id, name);
            return;
        }
        // A node's place never moves while the table grows.
        last_ = &*found;
    }
    if (last_->second != name) name = last_->second;
}

}  // namespace quib
