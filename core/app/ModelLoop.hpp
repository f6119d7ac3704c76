#pragma once
// Where a model is made: every model lives on one loop's thread and is built there, so its
// first observation starts on the thread that later delivers to it.
#include <memory>

#include "platform/MainLoop.hpp"
#include "platform/TaskRunner.hpp"

namespace quib {

// Runs `build` at once when the caller named a loop; else names the process's shared loop
// as the model's (in `loop`, which `build` reads) and runs `build` on it, waiting for it.
template <class Model, class Build>
std::shared_ptr<Model> buildOnLoop(std::shared_ptr<TaskRunner>& loop, Build&& build) {
    if (loop) return build();
    MainLoop& shared = MainLoop::shared();
    loop = std::shared_ptr<TaskRunner>(&shared, [](TaskRunner*) {});
    std::shared_ptr<Model> model;
    shared.call([&] { model = build(); });
    return model;
}

}  // namespace quib
