/*
 * Reads and writes the window rectangle and state in the placement section of an INI file, and
 * adjusts rectangles without touching any window. StartWindowState narrows a stored state to one
 * the window can open in. ClientRectForFrame turns an outer rectangle into a client one.
 * BringOntoScreen fits a rectangle onto the screen it overlaps most.
 */
#include "FormPlacement.h"

#include "IniFile.h"
#include "SharedSettings.h"

#include <algorithm>

namespace Admin {

TFormPlacement ReadFormPlacement(const TIniFile& ini, const TFormPlacement& current)
{
    const QString& section = SettingsKeys::PlacementSection;
    TFormPlacement p;
    p.Width = ini.ReadInteger(section, QStringLiteral("Width"), current.Width);
    p.Height = ini.ReadInteger(section, QStringLiteral("Height"), current.Height);
    p.Left = ini.ReadInteger(section, QStringLiteral("Left"), current.Left);
    p.Top = ini.ReadInteger(section, QStringLiteral("Top"), current.Top);
    // Unlike the four sizes, a missing state falls back to normal rather than to current's.
    p.WindowState = ini.ReadInteger(section, QStringLiteral("WindowState"), wsNormal);
    return p;
}

void WriteFormPlacement(TIniFile& ini, const TFormPlacement& placement)
{
    const QString& section = SettingsKeys::PlacementSection;
    ini.Update([&] {
        ini.WriteInteger(section, QStringLiteral("Width"), placement.Width);
        ini.WriteInteger(section, QStringLiteral("Height"), placement.Height);
        ini.WriteInteger(section, QStringLiteral("Left"), placement.Left);
        ini.WriteInteger(section, QStringLiteral("Top"), placement.Top);
        ini.WriteInteger(section, QStringLiteral("WindowState"), placement.WindowState);
    });
}

int StartWindowState(int storedState)
{
    return storedState == wsMaximized ? wsMaximized : wsNormal;
}

QRect ClientRectForFrame(const QRect& frame, const QMargins& margins, const QSize& minimumClient)
{
    const QRect client = frame.marginsRemoved(margins);
    // Only the size grows. Frame (0,0) 800x600 with margins 8,31,8,8 gives client (8,31) 784x561;
    // with a minimum of 900x500 it becomes 900x561 at the same corner.
    return QRect(client.topLeft(), client.size().expandedTo(minimumClient));
}

QRect BringOntoScreen(const QRect& rect, const QList<QRect>& screens, const QRect& primary)
{
    // The screen the window overlaps most; the primary where it overlaps none.
    QRect target = primary;
    qint64 most = 0;
    for (const QRect& screen : screens) {
        const QRect common = screen.intersected(rect);
        // The area is taken in 64 bits, since two ints multiplied can exceed the int range for
        // very large rectangles.
        const qint64 area = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        if (area > most) {
            most = area;
            target = screen;
        }
    }
    // target is empty only when no screen overlaps and primary itself is empty; the rectangle is
    // then left as it is.
    if (target.isEmpty() || target.contains(rect))
        return rect;
    // No larger than that screen, and as near to where it was as it goes: every edge on the screen, so the title
    // bar and every control can be reached.
    const QSize size = rect.size().boundedTo(target.size());
    // Clamped into the screen. On a screen 0..1919 wide, left 1800 with width 400 gives min(1800,
    // 1520) = 1520, then max(0, 1520) = 1520.
    const int left = std::max(target.left(), std::min(rect.left(), target.right() + 1 - size.width()));
    const int top = std::max(target.top(), std::min(rect.top(), target.bottom() + 1 - size.height()));
    return QRect(QPoint(left, top), size);
}

} // namespace Admin
