#pragma once
// The one name of each company or project id within one export document: its own name,
// or a placeholder numbered in the order the document first meets the id.
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "support/Uuid.hpp"

namespace quib {

class ExportNames {
public:
    using Placeholder = std::function<std::string(long long)>;

    ExportNames(const std::vector<std::pair<Uuid, std::string>>& pairs, bool replace,
                Placeholder placeholder);
    ExportNames(bool replace, Placeholder placeholder);
    // Not copied: a copy would keep a pointer into the first one's table.
    ExportNames(const ExportNames&) = delete;
    ExportNames& operator=(const ExportNames&) = delete;
    ExportNames(ExportNames&&) = default;
    ExportNames& operator=(ExportNames&&) = default;

    // Learns one pair; an id already known keeps its first name.
    void learn(const Uuid& id, const std::string& name);
    // An unknown id gets the fallback (nothing stored) or, when replacing, the next
    // placeholder, kept for later calls.
    std::string name(const Uuid& id, const std::string& fallback);
    // `name` made the id's one name, as name(id, name) gives it, copied only where it differs.
    void rename(const Uuid& id, std::string& name);
    long long next() const { return next_; }

private:
    std::unordered_map<Uuid, std::string> names_;
    bool replace_;
    Placeholder placeholder_;
    long long next_ = 0;
    // The pair rename() found last: a year's entries come in runs of one id.
    const std::pair<const Uuid, std::string>* last_ = nullptr;
};

}  // namespace quib
