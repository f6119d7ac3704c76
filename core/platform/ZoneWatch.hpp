#pragma once
// Which time zone this machine is on, read afresh whenever asked, and the news when it moves.
// Nothing here changes the process's own zone or reads the zone ICU keeps by default: a model
// that follows the machine asks the watch and carries the zone in its calendars.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/TaskRunner.hpp"

namespace quib {

class ZoneWatch {
public:
    using Changed = std::function<void(const std::string& zone)>;

    virtual ~ZoneWatch() = default;
    // The zone identifier now.
    virtual std::string zone() const = 0;
    // From now on `changed` is told the new zone through `runner`, once for each move to a
    // zone other than the last one told (or read when the watch started). Replaces the
    // watch an earlier start set up; `runner` must outlive the watch or its stop().
    virtual void start(TaskRunner& runner, Changed changed) = 0;
    // No report is made after it returns.
    virtual void stop() = 0;
};

// A watch a test moves by hand; it reports through the runner it was started with.
class ManualZoneWatch final : public ZoneWatch {
public:
    explicit ManualZoneWatch(std::string zone) : zone_(std::move(zone)) {}

    std::string zone() const override {
        std::lock_guard guard(mutex_);
        return zone_;
    }
    void start(TaskRunner& runner, Changed changed) override {
        std::lock_guard guard(mutex_);
        runner_ = &runner;
        changed_ = std::make_shared<Changed>(std::move(changed));
    }
    void stop() override {
        std::lock_guard guard(mutex_);
        runner_ = nullptr;
        changed_.reset();
    }
    // The machine moved to `zone`.
    void move(std::string zone) {
        std::lock_guard guard(mutex_);
        if (zone == zone_) return;
        zone_ = zone;
        if (!runner_ || !changed_) return;
        std::weak_ptr<Changed> weak = changed_;
        runner_->post([weak, zone = std::move(zone)] {
            if (auto changed = weak.lock()) (*changed)(zone);
        });
    }

private:
    mutable std::mutex mutex_;
    std::string zone_;
    TaskRunner* runner_ = nullptr;
    std::shared_ptr<Changed> changed_;
};

}  // namespace quib
