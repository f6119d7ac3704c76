#include "app/DecisionsModel.hpp"

#include <exception>

#include "actionlog/AppDatabase.hpp"
#include "services/ConflictService.hpp"
#include "services/ConflictWords.hpp"

namespace quib {

DecisionsModel::DecisionsModel(std::shared_ptr<AppDatabase> db, UserDefaults store,
                               Calendar calendar, LevelNames levelNames, TaskRunner& runner,
                               Clock clock, LocaleSource locale)
    : db_(std::move(db)),
      store_(std::move(store)),
      calendar_(std::move(calendar)),
      levelNames_(std::move(levelNames)),
      runner_(runner),
      clock_(std::move(clock)),
      locale_(std::move(locale)) {}

DecisionsModel::~DecisionsModel() {
    *alive_ = false;
}

ConflictReading DecisionsModel::reading() const {
    return ConflictReading{calendar_, levelNames_, clock_(), locale_(), std::nullopt};
}

void DecisionsModel::setLastError(std::optional<std::string> error) {
    rule_.set(lastError_, std::move(error), Property::lastError);
}

void DecisionsModel::open(Viewer viewer) {
    viewers_.insert(viewer);
    reload();
}

void DecisionsModel::close(Viewer viewer) {
    viewers_.erase(viewer);
}

void DecisionsModel::reload() {
    std::vector<ConflictPage> listed;
    try {
        listed = ConflictService(*db_).pages(reading(), false);
    } catch (const std::exception& error) {
        setLastError(std::string(error.what()));
        return;
    }
    std::map<std::string, ConflictPage> indexed;
    std::vector<ConflictCard> cards;
    cards.reserve(listed.size());
    for (ConflictPage& page : listed) {
        cards.push_back(ConflictWords::card(page));
        const std::string key = page.key;
        indexed.emplace(key, std::move(page));
    }
    rule_.set(pages_, std::move(indexed), Property::pages);
    rule_.set(cards_, std::move(cards), Property::cards);
}

std::optional<ConflictPage> DecisionsModel::page(const std::string& key) const {
    const auto at = pages_.find(key);
    if (at == pages_.end()) return std::nullopt;
    return at->second;
}

}  // namespace quib
