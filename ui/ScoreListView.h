#pragma once

#include <QTableWidget>

// The score list: a table that selects whole rows, one at a time, and reports
// left clicks. A click that lands outside every row (below the last row or
// right of the last column) clears the selection first, so the click that
// follows finds no row selected.
class ScoreListView : public QTableWidget
{
    Q_OBJECT
public:
    ScoreListView(int rows, int columns, QWidget* parent = nullptr);

    // The selected row, or -1 when no row is selected.
    int selectedRow() const;

signals:
    // A left click has been handled by the list; the selection already shows
    // the row it hit. Double clicks, right clicks and keyboard moves do not
    // report one.
    void leftClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_leftPressed = false;
};
