// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/ScoreListView.h"

#include "ui/Contrast.h"
#include "ui/WidgetHelpers.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>

namespace {

// The width of the frame around the selected row, in pixels.
constexpr int SelectionFrameWidth = 2;

// Disabled wins over focus, so a disabled list in an inactive window still paints as Disabled;
// otherwise the window's focus picks Active or Inactive.
QPalette::ColorGroup colourGroup(const QStyleOptionViewItem& option)
{
    if (!(option.state & QStyle::State_Enabled)) {
        return QPalette::Disabled;
    }
    return option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
}

// Paints the cells of the score list: every text at full contrast, enabled or
// not, and the selected row as a frame over the cells' own colours.
class ScoreCellDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyleOptionViewItem cell(option);
        const bool selected = cell.state & QStyle::State_Selected;
        // Clearing the selected state keeps the base delegate from filling the row with the
        // highlight colour; the frame painted afterwards shows the selection instead.
        cell.state &= ~QStyle::State_Selected;
        if (!index.data(Qt::BackgroundRole).isValid()) {
            // The style may have filled the selected row's panel below the
            // cell; a cell without a colour of its own shows the list's base.
            painter->fillRect(cell.rect, cell.palette.brush(colourGroup(cell), QPalette::Base));
        }
        QStyledItemDelegate::paint(painter, cell, index);
        // Painted after the cell so the frame lies over the cell's background and text.
        if (selected) {
            paintSelectionFrame(painter, cell, index);
        }
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const QPalette::ColorGroup group = colourGroup(*option);
        // A cell's own background brush, when it has one, is what its text must read on; otherwise
        // the list's base colour is.
        const QColor background = option->backgroundBrush.style() != Qt::NoBrush
                                      ? option->backgroundBrush.color()
                                      : option->palette.color(group, QPalette::Base);
        // A disabled list takes the text colour of an enabled one: the scores
        // are what the players look at between their turns.
        const QPalette::ColorGroup textGroup = group == QPalette::Disabled ? QPalette::Active : group;
        const QColor text = ReadableTextColour(background, option->palette.color(textGroup, QPalette::Text));
        // Text and HighlightedText both get the chosen colour, so a cell the style treats as
        // highlighted still draws its text the same way.
        option->palette.setColor(QPalette::Text, text);
        option->palette.setColor(QPalette::HighlightedText, text);
    }

private:
    static void paintSelectionFrame(QPainter* painter, const QStyleOptionViewItem& cell,
                                    const QModelIndex& index)
    {
        // Always the Active highlight, so the frame keeps its colour in an unfocused or disabled
        // list.
        const QColor colour = cell.palette.color(QPalette::Active, QPalette::Highlight);
        const QRect r = cell.rect;
        const int w = SelectionFrameWidth;
        // Every cell of the row gets a top and a bottom band w pixels thick; bottom() is
        // inclusive, hence the +1: a cell from y 0 to 19 gets its bottom band on rows 18 and 19.
        painter->fillRect(QRect(r.left(), r.top(), r.width(), w), colour);
        painter->fillRect(QRect(r.left(), r.bottom() - w + 1, r.width(), w), colour);
        // Only the first and last columns get side bands, so the row's cells together make one
        // closed frame.
        if (index.column() == 0) {
            painter->fillRect(QRect(r.left(), r.top(), w, r.height()), colour);
        }
        if (index.column() == index.model()->columnCount() - 1) {
            painter->fillRect(QRect(r.right() - w + 1, r.top(), w, r.height()), colour);
        }
    }
};

} // namespace

ScoreListView::ScoreListView(int rows, int columns, QWidget* parent)
    : QTableWidget(rows, columns, parent)
{
    setItemDelegate(new ScoreCellDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    // One whole row at a time, which lets selectedRow read just the first selected row.
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setSortingEnabled(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setCornerButtonEnabled(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    verticalHeader()->hide();
    QHeaderView* header = horizontalHeader();
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setSectionsMovable(false);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setTextElideMode(Qt::ElideRight);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Done once here and again from changeEvent whenever the palette or style changes.
    keepHeaderReadable();
}

int ScoreListView::selectedRow() const
{
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

int ScoreListView::textRoom(const QModelIndex& index) const
{
    // The style keeps its focus margin and a pixel on either side of a cell's
    // text.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    // For example, a focus margin of 2 makes margin 3, so a 100-pixel cell leaves 94 pixels for
    // text.
    return visualRect(index).width() - 2 * margin;
}

int ScoreListView::headerTextRoom(int column) const
{
    const QHeaderView* header = horizontalHeader();
    QStyleOptionHeader option;
    option.initFrom(header);
    option.section = column;
    // The section at its current width and the header's height; the style's label rectangle inside
    // it is the room for text.
    option.rect = QRect(0, 0, header->sectionSize(column), header->height());
    return header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header).width();
}

int ScoreListView::headerTextMargins() const
{
    // Measured on a section of any height: the margins do not depend on it.
    constexpr int SectionHeight = 100;
    const QHeaderView* header = horizontalHeader();
    QStyleOptionHeader option;
    option.initFrom(header);
    option.section = 0;
    option.rect = QRect(0, 0, header->defaultSectionSize(), SectionHeight);
    const QRect label = header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header);
    // Whatever the label loses of the 100 pixels is the margin: a label 88 high gives 12.
    return SectionHeight - label.height();
}

int ScoreListView::cellTextMargins() const
{
    if (rowCount() == 0 || columnCount() == 0) {
        // With no cell to measure, only the grid line counts, and only when the grid is shown.
        return showGrid() ? 1 : 0;
    }
    // The row's height minus the visible height of its first cell: a row of 24 whose cell shows 23
    // gives 1.
    return rowHeight(0) - visualRect(model()->index(0, 0)).height();
}

namespace {

// The whole text as tooltip, shown as plain text, when it is wider than room,
// else no tooltip.
void setTipIfCut(QTableWidgetItem* item, int room, const QFontMetrics& metrics)
{
    if (item == nullptr) {
        return;
    }
    const QString text = item->text();
    // Measured with the metrics passed in, so header texts use the header's font; an empty tip
    // removes any earlier one.
    const QString tip = metrics.horizontalAdvance(text) > room ? PlainToolTip(text) : QString();
    // Set only when it differs, so a refresh that changes nothing sends no change through the
    // model.
    if (item->toolTip() != tip) {
        item->setToolTip(tip);
    }
}

} // namespace

void ScoreListView::refreshRowLabelTip(int row)
{
    // Only column 0, the row label, is checked; a row without an item there is skipped.
    if (QTableWidgetItem* label = item(row, 0)) {
        setTipIfCut(label, textRoom(indexFromItem(label)), fontMetrics());
    }
}

void ScoreListView::refreshToolTips()
{
    for (int row = 0; row < rowCount(); ++row) {
        refreshRowLabelTip(row);
    }
    for (int column = 0; column < columnCount(); ++column) {
        setTipIfCut(horizontalHeaderItem(column), headerTextRoom(column), horizontalHeader()->fontMetrics());
    }
}

void ScoreListView::mousePressEvent(QMouseEvent* event)
{
    // A press outside every cell clears the selection before the base class handles it, so the
    // click reported on release finds no row selected.
    if (!indexAt(event->position().toPoint()).isValid()) {
        clearSelection();
    }
    // The release reports a click only when the press that began it was a left press.
    m_leftPressed = event->button() == Qt::LeftButton;
    QTableWidget::mousePressEvent(event);
}

void ScoreListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click is no click of its own.
    m_leftPressed = false;
    QTableWidget::mouseDoubleClickEvent(event);
}

void ScoreListView::mouseReleaseEvent(QMouseEvent* event)
{
    // The base handler runs first so the selection already shows the hit row when leftClicked is
    // sent.
    QTableWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && m_leftPressed) {
        // Cleared before the signal, so each left press reports at most one click.
        m_leftPressed = false;
        emit leftClicked();
    }
}

void ScoreListView::changeEvent(QEvent* event)
{
    QTableWidget::changeEvent(event);
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        // A new palette or style brings fresh disabled colours, which keepHeaderReadable
        // overwrites again.
        keepHeaderReadable();
        break;
    case QEvent::FontChange:
        // A new font changes text widths, and with them which labels are cut.
        refreshToolTips();
        break;
    default:
        break;
    }
}

void ScoreListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                const QList<int>& roles)
{
    QTableWidget::dataChanged(topLeft, bottomRight, roles);
    // Only a change starting in column 0 that names DisplayRole, or names no role at all,
    // refreshes the row-label tips of the rows it spans.
    const bool labelChanged = topLeft.column() == 0
                              && (roles.isEmpty() || roles.contains(Qt::DisplayRole));
    if (labelChanged) {
        for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
            refreshRowLabelTip(row);
        }
    }
}

void ScoreListView::keepHeaderReadable()
{
    QPalette readable = palette();
    for (const QPalette::ColorRole role : {QPalette::ButtonText, QPalette::WindowText, QPalette::Text}) {
        // Each disabled text colour takes its active one, so a disabled header draws the names as
        // an enabled one does.
        readable.setColor(QPalette::Disabled, role, readable.color(QPalette::Active, role));
    }
    // Set only on a difference, so repeated calls leave the header's palette alone.
    if (horizontalHeader()->palette() != readable) {
        horizontalHeader()->setPalette(readable);
    }
}
