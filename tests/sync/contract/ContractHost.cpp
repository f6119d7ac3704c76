// A host program as a signed build of the app would be, for the contract launcher's end-to-end
// tests: it asks the launcher first thing, with the emulated store that QUIB_TEST_CLOUD_STORE
// names under the test switch as its store, and ends with the code it gives. Asked for
// nothing, it says so and ends with 0.
#include <chrono>
#include <cstdio>
#include <memory>

#include "platform/Environment.hpp"
#include "settings/ICloudAvailability.hpp"
#include "support/Instant.hpp"
#include "sync/cloud/EmulatedCloudStore.hpp"
#include "sync/contract/CloudLaunch.hpp"

int main(int, char**, char** envp) {
    const quib::Environment environment = quib::environmentFrom(envp);
    const auto code = quib::CloudLaunch::exitCodeIfAsked(
        environment, quib::ICloudAvailability::environmentName,
        [&]() -> std::shared_ptr<quib::CloudStore> {
            const auto file = quib::ICloudAvailability::testStore(environment);
            if (!file) return nullptr;
            return std::make_shared<quib::EmulatedCloudStore>(
                quib::EmulatedCloudStore::Backing::file(*file),
                [] { return quib::toInstant(std::chrono::system_clock::now()); });
        });
    if (code) return *code;
    std::puts("nothing asked");
    return 0;
}
