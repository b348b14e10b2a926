// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

class RandomSource;

// The six faces in their fixed order. Every walk over the faces goes in this
// order: the random draw, the classification and the computer's choice of a
// face row. The ten is the two-character text "10"; no face text occurs inside
// another, and the characters 1 and 0 occur only in "10".
inline constexpr std::array<std::string_view, 6> FaceTable = {"A", "K", "Q", "J", "10", "9"};

// Each face written five times, in FaceTable order.
inline constexpr std::array<std::string_view, 6> FiveOfAKindTable = {
    "AAAAA", "KKKKK", "QQQQQ", "JJJJJ", "1010101010", "99999"};

// The five dice, numbered 1 to 5 from the left. Each die shows a face or is
// blank (the empty text) and may be held; a held die keeps its face through a
// roll. Every change is reported to the change listener, so a view bound to the
// dice shows it at once.
class Dice
{
public:
    static constexpr int Count = 5;

    explicit Dice(RandomSource& random);

    const std::string& face(int die) const { return m_faces[die - 1]; }
    bool isHeld(int die) const { return m_held[die - 1]; }
    // The index in FaceTable of the die's face; -1 for a blank die and for a
    // text set through setFace that is no single face.
    int faceIndex(int die) const { return m_faceIndexes[die - 1]; }
    // Whether every die is blank or shows exactly one text of FaceTable. Only
    // then do the face indexes tell the whole of DiceText(): texts that are no
    // face may join into faces ("1" and "0" make a ten).
    bool showsOnlyFaces() const { return m_otherTexts == 0; }
    // How many dice show each face, in FaceTable order; texts that are no face
    // are not counted.
    const std::array<int, 6>& faceCounts() const { return m_faceCounts; }

    // The hold toggle of a die button: the held flag flips.
    void toggleHeld(int die);
    void setHeld(int die, bool held);
    void setAllHeld(bool held);
    void setFace(int die, std::string_view face);

    // One uniform draw from 0 to 5, mapped through FaceTable. The text stays
    // valid for the whole run.
    const std::string& DrawFace();
    // Draws a new face for dice 1 to 5 in order, skipping held dice.
    void RollDice();
    // Releases every held die, then blanks all five.
    void ClearDice();
    // The faces of dice 1 to 5 joined without separator; a blank adds nothing.
    std::string DiceText() const;

    void setChangeListener(std::function<void()> listener) { m_changed = std::move(listener); }

private:
    // Takes what the die shows now out of the face counts and m_otherTexts;
    // called just before the die's text changes, and the new text is counted
    // in by the caller.
    void forgetFace(int die);
    void notify();

    RandomSource& m_random;
    std::array<std::string, Count> m_faces;
    // Kept beside the texts by every change, so the rules count faces without
    // reading text.
    std::array<int, Count> m_faceIndexes{-1, -1, -1, -1, -1};
    std::array<int, 6> m_faceCounts{};
    // How many dice show a text that is neither blank nor a face.
    int m_otherTexts = 0;
    std::array<bool, Count> m_held{};
    std::function<void()> m_changed;
};
