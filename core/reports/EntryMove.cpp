/*
 * Records a finished move under a fresh random id, so that two moves of the same entry stay
 * distinct, and words its notice from the stored length and destination.
 */
#include "reports/EntryMove.hpp"

#include <utility>

#include "model/DurationFormat.hpp"

namespace quib {

EntryMove::EntryMove(const Uuid& moved, EntryPlace before, EntryPlace after, double length,
                     std::string destination)
    : id(Uuid::random()),
      entryId(moved),
      from(std::move(before)),
      to(std::move(after)),
      seconds(length),
      place(std::move(destination)) {}

std::string EntryMove::title() const {
    return "Moved " + DurationFormat::shortText(seconds) + " to " + place;
}

}  // namespace quib
