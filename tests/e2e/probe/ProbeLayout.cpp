// What a person sees of a window's texts, measured in the running program with its own fonts: texts wider than the
// widget that shows them, texts lying on one another, and the texts a chart draws.
#include "ProbeLayout.h"

#include <QAbstractButton>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextLayout>
#include <QToolButton>

namespace {

QString nameOf(const QWidget* w)
{
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

QRect globalRect(const QWidget* w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

// The part of a widget the user can see: its rectangle cut by every parent's.
QRect visibleRect(const QWidget* w)
{
    QRect r = globalRect(w);
    for (const QWidget* p = w->parentWidget(); p; p = p->isWindow() ? nullptr : p->parentWidget())
        r &= globalRect(p);
    return r;
}

// The width a button's caption and picture take, with the frame and margin its style puts around them (what the
// button asks of a layout, without the style's least width for a button).
int buttonNeeds(const QAbstractButton* button)
{
    if (qobject_cast<const QCheckBox*>(button) || qobject_cast<const QRadioButton*>(button))
        return button->sizeHint().width();
    const QStyle* style = button->style();
    int contents = button->fontMetrics().size(Qt::TextShowMnemonic, button->text()).width();
    // A tool button with its glyph above the caption needs the wider of the two, not both side by side.
    const auto* tool = qobject_cast<const QToolButton*>(button);
    if (tool && tool->toolButtonStyle() == Qt::ToolButtonTextUnderIcon)
        contents = std::max(contents, button->iconSize().width());
    else if (!button->icon().isNull())
        contents += button->iconSize().width() + 4;
    return contents + style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
           2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
}

// The width an edit has for its text, inside its frame and margins.
int editRoom(const QLineEdit* edit)
{
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->rect();
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    const QMargins margins = edit->textMargins();
    return contents.width() - 2 * 2 - margins.left() - margins.right();
}

struct TextWidget
{
    QWidget* widget;
    QString text;
};

// The visible widgets of a window that show a text of their own.
QList<TextWidget> textWidgets(QWidget* window)
{
    QList<TextWidget> found;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->window() != window || visibleRect(w).isEmpty())
            continue;
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty() && label->pixmap().isNull())
            found.append({w, label->text()});
        else if (auto* button = qobject_cast<QAbstractButton*>(w); button && !button->text().isEmpty())
            found.append({w, button->text()});
        else if (auto* edit = qobject_cast<QLineEdit*>(w); edit && edit->echoMode() == QLineEdit::Normal &&
                                                           !edit->text().isEmpty())
            found.append({w, edit->text()});
    }
    return found;
}

// The lines a word-wrapped label shows, paragraph by paragraph, as its style lays them out.
QList<QStringList> wrappedLines(const QLabel* label)
{
    QList<QStringList> paragraphs;
    const int width = label->contentsRect().width() - 2 * label->margin() - std::max(0, label->indent());
    for (const QString& paragraph : label->text().split(QLatin1Char('\n'))) {
        QStringList lines;
        QTextLayout layout(paragraph, label->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            lines << paragraph.mid(line.textStart(), line.textLength());
        }
        layout.endLayout();
        paragraphs << lines;
    }
    return paragraphs;
}

// A folder path (a word holding "/") broken over two lines of a word-wrapped label: a fault where the whole path
// fits on a line of the label, or where it is broken elsewhere than after a folder separator.
QString brokenPathFault(const QLabel* label)
{
    const int width = label->contentsRect().width() - 2 * label->margin();
    for (const QStringList& lines : wrappedLines(label)) {
        for (int i = 0; i + 1 < lines.size(); ++i) {
            const QString& before = lines.at(i);
            const QString& after = lines.at(i + 1);
            if (before.isEmpty() || after.isEmpty() || before.back().isSpace() || after.front().isSpace())
                continue;
            const QString word = before.section(QLatin1Char(' '), -1) + after.section(QLatin1Char(' '), 0, 0);
            if (!word.contains(QLatin1Char('/')))
                continue;
            if (label->fontMetrics().horizontalAdvance(word) <= width || !before.endsWith(QLatin1Char('/')))
                return QStringLiteral("broken|%1|%2|%3").arg(nameOf(label), before, after);
        }
    }
    return {};
}

QString clippedFault(const TextWidget& t)
{
    int needed = 0;
    int room = 0;
    if (auto* label = qobject_cast<QLabel*>(t.widget)) {
        if (label->wordWrap()) {
            if (label->heightForWidth(label->width()) <= label->height())
                return brokenPathFault(label);
            return QStringLiteral("clipped|%1|%2|height %3|%4")
                .arg(nameOf(label), t.text)
                .arg(label->heightForWidth(label->width()))
                .arg(label->height());
        }
        needed = label->sizeHint().width();
        room = label->width();
        if (label->sizeHint().height() > label->height() + 1)
            return QStringLiteral("clipped|%1|%2|height %3|%4")
                .arg(nameOf(label), t.text)
                .arg(label->sizeHint().height())
                .arg(label->height());
    } else if (auto* button = qobject_cast<QAbstractButton*>(t.widget)) {
        needed = buttonNeeds(button);
        room = button->width();
    } else if (auto* edit = qobject_cast<QLineEdit*>(t.widget)) {
        needed = edit->fontMetrics().horizontalAdvance(t.text);
        room = editRoom(edit);
        // A value longer than any box (a long title or path) is read from its beginning: an edit holding one must
        // show that, not its end.
        if (needed > room && edit->cursorPosition() == 0)
            return {};
        if (needed > room)
            return QStringLiteral("end|%1|%2|%3|%4|cursor %5")
                .arg(nameOf(t.widget), t.text)
                .arg(needed)
                .arg(room)
                .arg(edit->cursorPosition());
    }
    if (needed <= room)
        return {};
    return QStringLiteral("clipped|%1|%2|%3|%4").arg(nameOf(t.widget), t.text).arg(needed).arg(room);
}

bool isAncestor(const QWidget* ancestor, const QWidget* w)
{
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (p == ancestor)
            return true;
    return false;
}

} // namespace

QString LayoutFaults(QWidget* window)
{
    QStringList faults;
    const QList<TextWidget> texts = textWidgets(window);
    for (const TextWidget& t : texts) {
        const QString fault = clippedFault(t);
        if (!fault.isEmpty())
            faults << fault;
    }
    // Texts on texts, and texts under a status line that is not theirs.
    QList<QWidget*> areas;
    for (const TextWidget& t : texts)
        areas << t.widget;
    for (QStatusBar* bar : window->findChildren<QStatusBar*>())
        if (bar->isVisible())
            areas << bar;
    for (int i = 0; i < areas.size(); ++i) {
        for (int j = i + 1; j < areas.size(); ++j) {
            QWidget* a = areas.at(i);
            QWidget* b = areas.at(j);
            if (isAncestor(a, b) || isAncestor(b, a))
                continue;
            if (visibleRect(a).intersects(visibleRect(b)))
                faults << QStringLiteral("overlap|%1|%2").arg(nameOf(a), nameOf(b));
        }
    }
    // A text stands wholly inside or wholly outside a drawn frame beside it (a bevel round a caption).
    for (QFrame* frame : window->findChildren<QFrame*>()) {
        if (!frame->isVisible() || qobject_cast<QLabel*>(frame) || frame->frameShape() == QFrame::NoFrame ||
            !frame->findChildren<QWidget*>().isEmpty())
            continue;
        const QRect box = globalRect(frame);
        for (const TextWidget& t : texts) {
            const QRect r = visibleRect(t.widget);
            if (r.intersects(box) && !box.contains(r))
                faults << QStringLiteral("frame|%1|%2").arg(nameOf(t.widget), nameOf(frame));
        }
    }
    return faults.join(QLatin1Char('\n'));
}

QString ChartTexts(QChartView* view)
{
    // Each text the chart draws: "text|x|y|width|height|pixel size", on the screen.
    QStringList lines;
    std::function<void(QGraphicsItem*)> walk = [&](QGraphicsItem* item) {
        if (!item->isVisible())
            return;
        QString text;
        QFont font;
        if (auto* t = dynamic_cast<QGraphicsTextItem*>(item)) {
            text = t->toPlainText();
            font = t->font();
        } else if (auto* simple = dynamic_cast<QGraphicsSimpleTextItem*>(item)) {
            text = simple->text();
            font = simple->font();
        }
        if (!text.isEmpty()) {
            const QRect onView = view->mapFromScene(item->sceneBoundingRect()).boundingRect();
            const QRect r(view->viewport()->mapToGlobal(onView.topLeft()), onView.size());
            lines << QStringLiteral("%1|%2|%3|%4|%5|%6")
                         .arg(text)
                         .arg(r.x())
                         .arg(r.y())
                         .arg(r.width())
                         .arg(r.height())
                         .arg(QFontInfo(font).pixelSize());
        }
        for (QGraphicsItem* child : item->childItems())
            walk(child);
    };
    walk(view->chart());
    return lines.join(QLatin1Char('\n'));
}

int TextWidth(const QString& family, qreal pointSize, bool bold, const QString& text)
{
    QFont font(family);
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return QFontMetrics(font).horizontalAdvance(text);
}
