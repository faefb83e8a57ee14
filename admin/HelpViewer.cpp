#include "HelpViewer.h"

#include "HelpWindow.h"

#include <QFileInfo>
#include <QHelpEngine>

TQtHtmlHelp::TQtHtmlHelp() = default;
TQtHtmlHelp::~TQtHtmlHelp() = default;

bool TQtHtmlHelp::open(const QString& helpFile)
{
    if (m_window && m_openFile == helpFile)
        return true;
    m_window.reset();
    m_openFile.clear();
    // QHelpEngine would create an empty collection where none exists: look first.
    if (!QFileInfo(helpFile).isFile())
        return false;
    auto engine = std::make_unique<QHelpEngine>(helpFile);
    engine->setReadOnly(true);
    if (!engine->setupData() || engine->registeredDocumentations().isEmpty())
        return false;
    m_window = std::make_unique<THelpWindow>(std::move(engine));
    m_openFile = helpFile;
    return true;
}

void TQtHtmlHelp::HtmlHelp(const QString& helpFile, int command, int data)
{
    if (!open(helpFile))
        return;
    if (command == HH_DISPLAY_TOC)
        m_window->ShowContents();
    else if (command == HH_HELP_CONTEXT)
        m_window->ShowTopic(QString::number(data));
}
