#pragma once
// Message boxes and file dialogs go through this one small interface, so tests can script the answers.
#include <QMessageBox>
#include <QString>
#include <QStringList>
class QWidget;

class IDialogs
{
public:
    virtual ~IDialogs() = default;
    enum class Kind { Information, Warning, Error, Question };
    // flags: stay-on-top / application-modal / activate (the MB_TOPMOST, MB_SYSTEMMODAL, MB_SETFOREGROUND stand-ins)
    struct Options
    {
        bool topMost = false;
        bool applicationModal = true;
    };
    // Shows a message box; returns the button pressed.
    virtual QMessageBox::StandardButton message(QWidget* parent, Kind kind, const QString& caption,
                                                const QString& text, QMessageBox::StandardButtons buttons,
                                                Options options) = 0;
    // Returns the chosen file ("" when cancelled); selectedFilter in/out (1-based filter index).
    virtual QString openFileName(QWidget* parent, const QString& caption, const QString& folder,
                                 const QString& filter) = 0;
    virtual QString saveFileName(QWidget* parent, const QString& caption, const QString& fileName,
                                 const QString& filter, int& filterIndex) = 0;
};

// The real dialogs.
class TQtDialogs : public IDialogs
{
public:
    QMessageBox::StandardButton message(QWidget* parent, Kind kind, const QString& caption, const QString& text,
                                        QMessageBox::StandardButtons buttons, Options options) override;
    QString openFileName(QWidget* parent, const QString& caption, const QString& folder,
                         const QString& filter) override;
    QString saveFileName(QWidget* parent, const QString& caption, const QString& fileName, const QString& filter,
                         int& filterIndex) override;
};
