#include "Dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QSpacerItem>

#include <algorithm>

namespace {

// The width a window needs for its caption to be read whole in a title bar: the caption in a bold face of the
// application's font (title bars use at most that), with room for the window's icon and three title-bar buttons.
int titleBarWidth(const QWidget& window, const QString& caption)
{
    QFont font = window.font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    const int buttonRoom = 4 * (metrics.height() + 8) + 16;
    return metrics.horizontalAdvance(caption) + buttonRoom;
}

// The width a box may have at most: the box's own limit for its text, beyond which it breaks words anywhere.
int widestBox(const QWidget& box)
{
    const QScreen* screen = box.screen() ? box.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return 0;
    const int available = screen->availableGeometry().width();
    return available <= 1024 ? available : std::min(available - 480, 1000);
}

// A line holding a folder path, broken where it is wider than room: between words, and inside the path only after a
// folder separator (a path would otherwise break after a dash, or anywhere once it is wider than the box).
QString breakAtSeparators(const QString& line, const QFontMetrics& metrics, int room)
{
    // The places a break may follow: a blank, or a "/" inside a word.
    QStringList pieces;
    QString piece;
    for (const QChar c : line) {
        piece += c;
        if (c == QLatin1Char(' ') || c == QLatin1Char('/')) {
            pieces << piece;
            piece.clear();
        }
    }
    if (!piece.isEmpty())
        pieces << piece;
    QStringList lines;
    QString current;
    for (const QString& next : pieces) {
        if (!current.isEmpty() && metrics.horizontalAdvance(current + next.trimmed()) > room) {
            lines << current.trimmed();
            current.clear();
        }
        current += next;
    }
    lines << current.trimmed();
    return lines.join(QLatin1Char('\n'));
}

// Keeps the folder paths of a shown box's text whole: a line holding a path that its label breaks (a path breaks
// after a dash or a folder separator as readily as between words) widens the box, through the spacer that sets its
// least width, as far as the screen leaves room; a line too wide even then is broken only between words and after
// folder separators.
void keepPathsWhole(QMessageBox& box, QSpacerItem& spacer)
{
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (!label || !label->text().contains(QLatin1Char('/')))
        return;
    const QFontMetrics metrics = label->fontMetrics();
    const auto room = [label] {
        // A few pixels for the rounding of a text's width.
        return label->contentsRect().width() - 2 * label->margin() - std::max(0, label->indent()) - 4;
    };
    QStringList lines = label->text().split(QLatin1Char('\n'));
    int widest = 0;
    for (const QString& line : lines)
        if (line.contains(QLatin1Char('/')))
            widest = std::max(widest, metrics.horizontalAdvance(line));
    if (widest <= room())
        return;
    const int target = std::min(box.width() + widest - room(), widestBox(box));
    if (target > box.width()) {
        const QMargins margins = box.layout()->contentsMargins();
        spacer.changeSize(target - margins.left() - margins.right(), 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
        box.layout()->invalidate();
        // Setting the text again has the box take its size anew.
        box.setText(label->text());
    }
    bool broken = false;
    for (QString& line : lines) {
        if (line.contains(QLatin1Char('/')) && metrics.horizontalAdvance(line) > room() && room() > 0) {
            line = breakAtSeparators(line, metrics, room());
            broken = true;
        }
    }
    if (broken)
        box.setText(lines.join(QLatin1Char('\n')));
}

// An open dialog whose path must exist: a name in a folder that does not exist is refused with a message and the
// dialog stays open, as the system's open dialog does. The file itself need not exist.
class TPathMustExistDialog : public QFileDialog
{
public:
    using QFileDialog::QFileDialog;

    static bool folderExists(const QString& file) { return QFileInfo(QFileInfo(file).absolutePath()).isDir(); }

    void accept() override
    {
        const QStringList files = selectedFiles();
        if (!files.isEmpty() && !QFileInfo(files.constFirst()).isDir() && !folderExists(files.constFirst())) {
            QMessageBox box(QMessageBox::Warning, windowTitle(),
                            files.constFirst() + QStringLiteral("\nPath does not exist.\nCheck the path and try again."),
                            QMessageBox::Ok, this);
            box.setObjectName(QStringLiteral("MessageBox"));
            box.exec();
            return;
        }
        QFileDialog::accept();
    }
};

} // namespace

QMessageBox::StandardButton TQtDialogs::message(QWidget* parent, Kind kind, const QString& caption,
                                                const QString& text, QMessageBox::StandardButtons buttons,
                                                Options options)
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (kind) {
    case Kind::Information: icon = QMessageBox::Information; break;
    case Kind::Warning: icon = QMessageBox::Warning; break;
    case Kind::Error: icon = QMessageBox::Critical; break;
    case Kind::Question: icon = QMessageBox::Question; break;
    }
    QMessageBox box(icon, caption, text, buttons, parent);
    box.setObjectName(QStringLiteral("MessageBox"));
    // A box is made as wide as its text needs; a short text under a longer caption would have the caption cut
    // short in the title bar ("D... us").
    QSpacerItem* spacer = nullptr;
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        spacer = new QSpacerItem(titleBarWidth(box, caption), 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
        grid->addItem(spacer, grid->rowCount(), 0, 1, grid->columnCount());
    }
    if (options.topMost)
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.setWindowModality(options.applicationModal ? Qt::ApplicationModal : Qt::WindowModal);
    box.show();
    // Once the box has its size: a folder's path is read whole on its line where the screen leaves room for it.
    if (spacer)
        keepPathsWhole(box, *spacer);
    box.raise();
    box.activateWindow();
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString TQtDialogs::openFileName(QWidget* parent, const QString& caption, const QString& folder,
                                 const QString& filter)
{
    // The chosen file need not exist yet (a flag file is created at the first answer), only its folder. Qt's own
    // dialog is used, so the check of the folder runs before the dialog closes.
    TPathMustExistDialog dialog(parent, caption, folder, filter);
    dialog.setObjectName(QStringLiteral("OpenDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QString TQtDialogs::saveFileName(QWidget* parent, const QString& caption, const QString& fileName,
                                 const QString& filter, int& filterIndex)
{
    const QStringList filters = filter.split(QStringLiteral(";;"));
    QString selected = filters.value(filterIndex - 1);
    QString chosen = QFileDialog::getSaveFileName(parent, caption, fileName, filter, &selected,
                                                  QFileDialog::DontConfirmOverwrite);
    if (!chosen.isEmpty())
        filterIndex = filters.indexOf(selected) + 1;
    return chosen;
}
