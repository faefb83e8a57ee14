// A test-only Qt generic plugin that the end-to-end tests load into the real programs
// (QT_QPA_GENERIC_PLUGINS=sevantoprobe, QT_PLUGIN_PATH=<this build folder>). It answers questions about the
// program's widgets over a local socket (SEVANTO_PROBE_SOCKET), so a test can find where a component is on the
// screen and then click and type there with xdotool, as a user would. It never changes the program, except for the
// "click" command, which the concurrency test uses to press buttons in many programs at the same moment.
#include "ProbeLayout.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QBarSet>
#include <QChartView>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QMimeData>
#include <QGenericPlugin>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QAbstractBarSeries>
#include <QWidget>

namespace {

QObject* findNamed(const QString& name)
{
    // Prefer a visible widget; fall back to any object (series, timers, models).
    QObject* fallback = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == name && top->isVisible())
            return top;
        for (QObject* o : top->findChildren<QObject*>(name)) {
            if (auto* w = qobject_cast<QWidget*>(o); w && w->isVisible())
                return w;
            if (!fallback)
                fallback = o;
        }
        if (!fallback && top->objectName() == name)
            fallback = top;
    }
    return fallback;
}

QString textOf(QObject* o)
{
    if (auto* w = qobject_cast<QLineEdit*>(o))
        return w->text();
    if (auto* w = qobject_cast<QLabel*>(o))
        return w->text();
    if (auto* w = qobject_cast<QAbstractButton*>(o))
        return w->text();
    if (auto* w = qobject_cast<QTabWidget*>(o))
        return w->tabText(w->currentIndex());
    if (auto* w = qobject_cast<QComboBox*>(o))
        return w->currentText();
    if (auto* w = qobject_cast<QWidget*>(o))
        return w->windowTitle();
    return {};
}

QString escape(QString s)
{
    return s.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

QString answer(const QString& line)
{
    const QString command = line.section(QLatin1Char(' '), 0, 0);
    const QString arg = line.section(QLatin1Char(' '), 1);
    if (command == QLatin1String("ping"))
        return QStringLiteral("ok");
    if (command == QLatin1String("focus")) {
        QWidget* f = QApplication::focusWidget();
        return f ? f->objectName() : QStringLiteral("none");
    }
    if (command == QLatin1String("keys")) {
        // "ready" once keys typed now reach the program: one of its windows has the keyboard focus, and it is the
        // modal dialog when one is up.
        QWidget* active = QApplication::activeWindow();
        QWidget* modal = QApplication::activeModalWidget();
        return active && (!modal || modal == active) ? QStringLiteral("ready") : QStringLiteral("wait");
    }
    if (command == QLatin1String("button")) {
        // Where the visible button of the modal dialog with this text is (Qt's own dialogs name few of their
        // components): "button Print".
        QWidget* m = QApplication::activeModalWidget();
        if (!m)
            return QStringLiteral("missing");
        for (QAbstractButton* b : m->findChildren<QAbstractButton*>()) {
            if (b->isVisible() && QString(b->text()).remove(QLatin1Char('&')) == arg) {
                const QPoint p = b->mapToGlobal(QPoint(0, 0));
                return QStringLiteral("%1 %2 %3 %4 %5").arg(p.x()).arg(p.y()).arg(b->width()).arg(b->height())
                    .arg(b->isEnabled() ? 1 : 0);
            }
        }
        return QStringLiteral("missing");
    }
    if (command == QLatin1String("modal")) {
        QWidget* m = QApplication::activeModalWidget();
        if (!m)
            return QStringLiteral("none");
        QStringList texts;
        for (QLabel* l : m->findChildren<QLabel*>())
            if (l->isVisible() && !l->text().isEmpty())
                texts << l->text();
        return escape(m->objectName() + QLatin1Char('|') + m->windowTitle() + QLatin1Char('|') +
                      texts.join(QLatin1Char('|')));
    }
    if (command == QLatin1String("textwidth")) {
        // "textwidth 8 1 Sans|Debug Status": the text's width in that font (points, bold or not, family).
        const QString spec = arg.section(QLatin1Char('|'), 0, 0);
        return QString::number(TextWidth(spec.section(QLatin1Char(' '), 2), spec.section(QLatin1Char(' '), 0, 0).toDouble(),
                                         spec.section(QLatin1Char(' '), 1, 1) == QLatin1String("1"),
                                         arg.section(QLatin1Char('|'), 1)));
    }
    if (command == QLatin1String("clipboard")) {
        // "clipboard image": the image's size; "clipboard <mime type>": the data of that type.
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        if (!data)
            return QStringLiteral("none");
        if (arg == QLatin1String("image")) {
            const QImage image = qvariant_cast<QImage>(data->imageData());
            return QStringLiteral("%1 %2 %3").arg(image.width()).arg(image.height()).arg(image.devicePixelRatio());
        }
        return escape(QString::fromUtf8(data->data(arg)));
    }
    // "@modal" is the modal dialog now shown, which Qt's own dialogs leave unnamed.
    const QString name = arg.section(QLatin1Char(' '), 0, 0);
    QObject* o = name == QLatin1String("@modal") ? QApplication::activeModalWidget() : findNamed(name);
    if (!o)
        return QStringLiteral("missing");
    auto* w = qobject_cast<QWidget*>(o);
    if (command == QLatin1String("geom")) {
        if (!w)
            return QStringLiteral("missing");
        const QPoint p = w->mapToGlobal(QPoint(0, 0));
        return QStringLiteral("%1 %2 %3 %4 %5").arg(p.x()).arg(p.y()).arg(w->width()).arg(w->height())
            .arg(w->isVisible() && w->isEnabled() ? 1 : 0);
    }
    if (command == QLatin1String("window")) {
        // A window's state and outer rectangle, and the available area of its screen:
        // "maximized|normal|... x y w h ax ay aw ah".
        if (!w)
            return QStringLiteral("missing");
        QWidget* window = w->window();
        const Qt::WindowStates state = window->windowState();
        const QString stateName = state & Qt::WindowFullScreen ? QStringLiteral("fullscreen")
                             : state & Qt::WindowMaximized ? QStringLiteral("maximized")
                             : state & Qt::WindowMinimized ? QStringLiteral("minimized")
                                                           : QStringLiteral("normal");
        const QRect outer = window->frameGeometry();
        const QRect available = window->screen() ? window->screen()->availableGeometry() : QRect();
        return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9")
            .arg(stateName)
            .arg(outer.x())
            .arg(outer.y())
            .arg(outer.width())
            .arg(outer.height())
            .arg(available.x())
            .arg(available.y())
            .arg(available.width())
            .arg(available.height());
    }
    if (command == QLatin1String("reveal")) {
        // Scrolls every scroll area round a component until the component shows, as a person would scroll to it;
        // then its place and how much of it shows: "x y w h visible-width visible-height".
        if (!w)
            return QStringLiteral("missing");
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(p); area && area->widget()) {
                // The whole component (ensureWidgetVisible shows an edit's cursor only).
                const QRect r(w->mapTo(area->widget(), QPoint(0, 0)), w->size());
                area->ensureVisible(r.center().x(), r.center().y(), r.width() / 2 + 1, r.height() / 2 + 1);
            }
        QCoreApplication::processEvents();
        QRect shown(w->mapToGlobal(QPoint(0, 0)), w->size());
        const QRect whole = shown;
        for (const QWidget* p = w->parentWidget(); p; p = p->isWindow() ? nullptr : p->parentWidget())
            shown &= QRect(p->mapToGlobal(QPoint(0, 0)), p->size());
        return QStringLiteral("%1 %2 %3 %4 %5 %6")
            .arg(whole.x())
            .arg(whole.y())
            .arg(whole.width())
            .arg(whole.height())
            .arg(shown.width())
            .arg(shown.height());
    }
    if (command == QLatin1String("tabgeom")) {
        // Where the tab of a page is: "tabgeom PageControl1 3".
        auto* tabs = qobject_cast<QTabWidget*>(o);
        if (!tabs)
            return QStringLiteral("missing");
        const int index = arg.section(QLatin1Char(' '), 1, 1).toInt();
        const QRect r = tabs->tabBar()->tabRect(index);
        const QPoint p = tabs->tabBar()->mapToGlobal(r.topLeft());
        return QStringLiteral("%1 %2 %3 %4 1").arg(p.x()).arg(p.y()).arg(r.width()).arg(r.height());
    }
    if (command == QLatin1String("tabindex")) {
        auto* tabs = qobject_cast<QTabWidget*>(o);
        return tabs ? QString::number(tabs->currentIndex()) : QStringLiteral("missing");
    }
    if (command == QLatin1String("text"))
        return escape(textOf(o));
    if (command == QLatin1String("cursor")) {
        // Where an edit's cursor stands: 0 when it shows the beginning of a text longer than the edit.
        auto* edit = qobject_cast<QLineEdit*>(o);
        return edit ? QString::number(edit->cursorPosition()) : QStringLiteral("missing");
    }
    if (command == QLatin1String("tooltip"))
        return escape(w ? w->toolTip() : QString());
    if (command == QLatin1String("enabled"))
        return w && w->isEnabled() ? QStringLiteral("1") : QStringLiteral("0");
    if (command == QLatin1String("checked")) {
        auto* b = qobject_cast<QAbstractButton*>(o);
        return b && b->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    }
    if (command == QLatin1String("statusbar")) {
        // All texts shown in a status bar, panel by panel.
        QStringList texts;
        for (QLabel* l : o->findChildren<QLabel*>())
            texts << l->text();
        if (auto* sb = qobject_cast<QStatusBar*>(o); sb && !sb->currentMessage().isEmpty())
            texts << sb->currentMessage();
        return escape(texts.join(QLatin1Char('|')));
    }
    if (command == QLatin1String("cells")) {
        // The grid's rows as the user sees them: "a|b|c" per row, rows separated by "\n".
        auto* view = qobject_cast<QTableView*>(o);
        if (!view || !view->model())
            return QStringLiteral("missing");
        QAbstractItemModel* m = view->model();
        while (m->canFetchMore(QModelIndex()))
            m->fetchMore(QModelIndex());
        QStringList rows;
        QStringList header;
        for (int c = 0; c < m->columnCount(); ++c)
            header << m->headerData(c, Qt::Horizontal).toString();
        rows << header.join(QLatin1Char('|'));
        for (int r = 0; r < m->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < m->columnCount(); ++c)
                cells << m->index(r, c).data().toString();
            rows << cells.join(QLatin1Char('|'));
        }
        return escape(rows.join(QLatin1Char('\n')));
    }
    if (command == QLatin1String("bars")) {
        // A chart's bar sets: "label:v1,v2,..." per set, sets separated by "\n".
        QStringList sets;
        QList<QAbstractBarSeries*> series = o->findChildren<QAbstractBarSeries*>();
        // A chart's series belong to its scene, not to the view's object tree.
        if (auto* view = qobject_cast<QChartView*>(o); view && view->chart())
            for (QAbstractSeries* s : view->chart()->series())
                if (auto* bars = qobject_cast<QAbstractBarSeries*>(s))
                    series << bars;
        for (QAbstractBarSeries* s : series) {
            for (QBarSet* set : s->barSets()) {
                QStringList values;
                for (int i = 0; i < set->count(); ++i)
                    values << QString::number(set->at(i));
                sets << set->label() + QLatin1Char(':') + values.join(QLatin1Char(','));
            }
        }
        return escape(sets.join(QLatin1Char('\n')));
    }
    if (command == QLatin1String("faults")) {
        // What keeps a window's texts from being read whole (see ProbeLayout.h); "none" when nothing does.
        if (!w)
            return QStringLiteral("missing");
        const QString faults = LayoutFaults(w->window());
        return faults.isEmpty() ? QStringLiteral("none") : escape(faults);
    }
    if (command == QLatin1String("charttexts")) {
        auto* view = qobject_cast<QChartView*>(o);
        return view ? escape(ChartTexts(view)) : QStringLiteral("missing");
    }
    if (command == QLatin1String("click")) {
        auto* b = qobject_cast<QAbstractButton*>(o);
        if (!b)
            return QStringLiteral("missing");
        QMetaObject::invokeMethod(b, &QAbstractButton::click, Qt::QueuedConnection);
        return QStringLiteral("ok");
    }
    return QStringLiteral("unknown");
}

class Probe : public QObject
{
public:
    explicit Probe(const QString& name)
    {
        QLocalServer::removeServer(name);
        m_server.listen(name);
        connect(&m_server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* s = m_server.nextPendingConnection()) {
                connect(s, &QLocalSocket::readyRead, s, [s] {
                    while (s->canReadLine()) {
                        const QString line = QString::fromUtf8(s->readLine()).trimmed();
                        s->write(answer(line).toUtf8() + '\n');
                        s->flush();
                    }
                });
                connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }

private:
    QLocalServer m_server;
};

} // namespace

class SevantoProbePlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "probe.json")
public:
    QObject* create(const QString&, const QString&) override
    {
        const QString name = qEnvironmentVariable("SEVANTO_PROBE_SOCKET");
        return name.isEmpty() ? nullptr : new Probe(name);
    }
};

#include "SevantoProbe.moc"
