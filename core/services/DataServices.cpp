#include "services/DataServices.hpp"

#include "database/Database.hpp"
#include "services/LinkCopies.hpp"

namespace quib {

GroupEndSteps DataServices::groupEndSteps() {
    return {[](Database& db) {
        if (db.tableExists("link_copy_skip")) LinkCopies::refreshLinkCopies(db);
    }};
}

}  // namespace quib
