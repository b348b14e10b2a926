#include "rules/HandClassification.h"

#include "app/Numbers.h"
#include "rules/Dice.h"

#include <array>

namespace {

// How many dice show each face, in FaceTable order (A, K, Q, J, 10, 9). This
// equals Count(text, face) for every face: the face texts share no character,
// so single-letter faces are counted one by one and "10" is counted left to
// right without overlap.
std::array<int, 6> faceCounts(std::string_view text)
{
    std::array<int, 6> counts{};
    for (std::size_t i = 0; i < text.size(); ++i) {
        switch (text[i]) {
        case 'A': ++counts[0]; break;
        case 'K': ++counts[1]; break;
        case 'Q': ++counts[2]; break;
        case 'J': ++counts[3]; break;
        case '9': ++counts[5]; break;
        case '1':
            if (i + 1 < text.size() && text[i + 1] == '0') {
                ++counts[4];
                ++i;
            }
            break;
        default: break;
        }
    }
    return counts;
}

// Whether a face other than the one at index skip shows exactly twice.
bool anotherPair(const std::array<int, 6>& counts, std::size_t skip)
{
    for (std::size_t other = 0; other < counts.size(); ++other) {
        if (other != skip && counts[other] == 2) {
            return true;
        }
    }
    return false;
}

constexpr std::size_t Ace = 0, King = 1, Queen = 2, Jack = 3, Ten = 4, Nine = 5;

} // namespace

int Find(std::string_view text, std::string_view part)
{
    if (text.empty() || part.empty()) {
        return 0;
    }
    std::size_t at = text.find(part);
    return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

int Count(std::string_view text, std::string_view part)
{
    if (part.empty()) {
        return 0;
    }
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos;
         at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

HandCode ClassifyHandText(std::string_view diceText)
{
    const std::array<int, 6> counts = faceCounts(diceText);

    for (int count : counts) {
        if (count == 5) {
            return FiveOfAKind;
        }
    }
    for (int count : counts) {
        if (count == 4) {
            return FourOfAKind;
        }
    }
    // Only the first face shown three times is looked at.
    for (std::size_t face = 0; face < counts.size(); ++face) {
        if (counts[face] == 3) {
            return anotherPair(counts, face) ? FullHouse : Trips;
        }
    }
    if (counts[King] > 0 && counts[Queen] > 0 && counts[Jack] > 0 && counts[Ten] > 0 &&
        (counts[Ace] > 0 || counts[Nine] > 0)) {
        return Straight;
    }
    // Only the first face shown twice is looked at.
    for (std::size_t face = 0; face < counts.size(); ++face) {
        if (counts[face] == 2) {
            return anotherPair(counts, face) ? TwoPair : Pair;
        }
    }
    return Nothing;
}

HandCode ClassifyHand(const Dice& dice)
{
    return ClassifyHandText(dice.DiceText());
}

std::string HandNameKey(int handCode)
{
    return "hands" + IntToText(handCode);
}
