#include "reports/EntryMove.hpp"

#include <utility>

#include "model/DurationFormat.hpp"

namespace quib {

EntryMove::EntryMove(const Uuid& entryId, EntryPlace from, EntryPlace to, double seconds,
                     std::string place)
    : id(Uuid::random()),
      entryId(entryId),
      from(std::move(from)),
      to(std::move(to)),
      seconds(seconds),
      place(std::move(place)) {}

std::string EntryMove::title() const {
    return "Moved " + DurationFormat::shortText(seconds) + " to " + place;
}

}  // namespace quib
