/*
 * Builds replacement names by joining a level's singular word to a letter code or a number.
 */
#include "export/ExportAnonymiser.hpp"

namespace quib {

std::string ExportAnonymiser::letters(long long position) {
    unsigned long long n = position < 0 ? 1 : static_cast<unsigned long long>(position) + 1;
    std::string text;
    while (n > 0) {
        // There is no zero digit, hence the step down first: position 27 gives n = 28, then "B"
        // with n = 1, then "A", so "AB".
        n -= 1;
        text.insert(text.begin(), static_cast<char>('A' + n % 26));
        n /= 26;
    }
    return text;
}

std::string ExportAnonymiser::companyName(long long position, const LevelNames& names) {
    return names.singular(LevelNames::Level::company) + " " + letters(position);
}

std::string ExportAnonymiser::projectName(long long position, const LevelNames& names) {
    return names.singular(LevelNames::Level::project) + " " + std::to_string(position + 1);
}

}  // namespace quib
