#pragma once
// One crash log file (".ips") of the app or the tool: a JSON header line and a JSON body.
// Every file in the crash-log folders is outside input: reading refuses links, anything but
// a regular file, and more than `mostBytes`; members are worked out from the two objects on
// each call and answer nothing for a missing or ill-typed key.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "crash/CrashTime.hpp"
#include "support/Json.hpp"

namespace quib {

struct CrashLog {
    std::filesystem::path url;
    Json header = Json::object();
    Json body = Json::object();

    static constexpr std::size_t mostBytes = 2'097'152;
    static constexpr std::string_view crashBugType = "309";
    static constexpr std::array<std::string_view, 2> appNames{"Quib", "quib-cli"};
    static bool isAppName(std::string_view name);

    // The file at `url`, or none when it is missing, unreadable, a link, not a regular
    // file, larger than `mostBytes` or not a crash log of this kind. Never blocks on a FIFO
    // or device put in its place, and never maps the file.
    static std::optional<CrashLog> contentsOf(const std::filesystem::path& url);
    // Bytes already read; `url` is only stored.
    static std::optional<CrashLog> fromData(std::string_view data, std::filesystem::path url);

    std::optional<std::string> bugType() const;
    std::string incident() const;  // upper case; empty when absent
    std::string appName() const;   // empty when absent
    std::optional<std::string> bundleID() const;
    std::optional<std::string> version() const;
    std::optional<std::string> build() const;
    std::optional<CrashTime> timestamp() const;
    std::optional<std::string> osVersion() const;
    std::optional<std::int64_t> pid() const;
    std::optional<CrashTime> procLaunch() const;
    std::optional<CrashTime> captureTime() const;
    std::optional<std::string> model() const;
    std::optional<std::string> exception() const;
    // The capture time when it parses, else the header's time stamp.
    std::optional<CrashTime> time() const;

    // "yyyy-MM-dd HH:mm:ss[.f{1,9}] ±hhmm", the whole text; offsets above 18 hours and
    // dates the calendar lacks give none. Offset minutes may run to 99.
    static std::optional<CrashTime> date(std::string_view text);
    // "yyyy-MM-dd HH:mm:ss.ffff +0000": ten-thousandths rounded, never into the next second.
    static std::string utcText(CrashTime time);

    // Five hyphenated groups of 8, 4, 4, 4 and 12 hexadecimal digits of either case.
    static bool isUuidText(std::string_view text);
};

}  // namespace quib
