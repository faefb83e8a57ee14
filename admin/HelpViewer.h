#pragma once
// The console's help: the stand-in for HTML Help. The help file is a Qt help collection (SevantoHelp.qhc with its
// SevantoHelp.qch) beside the program; context numbers are the topics' help identifiers.
#include <QString>
#include <memory>

namespace Admin {

// HTML Help commands the console uses.
constexpr int HH_DISPLAY_TOC = 1;
constexpr int HH_HELP_CONTEXT = 15;
// Help commands the console receives (the toolkit's context help).
constexpr int HELP_CONTEXT = 1;

// HtmlHelpW: show the contents or one topic of a help file. Never reports a failure.
class IHtmlHelp
{
public:
    virtual ~IHtmlHelp() = default;
    virtual void HtmlHelp(const QString& helpFile, int command, int data) = 0;
};

class THelpWindow;

// The real viewer: opens the collection when asked and shows it in the help window. A missing or unreadable
// collection, or an unknown context number, shows nothing and reports nothing.
class TQtHtmlHelp : public IHtmlHelp
{
public:
    TQtHtmlHelp();
    ~TQtHtmlHelp() override;
    void HtmlHelp(const QString& helpFile, int command, int data) override;
    // The window, once something was shown (nullptr before).
    THelpWindow* Window() const { return m_window.get(); }

private:
    bool open(const QString& helpFile);
    std::unique_ptr<THelpWindow> m_window;
    QString m_openFile;
};

} // namespace Admin
