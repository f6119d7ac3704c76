/*
 * Builds the header and the body as separate Json values, so a test can change or erase single
 * keys before crashText joins them and CrashLog parses the result.
 */
#pragma once
// Small crash logs the tests write: a header line and a pretty body, as the system lays
// them out.
#include <filesystem>
#include <fstream>
#include <string>

#include "crash/CrashLog.hpp"
#include "support/Json.hpp"

namespace quib::testing {

// Already in upper case, the form CrashLog gives back, so tests can compare it directly.
inline const char* const kIncident = "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3";

inline Json crashHeader(const std::string& incident = kIncident) {
    return Json{{"bug_type", "309"},
                {"incident_id", incident},
                {"app_name", "quib-cli"},
                {"app_version", "1.2.0"},
                {"build_version", "120"},
                {"timestamp", "2024-01-15 10:23:45.00 +0100"},
                {"os_version", "macOS 14.2.1 (23C71)"}};
}

// The capture comes 5.5 seconds after the launch, and its half second tells it apart from the
// header's stamp.
inline Json crashBody() {
    return Json{{"pid", 4242},
                {"procLaunch", "2024-01-15 10:23:40.0000 +0100"},
                {"captureTime", "2024-01-15 10:23:45.5000 +0100"},
                {"modelCode", "Mac14,2"},
                {"exception", {{"type", "EXC_BAD_ACCESS"}, {"signal", "SIGSEGV"}}}};
}

// The first line feed ends the header, so the header has to be written on one line; only the body
// may span several.
inline std::string crashText(const Json& header, const Json& body) {
    return writeJson(header) + "\n" + writeJsonPretty(body);
}

inline CrashLog parsedLog(const Json& header, const Json& body) {
    // The path is only a label here; no such file needs to exist.
    auto log = CrashLog::fromData(crashText(header, body), "/x/quib-cli-1.ips");
    // Throwing ends the calling test at once, so callers get a log and need not check an optional.
    if (!log) throw std::runtime_error("fixture log did not parse");
    return *log;
}

inline void writeText(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    // Binary mode keeps line feeds and sizes as given. The temporary stream closes at the end of
    // the statement, so the file is complete on return.
    std::ofstream(file, std::ios::binary) << text;
}

}  // namespace quib::testing
