// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "rules/HandClassification.h"

#include "formats/Numbers.h"
#include "rules/Dice.h"

#include <array>

namespace {

constexpr std::size_t Ace = 0, King = 1, Queen = 2, Jack = 3, Ten = 4, Nine = 5;

} // namespace

std::array<int, 6> FaceCounts(std::string_view diceText)
{
    // One pass for all faces: the face texts share no character, so the
    // single-letter faces are counted one by one and "10" is taken left to
    // right without overlap.
    std::array<int, 6> counts{};
    for (std::size_t i = 0; i < diceText.size(); ++i) {
        switch (diceText[i]) {
        case 'A': ++counts[Ace]; break;
        case 'K': ++counts[King]; break;
        case 'Q': ++counts[Queen]; break;
        case 'J': ++counts[Jack]; break;
        case '9': ++counts[Nine]; break;
        case '1':
            if (i + 1 < diceText.size() && diceText[i + 1] == '0') {
                ++counts[Ten];
                ++i;
            }
            break;
        default: break;
        }
    }
    return counts;
}

std::array<int, 6> FaceCounts(const Dice& dice)
{
    return dice.showsOnlyFaces() ? dice.faceCounts() : FaceCounts(dice.DiceText());
}

HandCode ClassifyFaceCounts(const std::array<int, 6>& counts)
{
    // Which counts occur, one bit each (bit n: some face shows exactly n times),
    // and how many faces show exactly twice. A face shown more than five times
    // (only possible in a longer text) matches none of the tests below.
    unsigned shown = 0;
    int pairs = 0;
    for (int count : counts) {
        shown |= count <= Dice::Count ? 1u << count : 0u;
        pairs += count == 2 ? 1 : 0;
    }
    const auto occurs = [shown](int count) { return (shown & (1u << count)) != 0; };

    if (occurs(5)) {
        return FiveOfAKind;
    }
    if (occurs(4)) {
        return FourOfAKind;
    }
    // Trips become a full house when another face shows exactly twice.
    if (occurs(3)) {
        return pairs > 0 ? FullHouse : Trips;
    }
    if (counts[King] > 0 && counts[Queen] > 0 && counts[Jack] > 0 && counts[Ten] > 0 &&
        (counts[Ace] > 0 || counts[Nine] > 0)) {
        return Straight;
    }
    if (pairs > 0) {
        return pairs > 1 ? TwoPair : Pair;
    }
    return Nothing;
}

HandCode ClassifyHandText(std::string_view diceText)
{
    return ClassifyFaceCounts(FaceCounts(diceText));
}

HandCode ClassifyHand(const Dice& dice)
{
    return ClassifyFaceCounts(FaceCounts(dice));
}

std::string HandNameKey(int handCode)
{
    // The keys of the eight hand codes are spelled out once; any other code is
    // joined the same way.
    static constexpr std::array<std::string_view, 8> Keys = {
        "hands0", "hands1", "hands2", "hands3", "hands4", "hands5", "hands6", "hands7"};
    if (handCode >= 0 && handCode < static_cast<int>(Keys.size())) {
        return std::string(Keys[static_cast<std::size_t>(handCode)]);
    }
    return "hands" + IntToText(handCode);
}
