#pragma once
// What the data services ask of every connection that writes through them.
#include "actionlog/ActionScope.hpp"

namespace quib {

struct DataServices {
    // The work every change group ends with: link copies follow each group. Whoever opens
    // a database that the services write to hands these to the open.
    static GroupEndSteps groupEndSteps();
};

}  // namespace quib
