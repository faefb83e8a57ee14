#pragma once
// The console's window placement in the section SevantoAdminClient of Sevanto.ini, as plain logic: what is read,
// what is written, and how a stored rectangle is brought back onto a screen.
#include <QList>
#include <QMargins>
#include <QRect>

class TIniFile;

namespace Admin {

// Stored WindowState values.
enum : int
{
    wsNormal = 0,
    wsMinimized = 1,
    wsMaximized = 2
};

struct TFormPlacement
{
    int Width = 0;
    int Height = 0;
    int Left = 0;
    int Top = 0;
    int WindowState = wsNormal;

    QRect Rect() const { return QRect(Left, Top, Width, Height); }
    bool operator==(const TFormPlacement&) const = default;
};

// Reads Width, Height, Left, Top (each defaulting to current's) and WindowState (default 0), in this order.
TFormPlacement ReadFormPlacement(const TIniFile& ini, const TFormPlacement& current);
// Writes Width, Height, Left, Top, WindowState in this order, stored as one replace of the file. Throws
// EIniFileException.
void WriteFormPlacement(TIniFile& ini, const TFormPlacement& placement);

// The state a stored WindowState opens in: maximised for 2, normal for everything else (a console that ended
// minimised starts normal; unknown values are read as normal).
int StartWindowState(int storedState);

// The client rectangle that gives a window with these frame margins the outer rectangle frame, no smaller than
// minimumClient (a larger client grows the outer rectangle to the right and down, its top-left corner stays).
QRect ClientRectForFrame(const QRect& frame, const QMargins& margins, const QSize& minimumClient);

// screens: the available areas of the screens. A rectangle that lies wholly on one of them is returned unchanged;
// any other is placed wholly on the one it overlaps most (the primary where it overlaps none), made no larger than
// that screen and moved no further than it must.
QRect BringOntoScreen(const QRect& rect, const QList<QRect>& screens, const QRect& primary);

} // namespace Admin
