#pragma once
// The arithmetic of fitting the grid's columns to its width, apart from any widget.
#include <QVector>

namespace Admin {

// Column widths as the grid keeps them: each width excludes the one-pixel grid line after the column.
struct TGridColumnWidths
{
    QVector<int> Widths;   // every column, in column order
    QVector<bool> Visible; // same length as Widths
};

// Spreads the free width over the listed columns: used = sum of (width + 1) over the visible columns, plus
// indicatorWidth; share = (clientWidth - used) / columns.size(), truncated toward zero (negative when the columns are
// wider than the grid); each listed column, in list order, gets max(width + share, its minimum), and after each change
// `afterChange` runs (the grid's own fitting). A listed column that does not exist ends the fitting there.
// Throws std::logic_error("Length(Columns) <> Length(MinWidths)") when the two lists differ in length.
template <typename AfterChange>
void FitColumnWidths(TGridColumnWidths& grid, int clientWidth, int indicatorWidth, const QVector<int>& columns,
                     const QVector<int>& minWidths, AfterChange afterChange);

// Scales the visible columns in proportion so that they fill availableWidth (each width + 1 line), the rounding
// remainder going to the last visible column; no column below 1 pixel.
void ScaleColumnWidths(TGridColumnWidths& grid, int availableWidth);

#include <stdexcept>

template <typename AfterChange>
void FitColumnWidths(TGridColumnWidths& grid, int clientWidth, int indicatorWidth, const QVector<int>& columns,
                     const QVector<int>& minWidths, AfterChange afterChange)
{
    if (columns.size() != minWidths.size())
        throw std::logic_error("Length(Columns) <> Length(MinWidths)");
    if (columns.isEmpty())
        return;
    int used = indicatorWidth;
    for (int i = 0; i < grid.Widths.size(); ++i)
        if (grid.Visible.value(i, true))
            used += grid.Widths[i] + 1;
    const int share = (clientWidth - used) / int(columns.size()); // C++ division truncates toward zero
    for (int i = 0; i < columns.size(); ++i) {
        const int column = columns[i];
        if (column < 0 || column >= grid.Widths.size())
            return;
        grid.Widths[column] = qMax(grid.Widths[column] + share, minWidths[i]);
        afterChange();
    }
}

} // namespace Admin
