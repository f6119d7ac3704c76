#pragma once
// What a host program asks first thing at start-up: whether the environment arms the record
// store's contract run or the drop of a leftover test zone. When it does, the job is done
// here, its messages written a line at a time, and the host ends with the exit code given;
// otherwise the host starts as usual. Nothing in this system calls it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Environment.hpp"
#include "sync/cloud/CloudStore.hpp"
#include "sync/contract/CloudContract.hpp"

namespace quib {

struct CloudLaunch {
    static constexpr const char* contractKey = "QUIB_CLOUDKIT_CONTRACT";
    static constexpr const char* dropZoneKey = "QUIB_CLOUDKIT_DROP_ZONE";
    static constexpr int done = 0;
    static constexpr int failed = 1;
    static constexpr int refused = 2;
    static constexpr int unavailable = 3;
    static constexpr int notWritten = 4;
    static constexpr const char* productionSentence =
        "The CloudKit contract runs only in a Development-signed build (scripts/build-signed "
        "--development); this build is signed for iCloud's Production environment. Nothing was "
        "done.";
    static constexpr std::string_view testZonePrefix = "QuibActions-test-";

    // Writes one line: the text and a line feed, unbuffered.
    using Writer = std::function<void(std::string_view line)>;
    using MakeStore = std::function<std::shared_ptr<CloudStore>()>;

    struct Streams {
        Writer out;
        Writer err;
        // Standard output and standard error, each line in one write.
        static Streams standard();
    };

    // None when neither variable is set. Without `makeStore` no store is found: no build
    // here is signed for iCloud. `pause` is the wait between two listings of a check.
    static std::optional<int> exitCodeIfAsked(const Environment& environment,
                                              std::string_view cloudEnvironment,
                                              const MakeStore& makeStore = {},
                                              const Streams& streams = Streams::standard(),
                                              const CloudContract::Pause& pause = realPause);

    // The pause of a real run.
    static void realPause(double seconds);
};

}  // namespace quib
