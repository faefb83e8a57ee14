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

// The width the box needs so that no line of the text that holds a path is broken (a path breaks after a dash or
// a folder separator as readily as between words): the widest such line beside the icon, where that fits in a box
// at all. 0 when the text holds no path.
int pathLinesWidth(const QMessageBox& box, const QString& text)
{
    const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (!label)
        return 0;
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1Char('/')))
            widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
    }
    if (widest == 0)
        return 0;
    int beside = 0;
    if (const auto* icon = box.findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label")))
        beside = icon->sizeHint().width();
    const auto* grid = qobject_cast<const QGridLayout*>(box.layout());
    const int spacing = grid && grid->horizontalSpacing() >= 0
                            ? grid->horizontalSpacing()
                            : box.style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, &box);
    // A few pixels for the label's own margin and the rounding of its text's width.
    const int needed = beside + std::max(spacing, 0) + widest + 2 * label->margin() + label->indent() + 8;
    return std::min(needed, widestBox(box));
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
    // A folder's path is read whole on its line where the screen leaves room for it.
    const int width = std::max(titleBarWidth(box, caption), pathLinesWidth(box, text));
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    if (options.topMost)
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.setWindowModality(options.applicationModal ? Qt::ApplicationModal : Qt::WindowModal);
    box.show();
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
