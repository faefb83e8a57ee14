/*
 * A label that emits clicked on a left release inside itself and doubleClicked on a left double
 * click, after the base handling.
 */
#include "ClickLabel.h"

#include <QMouseEvent>

namespace Browser {

void TClickLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void TClickLabel::mouseDoubleClickEvent(QMouseEvent* event)
{
    QLabel::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
}

} // namespace Browser
