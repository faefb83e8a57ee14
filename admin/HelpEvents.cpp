#include "HelpEvents.h"

#include "HandlerGuard.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QWidget>

namespace Admin {

TApplicationEvents::TApplicationEvents(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("ApplicationEvents1"));
}

TApplicationEvents::~TApplicationEvents()
{
    Uninstall();
}

void TApplicationEvents::Install()
{
    if (!m_installed && qApp) {
        qApp->installEventFilter(this);
        m_installed = true;
    }
}

void TApplicationEvents::Uninstall()
{
    if (m_installed && qApp)
        qApp->removeEventFilter(this);
    m_installed = false;
}

QString TApplicationEvents::HintOf(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        if (!w->statusTip().isEmpty())
            return w->statusTip();
        if (!w->toolTip().isEmpty())
            return w->toolTip();
    }
    return QString();
}

bool TApplicationEvents::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Wheel: {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget)
            break;
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint angle = wheel->angleDelta();
        // Only the vertical wheel is rewritten; a sideways wheel and the empty begin/end events of a touchpad
        // gesture are no wheel turns.
        if (angle.y() == 0 && (angle.x() != 0 || wheel->phase() != Qt::NoScrollPhase))
            break;
        const int key = angle.y() > 0 ? Qt::Key_Up : Qt::Key_Down;
        QKeyEvent press(QEvent::KeyPress, key, wheel->modifiers());
        QCoreApplication::sendEvent(widget, &press);
        // The wheel event itself is used up: it must not also scroll, nor reach the parents.
        return true;
    }
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        if (key->key() == Qt::Key_F1 && widget) {
            if (OnHelpKey)
                Guarded([&] { OnHelpKey(widget); });
            // Handled here once; the press must not come back through the parents' deliveries.
            return true;
        }
        break;
    }
    case QEvent::Enter:
        if (auto* widget = qobject_cast<QWidget*>(watched); widget && OnHint)
            Guarded([&] { OnHint(HintOf(widget)); });
        break;
    case QEvent::Leave:
        if (auto* widget = qobject_cast<QWidget*>(watched); widget && OnHint)
            Guarded([&] { OnHint(widget->isWindow() ? QString() : HintOf(widget->parentWidget())); });
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace Admin
