#pragma once
// Paging of a report chart: a fixed number of bars a page, the current page and the page count.
// Plain arithmetic, so the page buttons' rules can be checked without a screen.
#include <QString>

namespace Admin {

class TReportPaging
{
public:
    static constexpr int MaxPointsPerPage = 15;

    // The number of points of the longest series. Keeps the current page, brought into the new range.
    void SetPointCount(int points);
    int PointCount() const { return m_points; }

    // Pages of MaxPointsPerPage needed for the points; 1 when there are none.
    int Count() const;
    int Current() const { return m_current; }
    // Any value is brought into the range 1 to Count().
    void SetCurrent(int page);

    // REPORT_PageUpClick / REPORT_PageDownClick: one page back or on; false (and no change) at either end.
    bool PreviousPage();
    bool NextPage();

    // The zero-based index of the current page's first point, and how many points it shows (0 to 15).
    int FirstPoint() const;
    int PointsOnPage() const;

    // "Page p of n".
    QString Label() const;

private:
    int m_points = 0;
    int m_current = 1;
};

} // namespace Admin
