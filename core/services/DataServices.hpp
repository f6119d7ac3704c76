#pragma once
// What the data services ask of every connection that writes through them.
#include "actionlog/ActionScope.hpp"
#include "actionlog/DataSteps.hpp"

namespace quib {

struct DataServices {
    // The work every change group ends with: link copies follow each group. Whoever opens
    // a database that the services write to hands these to the open.
    static GroupEndSteps groupEndSteps();
    // The services' work that the log's replay and the switch of an older database run;
    // handed to the open beside the group end's steps.
    static DataSteps dataSteps();
};

}  // namespace quib
