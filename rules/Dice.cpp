#include "rules/Dice.h"

#include "rules/RandomSource.h"

Dice::Dice(RandomSource& random) : m_random(random) {}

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
    m_faces[die - 1] = std::string(face);
    notify();
}

std::string Dice::DrawFace()
{
    return std::string(FaceTable[m_random.uniform(5)]);
}

void Dice::RollDice()
{
    for (int die = 1; die <= Count; ++die) {
        if (!isHeld(die)) {
            m_faces[die - 1] = DrawFace();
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
