// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Fakes.h"
#include "rules/Dice.h"
#include "rules/HandClassification.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>

namespace {

// The six faces in the order the face table gives them for draws 0 to 5.
const std::array<std::string, 6> Faces = {"A", "K", "Q", "J", "10", "9"};

// The two text searches the rules are written in. Find: the 1-based position
// of the first occurrence of part in text; 0 when there is none or either text
// is empty.
int Find(std::string_view text, std::string_view part)
{
    // Both checks come first: string_view::find of an empty part returns 0, which would read as
    // position 1.
    if (text.empty() || part.empty()) {
        return 0;
    }
    const std::size_t at = text.find(part);
    // Turns the 0-based index into the 1-based position: "10" in "A10910K" is found at index 1 and
    // reported as 2.
    return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

// Count: the occurrences of part in text, counted left to right without
// overlap; 0 for an empty part.
int Count(std::string_view text, std::string_view part)
{
    // An empty part would be found again at the same index forever, since each next search starts
    // part.size() = 0 further on.
    if (part.empty()) {
        return 0;
    }
    int count = 0;
    // The next search starts after the whole match, so "AA" in "AAAA" counts 2, not 3.
    for (std::size_t at = text.find(part); at != std::string_view::npos;
         at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// Puts the faces on a Dice without any draw, so the empty ScriptedRandom is never asked, and
// classifies that Dice.
HandCode classify(const std::vector<std::string>& faces)
{
    ScriptedRandom random;
    Dice dice(random);
    for (int die = 1; die <= Dice::Count; ++die) {
        dice.setFace(die, faces[die - 1]);
    }
    return ClassifyHand(dice);
}

// The hand a throw of five faces forms, read off the pattern of equal faces.
HandCode meaningOfFiveFaces(const std::vector<std::string>& faces)
{
    // Counts each distinct face; only the counts are kept, so die order doesn't change the
    // pattern.
    std::map<std::string, int> counts;
    for (const std::string& face : faces) {
        ++counts[face];
    }
    std::vector<int> pattern;
    for (const auto& entry : counts) {
        pattern.push_back(entry.second);
    }
    // Reverse iterators sort descending, so Q Q Q J J gives {3, 2} and 9 K K K K gives {4, 1}.
    std::sort(pattern.rbegin(), pattern.rend());
    const std::set<std::string> shown(faces.begin(), faces.end());
    const std::set<std::string> highStraight = {"A", "K", "Q", "J", "10"};
    const std::set<std::string> lowStraight = {"K", "Q", "J", "10", "9"};

    // A full house is checked before the straight, and the straight before the rest; a straight
    // needs five different faces, so it can only clash with the all-different pattern.
    if (pattern == std::vector<int>{5}) return FiveOfAKind;
    if (pattern == std::vector<int>{4, 1}) return FourOfAKind;
    if (pattern == std::vector<int>{3, 2}) return FullHouse;
    // Set equality accepts any order of A K Q J 10 or K Q J 10 9; A K Q J 9 matches neither and
    // falls through to Nothing.
    if (shown == highStraight || shown == lowStraight) return Straight;
    if (pattern == std::vector<int>{3, 1, 1}) return Trips;
    if (pattern == std::vector<int>{2, 2, 1}) return TwoPair;
    if (pattern == std::vector<int>{2, 1, 1, 1}) return Pair;
    return Nothing;
}

// The classification written out with text searches, step by step, the way the
// rules describe it: five of a kind needs five equal faces, then four of a
// kind, the first face shown three times, the straight, the first face shown
// twice.
HandCode classifyByTextSearch(const std::string& t)
{
    // Text counts equal face counts because "1" and "0" occur only inside "10" and blanks add no
    // characters.
    for (const std::string& f : Faces) {
        if (Count(t, f) == 5) return FiveOfAKind;
    }
    for (const std::string& f : Faces) {
        if (Count(t, f) == 4) return FourOfAKind;
    }
    for (const std::string& f : Faces) {
        // The first face seen three times decides; another face with a count of two makes it a
        // full house instead of trips.
        if (Count(t, f) == 3) {
            for (const std::string& g : Faces) {
                if (g != f && Count(t, g) == 2) return FullHouse;
            }
            return Trips;
        }
    }
    // The straight needs K, Q, J and 10 plus A or 9; with a blank die, K Q J 10 has no fifth face
    // and fails.
    int straightFaces = 0;
    for (const char* f : {"K", "Q", "J", "10"}) {
        straightFaces += Find(t, f) != 0 ? 1 : 0;
    }
    if (straightFaces == 4 && (Find(t, "A") != 0 || Find(t, "9") != 0)) return Straight;
    for (const std::string& f : Faces) {
        // The first face shown twice; a different face also shown twice makes two pair.
        if (Count(t, f) == 2) {
            for (const std::string& g : Faces) {
                if (g != f && Count(t, g) == 2) return TwoPair;
            }
            return Pair;
        }
    }
    return Nothing;
}

} // namespace

// "9 10 A 9 A" joins to "910A9A", where the "10" must still count as one face.
TEST(HandClassification, NamedThrowsGiveTheirCodes)
{
    struct Case
    {
        std::vector<std::string> dice;
        HandCode code;
    };
    const Case cases[] = {
        {{"A", "A", "A", "A", "A"}, FiveOfAKind},   {{"10", "10", "10", "10", "10"}, FiveOfAKind},
        {{"K", "K", "K", "K", "9"}, FourOfAKind},   {{"9", "K", "K", "K", "K"}, FourOfAKind},
        {{"Q", "Q", "Q", "J", "J"}, FullHouse},     {{"J", "Q", "J", "Q", "Q"}, FullHouse},
        {{"Q", "Q", "Q", "J", "9"}, Trips},         {{"A", "K", "Q", "J", "10"}, Straight},
        {{"10", "K", "J", "Q", "9"}, Straight},     {{"A", "K", "Q", "J", "9"}, Nothing},
        {{"A", "K", "Q", "10", "9"}, Nothing},      {{"A", "A", "K", "K", "Q"}, TwoPair},
        {{"10", "10", "Q", "Q", "K"}, TwoPair},     {{"A", "A", "K", "Q", "J"}, Pair},
        {{"9", "10", "A", "9", "A"}, TwoPair},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(classify(c.dice), c.code)
            << c.dice[0] << " " << c.dice[1] << " " << c.dice[2] << " " << c.dice[3] << " "
            << c.dice[4];
    }
}

// Blanks add nothing to the text, so four A around a blank give four of a kind, not five.
TEST(HandClassification, BlankDiceNeverMakeFiveOfAKind)
{
    struct Case
    {
        std::vector<std::string> dice;
        HandCode code;
    };
    const Case cases[] = {
        {{"A", "A", "", "A", "A"}, FourOfAKind},
        {{"10", "", "10", "", "10"}, Trips},
        {{"", "", "Q", "", ""}, Nothing},
        {{"K", "Q", "J", "10", ""}, Nothing},
        {{"A", "K", "Q", "J", ""}, Nothing},
        {{"9", "9", "", "J", "J"}, TwoPair},
        {{"", "", "", "", ""}, Nothing},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(classify(c.dice), c.code);
    }
}

TEST(HandClassification, EveryThrowOfFiveFacesGetsTheCodeOfItsPattern)
{
    // Reads n as five base-6 digits, one face per die, covering all 6^5 = 7776 throws; ASSERT
    // stops at the first mismatch instead of flooding the output.
    for (int n = 0; n < 6 * 6 * 6 * 6 * 6; ++n) {
        int rest = n;
        std::vector<std::string> dice;
        for (int die = 0; die < 5; ++die) {
            dice.push_back(Faces[rest % 6]);
            rest /= 6;
        }
        ASSERT_EQ(classify(dice), meaningOfFiveFaces(dice))
            << dice[0] << " " << dice[1] << " " << dice[2] << " " << dice[3] << " " << dice[4];
    }
}

TEST(HandClassification, EveryThrowWithBlanksFollowsTheTextSearchRules)
{
    // Base 7 here, with digit 6 standing for a blank die, covering all 16807 throws with blanks.
    for (int n = 0; n < 7 * 7 * 7 * 7 * 7; ++n) {
        int rest = n;
        std::vector<std::string> dice;
        std::string text;
        for (int die = 0; die < 5; ++die) {
            const int pick = rest % 7;
            rest /= 7;
            dice.push_back(pick == 6 ? std::string() : Faces[pick]);
            text += dice.back();
        }
        ASSERT_EQ(classify(dice), classifyByTextSearch(text)) << text;
    }
}

// 480 follows from counting: Nothing needs five different faces, which is one of six faces left
// out in any of 5! = 120 orders, 720 throws, less the 240 where the left-out face is 9 or A and
// the rest forms a straight.
TEST(HandClassification, NothingAmountsTo480OfAllThrows)
{
    int nothing = 0;
    for (int n = 0; n < 7776; ++n) {
        int rest = n;
        std::string text;
        for (int die = 0; die < 5; ++die) {
            text += Faces[rest % 6];
            rest /= 6;
        }
        nothing += ClassifyHandText(text) == Nothing ? 1 : 0;
    }
    EXPECT_EQ(nothing, 480);
}

TEST(HandClassification, FindAndCountFollowTextSearchRules)
{
    // The reference searches themselves, before they judge the classification.
    EXPECT_EQ(Find("A10910K", "10"), 2);
    EXPECT_EQ(Find("A10910K", "Q"), 0);
    EXPECT_EQ(Find("", "A"), 0);
    EXPECT_EQ(Find("AAAA", ""), 0);
    // In "910101010" the four "10"s are counted and the "9" once, though the text stands for five
    // dice.
    EXPECT_EQ(Count("910101010", "10"), 4);
    EXPECT_EQ(Count("910101010", "9"), 1);
    EXPECT_EQ(Count("AAAA", "AA"), 2);
    EXPECT_EQ(Count("AAAA", ""), 0);
}

TEST(HandClassification, FaceCountsEqualCountOfEveryFaceTextForAnyText)
{
    // Texts of faces and blanks, and some stray characters.
    const char* const texts[] = {"", "1010101010", "91010101010", "110", "101", "A1K0Q",
                                 "10A10K1", "99999", "J10Q1010", "x1 0A", "910101010", "1010K9A"};
    for (const char* text : texts) {
        // FaceCounts must agree with a left-to-right count without overlap even on texts that are
        // no valid throw, such as "110" with one "10" or "x1 0A", where the blank splits it so
        // there is none.
        const std::array<int, 6> counts = FaceCounts(text);
        for (std::size_t i = 0; i < FaceTable.size(); ++i) {
            EXPECT_EQ(counts[i], Count(text, FaceTable[i])) << text << " face " << FaceTable[i];
        }
    }
}

TEST(HandClassification, HandNameKeysRunFromHands0ToHands7)
{
    EXPECT_EQ(HandNameKey(Nothing), "hands0");
    EXPECT_EQ(HandNameKey(Pair), "hands7");
}
