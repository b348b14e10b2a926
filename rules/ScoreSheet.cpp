#include "rules/ScoreSheet.h"

#include "app/Numbers.h"
#include "rules/Dice.h"
#include "rules/HandClassification.h"
#include "rules/TextSource.h"

const std::array<RowLabel, ScoreRowCount> RowLabels = {{
    {"Nines", "Nines"},
    {"Tens", "Tens"},
    {"Jacks", "Jacks"},
    {"Queens", "Queens"},
    {"Kings", "Kings"},
    {"Aces", "Aces"},
    {"Bonus", "15+ BONUS (3)"},
    {"Pair", "Pair (1)"},
    {"TwoPair", "Two Pair (2)"},
    {"Trips", "Trips (3)"},
    {"Straight", "Straight (4)"},
    {"FH", "Full House (4)"},
    {"4K", "4 of a Kind (4)"},
    {"5K", "5 of a Kind (5)"},
    {"Total", "Total"},
}};

namespace {

constexpr int BonusThreshold = 15;
constexpr int BonusPoints = 3;

bool isPlayerRow(int row)
{
    return (row >= NinesRow && row <= AcesRow) || (row >= PairRow && row <= FiveOfAKindRow);
}

} // namespace

std::string_view FaceOfRow(int row)
{
    static constexpr std::array<std::string_view, 6> faces = {"9", "10", "J", "Q", "K", "A"};
    return (row >= NinesRow && row <= AcesRow) ? faces[row] : std::string_view();
}

int HandRowPoints(int row, int handCode)
{
    // Each hand row accepts the hands that contain it: trips also make a pair
    // and two pair, a full house or four of a kind everything up to trips, and
    // five of a kind everything but the straight and the full house.
    switch (row) {
    case PairRow:
        return (handCode == Pair || handCode == TwoPair || handCode == Trips ||
                handCode == FullHouse || handCode == FourOfAKind || handCode == FiveOfAKind)
                   ? 1
                   : 0;
    case TwoPairRow:
        return (handCode == TwoPair || handCode == Trips || handCode == FullHouse ||
                handCode == FourOfAKind || handCode == FiveOfAKind)
                   ? 2
                   : 0;
    case TripsRow:
        return (handCode == Trips || handCode == FullHouse || handCode == FourOfAKind ||
                handCode == FiveOfAKind)
                   ? 3
                   : 0;
    case StraightRow: return handCode == Straight ? 4 : 0;
    case FullHouseRow: return handCode == FullHouse ? 4 : 0;
    case FourOfAKindRow: return (handCode == FourOfAKind || handCode == FiveOfAKind) ? 4 : 0;
    case FiveOfAKindRow: return handCode == FiveOfAKind ? 5 : 0;
    default: return 0;
    }
}

ScoreSheet::ScoreSheet(int playerCount)
    : m_playerCount(playerCount), m_cells(static_cast<std::size_t>(ScoreRowCount * columnCount()))
{
    for (int column = 0; column < columnCount(); ++column) {
        m_cells[index(TotalRow, column)].mark = CellMark::SumRowColour;
        m_cells[index(BonusRow, column)].mark = CellMark::SumRowColour;
    }
}

void ScoreSheet::setText(int row, int column, std::string text)
{
    m_cells[index(row, column)].text = std::move(text);
    notify();
}

void ScoreSheet::setMark(int row, int column, CellMark mark)
{
    m_cells[index(row, column)].mark = mark;
    notify();
}

int ScoreSheet::value(int row, int column) const
{
    // Leading blanks, an optional sign, then decimal digits up to the first
    // other character.
    const std::string& text = cell(row, column).text;
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
        negative = text[at] == '-';
        ++at;
    }
    long long number = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        number = number * 10 + (text[at] - '0');
        if (number > 1'000'000'000) {
            break;
        }
    }
    return static_cast<int>(negative ? -number : number);
}

bool ScoreSheet::EnterScore(int row, int player, const Dice& dice)
{
    if (row < 0 || row >= ScoreRowCount || player < 1 || player > m_playerCount ||
        isUsed(row, player)) {
        return false;
    }
    ScoreCell& target = m_cells[index(row, player)];
    if (row <= AcesRow) {
        target.text = IntToText(Count(dice.DiceText(), FaceOfRow(row)));
    } else {
        target.text = IntToText(HandRowPoints(row, ClassifyHand(dice)));
    }
    target.mark = CellMark::UsedMark;
    notify();
    return true;
}

void ScoreSheet::ApplyBonus(int column)
{
    int sum = 0;
    for (int row = NinesRow; row <= AcesRow; ++row) {
        sum += value(row, column);
    }
    if (sum >= BonusThreshold && cell(BonusRow, column).text != IntToText(BonusPoints)) {
        setText(BonusRow, column, IntToText(BonusPoints));
    }
}

void ScoreSheet::UpdateTotal(int column)
{
    int sum = 0;
    for (int row = NinesRow; row <= FiveOfAKindRow; ++row) {
        sum += value(row, column);
    }
    setText(TotalRow, column, IntToText(sum));
}

void ScoreSheet::RemarkFilledCells(int column)
{
    bool changed = false;
    for (int row = 0; row < ScoreRowCount; ++row) {
        ScoreCell& target = m_cells[index(row, column)];
        if (isPlayerRow(row) && !target.text.empty() && target.mark != CellMark::UsedMark) {
            target.mark = CellMark::UsedMark;
            changed = true;
        }
    }
    if (changed) {
        notify();
    }
}

void ScoreSheet::notify()
{
    if (m_changed) {
        m_changed();
    }
}

std::string HandNameText(const Dice& dice, TextSource& texts)
{
    return texts.text(HandNameKey(ClassifyHand(dice)), "");
}
