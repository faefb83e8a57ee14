/*
 * Keeps only a point count and a current page and derives the rest from them; each setter ends in
 * SetCurrent, so the current page stays between 1 and Count() after any change.
 */
#include "ReportPaging.h"

#include <algorithm>

namespace Admin {

void TReportPaging::SetPointCount(int points)
{
    m_points = std::max(points, 0);
    SetCurrent(m_current);
}

int TReportPaging::Count() const
{
    if (m_points <= 0)
        return 1;
    // Rounds up: 16 points give (16 + 14) / 15 = 2 pages.
    return (m_points + MaxPointsPerPage - 1) / MaxPointsPerPage;
}

void TReportPaging::SetCurrent(int page)
{
    m_current = std::clamp(page, 1, Count());
}

bool TReportPaging::PreviousPage()
{
    if (m_current <= 1)
        return false;
    SetCurrent(m_current - 1);
    return true;
}

bool TReportPaging::NextPage()
{
    if (m_current >= Count())
        return false;
    SetCurrent(m_current + 1);
    return true;
}

int TReportPaging::FirstPoint() const
{
    return (m_current - 1) * MaxPointsPerPage;
}

int TReportPaging::PointsOnPage() const
{
    // On the last of those 2 pages: 16 - 15 = 1 point.
    return std::clamp(m_points - FirstPoint(), 0, MaxPointsPerPage);
}

QString TReportPaging::Label() const
{
    return QStringLiteral("Page %1 of %2").arg(m_current).arg(Count());
}

} // namespace Admin
