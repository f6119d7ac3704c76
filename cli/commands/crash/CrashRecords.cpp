/*
 * Builds the JSON records of the crash commands. `list` and crashRecordNow both go through
 * crashRecord, so a crash has the same keys wherever it is shown.
 */
#include "cli/commands/crash/CrashRecords.hpp"

namespace quib::cli {

namespace {

// An absent text becomes an explicit null, so the key is still in the record.
Json orNull(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

}  // namespace

std::optional<Instant> crashInstant(const CrashLog& log) {
    const auto time = log.time();
    if (!time) return std::nullopt;
    return time->toInstant();
}

Json crashRecord(const CrashLog& log, bool offered, bool sent) {
    Json record = Json::object();
    record["id"] = log.incident();
    record["app"] = log.appName();
    record["version"] = orNull(log.version());
    record["build"] = orNull(log.build());
    // A log without a time gives null here, where the table says "unknown time".
    const auto time = crashInstant(log);
    record["time"] = time ? Json(internetDateTime(*time, "UTC")) : Json(nullptr);
    record["exception"] = orNull(log.exception());
    record["offered"] = offered;
    record["sent"] = sent;
    return record;
}

// The crash record comes ready made from the caller.
Json reportRecord(const CrashReport& report, const std::optional<Json>& crash) {
    Json inner = Json::object();
    inner["id"] = report.id.text();
    inner["crash"] = crash ? *crash : Json(nullptr);
    inner["text"] = report.text;
    Json record = Json::object();
    record["report"] = std::move(inner);
    return record;
}

}  // namespace quib::cli
