#pragma once
// A label that reports clicks and double clicks (the program label, the web-site link, the error text).
#include <QLabel>

namespace Browser {

class TClickLabel : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void clicked();
    void doubleClicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

} // namespace Browser
