#pragma once
// Why the last export failed and for which options: the message applies only while the
// options are the same again, whatever report was built for them.
#include <optional>
#include <string>

#include "export/ExportOptions.hpp"

namespace quib {

class ExportFailure {
public:
    void record(std::string message, const ExportOptions& options) {
        message_ = std::move(message);
        options_ = options.settings();
    }
    void clear() {
        message_.reset();
        options_.reset();
    }
    std::optional<std::string> message(const ExportOptions& options) const {
        if (!message_ || !options_) return std::nullopt;
        if (*options_ == options.settings()) return message_;
        return std::nullopt;
    }

    friend bool operator==(const ExportFailure&, const ExportFailure&) = default;

private:
    std::optional<std::string> message_{};
    std::optional<ExportOptions> options_{};
};

}  // namespace quib
