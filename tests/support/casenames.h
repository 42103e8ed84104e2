// Names for the cases of parameterised suites. gtest and ctest list a case by its name, and gtest
// takes only letters, digits and '_' in one; caseName() makes it from what the case says it is.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace kz::test {

// "an item's text changed" -> "AnItemsTextChanged", "a lone % stays" -> "ALonePercentStays",
// "RSS 0.91" -> "RSS0_91": the words run together, each begun with a capital; the signs that tell
// cases apart become words, a point between digits '_', and anything else goes (non-ASCII too).
inline std::string caseName(std::string_view text) {
    static constexpr std::pair<char, const char*> kSigns[] = {
        {'%', "Percent"},      {'+', "Plus"}, {'&', "Amp"}, {'#', "Hash"},
        {'?', "QuestionMark"}, {'<', "Lt"},   {'>', "Gt"},  {'=', "Equals"}};
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    std::string name;
    bool wordStart = true;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (isLetter(c) || isDigit(c)) {
            name += wordStart && c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
            wordStart = false;
        } else if (c == '\'') {
            // "item's" stays one word
        } else if (c == '.' && i > 0 && isDigit(text[i - 1]) && i + 1 < text.size() && isDigit(text[i + 1])) {
            name += '_';
        } else {
            wordStart = true;
            for (const auto& [sign, word] : kSigns)
                if (c == sign) name += word;
        }
    }
    return name;
}

} // namespace kz::test
