// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "rules/Dice.h"

#include "rules/RandomSource.h"

#include <algorithm>

namespace {

// Every face text is one or two characters, so its size with its first and
// last character tell it apart from any other text.
static_assert(std::all_of(FaceTable.begin(), FaceTable.end(), [](std::string_view face) {
    return face.size() == 1 || face.size() == 2;
}));

// The index of a face text in FaceTable; -1 for the blank and any other text.
int indexOfFace(std::string_view face)
{
    for (std::size_t i = 0; i < FaceTable.size(); ++i) {
        const std::string_view candidate = FaceTable[i];
        if (candidate.size() == face.size() && candidate.front() == face.front() &&
            candidate.back() == face.back()) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// FaceTable's texts as ready strings, so that showing a face is a plain copy of
// at most two characters rather than an assignment from a view.
const std::array<std::string, 6> FaceTexts = [] {
    std::array<std::string, FaceTable.size()> texts;
    std::copy(FaceTable.begin(), FaceTable.end(), texts.begin());
    return texts;
}();

// DrawFace hands out the strings of FaceTexts themselves, so the place of a
// drawn face in that array is its index in FaceTable.
int indexOfDrawnFace(const std::string& drawn)
{
    return static_cast<int>(&drawn - FaceTexts.data());
}

} // namespace

Dice::Dice(RandomSource& random) : m_random(random) {}

void Dice::forgetFace(int die)
{
    const int index = m_faceIndexes[die - 1];
    if (index >= 0) {
        --m_faceCounts[static_cast<std::size_t>(index)];
    } else if (!m_faces[die - 1].empty()) {
        --m_otherTexts;
    }
}

void Dice::toggleHeld(int die)
{
    setHeld(die, !isHeld(die));
}

void Dice::setHeld(int die, bool held)
{
    m_held[die - 1] = held;
    notify();
}

void Dice::setAllHeld(bool held)
{
    m_held.fill(held);
    notify();
}

void Dice::setFace(int die, std::string_view face)
{
    forgetFace(die);
    const int index = indexOfFace(face);
    if (index >= 0) {
        // Copying a ready string is cheaper than assigning from a view.
        m_faces[die - 1] = FaceTexts[static_cast<std::size_t>(index)];
        ++m_faceCounts[static_cast<std::size_t>(index)];
    } else {
        m_faces[die - 1] = face;
        m_otherTexts += face.empty() ? 0 : 1;
    }
    m_faceIndexes[die - 1] = index;
    notify();
}

const std::string& Dice::DrawFace()
{
    return FaceTexts[static_cast<std::size_t>(m_random.uniform(5))];
}

void Dice::RollDice()
{
    for (int die = 1; die <= Count; ++die) {
        if (!isHeld(die)) {
            const std::string& drawn = DrawFace();
            const int index = indexOfDrawnFace(drawn);
            forgetFace(die);
            m_faces[die - 1] = drawn;
            m_faceIndexes[die - 1] = index;
            ++m_faceCounts[static_cast<std::size_t>(index)];
        }
    }
    notify();
}

void Dice::ClearDice()
{
    m_held.fill(false);
    for (std::string& face : m_faces) {
        face.clear();
    }
    m_faceIndexes.fill(-1);
    m_faceCounts.fill(0);
    m_otherTexts = 0;
    notify();
}

std::string Dice::DiceText() const
{
    std::string text;
    for (const std::string& face : m_faces) {
        text += face;
    }
    return text;
}

void Dice::notify()
{
    if (m_changed) {
        m_changed();
    }
}
