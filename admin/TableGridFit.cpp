/*
 * Stretches or shrinks the visible grid columns in proportion so that, with one line pixel after
 * each, they fill the given width.
 */
#include "TableGridFit.h"

#include <cmath>

namespace Admin {

void ScaleColumnWidths(TGridColumnWidths& grid, int availableWidth)
{
    int total = 0;
    int lastVisible = -1;
    int visibleCount = 0;
    for (int i = 0; i < grid.Widths.size(); ++i)
        if (grid.Visible.value(i, true)) {
            total += grid.Widths[i];
            lastVisible = i;
            ++visibleCount;
        }
    if (lastVisible < 0 || total <= 0)
        return;
    // Example: widths 100 and 100, availableWidth 302 give target 300; the first becomes
    // lround(100 * 300 / 200) = 150, and the last takes 300 - 150 = 150.
    const int target = availableWidth - visibleCount; // one line after each column
    if (target < visibleCount)
        return;
    int given = 0;
    for (int i = 0; i < grid.Widths.size(); ++i) {
        if (!grid.Visible.value(i, true))
            continue;
        if (i == lastVisible) {
            grid.Widths[i] = qMax(1, target - given);
        } else {
            grid.Widths[i] = qMax(1, int(std::lround(double(grid.Widths[i]) * target / total)));
            given += grid.Widths[i];
        }
    }
}

} // namespace Admin
