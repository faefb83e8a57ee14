#include "FormPlacement.h"

#include "IniFile.h"
#include "SharedSettings.h"

#include <algorithm>

TFormPlacement ReadFormPlacement(const TIniFile& ini, const TFormPlacement& current)
{
    const QString& section = SettingsKeys::PlacementSection;
    TFormPlacement p;
    p.Width = ini.ReadInteger(section, QStringLiteral("Width"), current.Width);
    p.Height = ini.ReadInteger(section, QStringLiteral("Height"), current.Height);
    p.Left = ini.ReadInteger(section, QStringLiteral("Left"), current.Left);
    p.Top = ini.ReadInteger(section, QStringLiteral("Top"), current.Top);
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
    return QRect(client.topLeft(), client.size().expandedTo(minimumClient));
}

QRect BringOntoScreen(const QRect& rect, const QList<QRect>& screens, const QRect& primary)
{
    if (primary.isEmpty())
        return rect;
    for (const QRect& screen : screens) {
        if (screen.intersects(rect))
            return rect;
    }
    // Keep the size; place the window inside the primary screen as near to where it was as it goes, its top-left
    // corner always on the screen so the title bar can be reached.
    const int left = std::max(primary.left(), std::min(rect.left(), primary.right() + 1 - rect.width()));
    const int top = std::max(primary.top(), std::min(rect.top(), primary.bottom() + 1 - rect.height()));
    return QRect(left, top, rect.width(), rect.height());
}
