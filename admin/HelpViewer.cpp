#include "HelpViewer.h"

#include "HelpWindow.h"

#include <QFileInfo>
#include <QHelpEngine>

#include <algorithm>

namespace Admin {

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
    if (!engine->setupData())
        return false;
    // The collection keeps its table of contents itself: without the pages' file beside it, it would open a window
    // of titles that lead nowhere.
    const QStringList namespaces = engine->registeredDocumentations();
    const bool pagesThere = std::any_of(namespaces.begin(), namespaces.end(), [&engine](const QString& name) {
        return QFileInfo(engine->documentationFileName(name)).isFile();
    });
    if (!pagesThere)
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

} // namespace Admin
