#include "Dialogs.h"

#include <QFileDialog>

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
    // The chosen file need not exist yet (a flag file is created at the first answer), only its folder.
    QFileDialog dialog(parent, caption, folder, filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::ReadOnly, false);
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
