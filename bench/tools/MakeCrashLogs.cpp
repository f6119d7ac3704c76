// Makes the crash logs bench/crash measures on, in <folder>:
//   typical.ips   some 150 KB: 30 threads of 40 frames, 300 images, the test user's names
//                 ("Al Tester", "altest", "/home/altest", "almac") throughout
//   large.ips     just under 2 MiB, with long texts, so that no try of a report fits it
//   home-40/      a home folder whose diagnostic-reports folder holds 40 typical logs and
//                 400 files of other programs; home-80/ 80 and 400; home-40-4000/ 40 and 4,000
//
//   bench_MakeCrashLogs <folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "crash/CrashLog.hpp"
#include "crash/CrashRedaction.hpp"
#include "support/Json.hpp"

namespace {

namespace fs = std::filesystem;
using quib::Json;

std::string incident(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "5A1B2C3D-4E5F-4A6B-8C7D-%012d", n);
    return text;
}

std::string crashLog(int n, bool large) {
    const Json header{{"bug_type", "309"},
                      {"incident_id", incident(n)},
                      {"app_name", "quib-cli"},
                      {"app_version", "1.0.0"},
                      {"build_version", "104"},
                      {"slice_uuid", "/home/altest/bin/quib-cli"},
                      {"timestamp", "2026-03-04 05:06:07.12 +0100"},
                      {"os_version", "macOS 14.5 (23F79)"}};
    Json threads = Json::array();
    for (int t = 0; t < 30; ++t) {
        Json frames = Json::array();
        for (int f = 0; f < 40; ++f) {
            // "region" stands for what the system adds that no report keeps.
            Json frame{{"imageIndex", f % 300},
                       {"imageOffset", 4096 + f * 64},
                       {"region", "__TEXT,__text+" + std::to_string(f * 64)}};
            // Every tenth frame names its source, in the user's home folder.
            if (f % 10 == 0) {
                frame["sourceFile"] = "/home/altest/src/Worker" + std::to_string(f) + ".cpp";
            }
            frames.push_back(frame);
        }
        Json thread{{"id", 1000 + t},
                    {"frames", frames},
                    {"queue", "com.dravilon.quib.altest-queue-" + std::to_string(t)}};
        if (t == 0) thread["triggered"] = true;
        // The registers (general and vector), as the system writes them for every thread; no
        // report keeps them.
        Json registers = Json::array();
        for (int r = 0; r < 75; ++r) registers.push_back({{"value", 6'171'835'392 + r * 8}});
        thread["threadState"] = {{"x", registers}, {"flavor", "ARM_THREAD_STATE64"}};
        if (large) thread["name"] = std::string(50'000, 'n') + " Al Tester";
        threads.push_back(thread);
    }
    Json images = Json::array();
    for (int i = 0; i < 300; ++i) {
        images.push_back(
            {{"base", 4'294'967'296 + i * 65'536}, {"name", "libThing" + std::to_string(i)}});
        if (i < 10) images.back()["path"] = "/home/altest/lib/libThing" + std::to_string(i);
    }
    const Json body{{"pid", 4000 + n},
                    {"procName", "quib-cli"},
                    {"procPath", "/home/altest/bin/quib-cli"},
                    {"procLaunch", "2026-03-04 05:06:01.0000 +0100"},
                    {"captureTime", "2026-03-04 05:06:07.5000 +0100"},
                    {"modelCode", "Mac14,2"},
                    {"exception", {{"type", "EXC_BAD_ACCESS"}, {"signal", "SIGSEGV"}}},
                    {"asi", {{"almac.local", {"Al Tester ran it on almac"}}}},
                    {"threads", threads},
                    {"usedImages", images}};
    // The body as the system lays it out, compactly: a report writes it again pretty.
    std::string text = quib::writeJson(header) + "\n" + quib::writeJson(body);
    if (large && text.size() < 2'090'000) {
        // Padding in a field every form of a report keeps, up to just below the limit.
        Json padded = body;
        padded["crashInfo"] = std::string(2'090'000 - text.size(), 'p');
        text = quib::writeJson(header) + "\n" + quib::writeJson(padded);
    }
    return text;
}

void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

void home(const fs::path& folder, int logs, int others) {
    const fs::path reports = folder / "Library" / "Logs" / "DiagnosticReports";
    for (int i = 0; i < logs; ++i) {
        write(reports / ("quib-cli-2026-03-04-0506" + std::to_string(10 + i) + ".ips"),
              crashLog(i, false));
    }
    const std::string other = "{\"bug_type\":\"309\",\"app_name\":\"Other\"}\n{}";
    for (int i = 0; i < others; ++i) {
        write(reports / ("Other-2026-03-04-" + std::to_string(i) + ".ips"), other);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const fs::path folder = argv[1];
    write(folder / "typical.ips", crashLog(1, false));
    write(folder / "large.ips", crashLog(2, true));
    home(folder / "home-40", 40, 400);
    home(folder / "home-80", 80, 400);
    home(folder / "home-40-4000", 40, 4000);
    const auto typical = quib::CrashLog::contentsOf(folder / "typical.ips");
    const auto redacted =
        typical ? quib::CrashRedaction("/home/altest", {}).text(*typical, true, true, std::nullopt)
                : std::nullopt;
    std::fprintf(stderr, "typical %ju bytes (%zu in a report's full form), large %ju bytes\n",
                 static_cast<std::uintmax_t>(fs::file_size(folder / "typical.ips")),
                 redacted ? redacted->size() : std::size_t{0},
                 static_cast<std::uintmax_t>(fs::file_size(folder / "large.ips")));
    return 0;
}
