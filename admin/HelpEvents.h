#pragma once
// ApplicationEvents1: the console's application-wide event filter. It sees every event of every window of the
// console, also inside modal dialogs, before the receiving widget does:
//  - a mouse wheel event becomes one Up (wheel turned away from the user) or Down key press to the same widget;
//  - F1, with any modifiers, goes to OnHelpKey with the widget that received it;
//  - the hint of the widget under the mouse goes to OnHint.
#include <QObject>
#include <QString>
#include <functional>

class QWidget;

namespace Admin {

class TApplicationEvents : public QObject
{
    Q_OBJECT
public:
    explicit TApplicationEvents(QObject* parent = nullptr);
    ~TApplicationEvents() override;

    // Installs / removes the filter on the application object.
    void Install();
    void Uninstall();

    std::function<void(const QString& hint)> OnHint;
    std::function<void(QWidget* target)> OnHelpKey;

    // The hint shown for a widget: its own status tip or tooltip, else the nearest parent's.
    static QString HintOf(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_installed = false;
};

} // namespace Admin
