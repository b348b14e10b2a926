// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QTableWidget>

// The score list: a table that selects whole rows, one at a time, and reports
// left clicks. A click that lands outside every row (below the last row or
// right of the last column) clears the selection first, so the click that
// follows finds no row selected.
//
// The scores stay readable while the list takes no input: a disabled list
// draws its texts in the colours of an enabled one, and on the fixed cell
// colours in black or white, whichever reads better. The selected row is
// framed in the selection colour rather than filled, so the cells' colours
// stay in sight. A row label or a player name too long for its column ends in
// "…" and shows whole as its tooltip.
class ScoreListView : public QTableWidget
{
    Q_OBJECT
public:
    ScoreListView(int rows, int columns, QWidget* parent = nullptr);

    // The selected row, or -1 when no row is selected.
    int selectedRow() const;

    // The width a cell's text has between the cell's margins.
    int textRoom(const QModelIndex& index) const;
    // The width a column header's text has between the section's margins.
    int headerTextRoom(int column) const;
    // The pixels of a header section's height that its text cannot use: the
    // style's margins above and below it.
    int headerTextMargins() const;
    // The pixels of a row's height that its cells' texts cannot use: the grid
    // line below each row.
    int cellTextMargins() const;

    // Gives each row label and player name that does not fit its column the
    // whole text as tooltip, and takes it from those that fit. Runs by itself
    // when a label or the font changes; a changed player name needs a call.
    void refreshToolTips();

signals:
    // A left click has been handled by the list; the selection already shows
    // the row it hit. Double clicks, right clicks and keyboard moves do not
    // report one.
    void leftClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

private:
    // The header takes no input while the list is disabled, but the player
    // names stay as readable as the scores.
    void keepHeaderReadable();
    void refreshRowLabelTip(int row);

    bool m_leftPressed = false;
};
