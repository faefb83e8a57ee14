#pragma once
// The screen cursor as one value (the toolkit's Screen.Cursor): setting it replaces the shape in force, setting the
// default removes every override, whatever was set before.
#include <QApplication>
#include <QCursor>

namespace Admin {

inline void SetScreenCursor(Qt::CursorShape shape)
{
    if (QApplication::overrideCursor())
        QApplication::changeOverrideCursor(QCursor(shape));
    else
        QApplication::setOverrideCursor(QCursor(shape));
}

inline void SetDefaultScreenCursor()
{
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

} // namespace Admin
