#pragma once
// The machine's zone as Linux keeps it: TZ of the environment the watch was given, else the
// zone "/etc/localtime" links to, else the name in "/etc/timezone", else UTC. Changes are
// seen by watching the folder of "/etc/localtime" (the link is replaced, not edited).
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/Environment.hpp"
#include "platform/ZoneWatch.hpp"

namespace quib {

class SystemZoneWatch final : public ZoneWatch {
public:
    explicit SystemZoneWatch(Environment environment, std::filesystem::path etc = "/etc");
    ~SystemZoneWatch() override;
    SystemZoneWatch(const SystemZoneWatch&) = delete;
    SystemZoneWatch& operator=(const SystemZoneWatch&) = delete;

    std::string zone() const override;
    void start(TaskRunner& runner, Changed changed) override;
    void stop() override;

    // The zone of the machine's own settings under `etc`, TZ aside: the name after
    // "zoneinfo/" in the target of "localtime", else the first line of "timezone", else
    // "UTC". One reading for the tool and the app.
    static std::string hostZone(const std::filesystem::path& etc = "/etc");
    // The zone a TZ value names, in the forms TZ takes for a named zone (":Area/City", a
    // path into a zoneinfo folder, "Area/City"); none for an empty value.
    static std::optional<std::string> zoneOfTZ(const std::string& value);

private:
    Environment environment_;
    std::filesystem::path etc_;
    std::mutex mutex_;
    std::thread thread_;
    int stopEvent_ = -1;
    std::shared_ptr<Changed> told_;
};

}  // namespace quib
