#include "HelpWindow.h"

#include <QApplication>
#include <QHelpContentWidget>
#include <QHelpEngine>
#include <QHelpLink>
#include <QEventLoop>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace Admin {

THelpBrowser::THelpBrowser(QHelpEngine& engine, QWidget* parent) : QTextBrowser(parent), m_engine(engine)
{
    setObjectName(QStringLiteral("HelpBrowser"));
    // Links to the web go to the desktop's browser; pages of the help file stay here.
    setOpenExternalLinks(true);
}

QVariant THelpBrowser::loadResource(int type, const QUrl& name)
{
    // Links and style sheets inside a page are relative to the page.
    const QUrl url = name.isRelative() ? document()->baseUrl().resolved(name) : name;
    if (url.scheme() == QLatin1String("qthelp"))
        return m_engine.fileData(url);
    return QTextBrowser::loadResource(type, name);
}

THelpWindow::THelpWindow(std::unique_ptr<QHelpEngine> engine) : m_engine(std::move(engine))
{
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Sevanto Admin Help"));
    setAttribute(Qt::WA_QuitOnClose, false);

    m_splitter = new QSplitter(this);
    QHelpContentWidget* contents = m_engine->contentWidget();
    contents->setObjectName(QStringLiteral("HelpContents"));
    m_splitter->addWidget(contents);
    m_browser = new THelpBrowser(*m_engine, m_splitter);
    m_splitter->addWidget(m_browser);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({220, 560});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);

    connect(contents, &QHelpContentWidget::linkActivated, m_browser,
            [this](const QUrl& url) { m_browser->setSource(url); });
    // The contents mark the topic shown, however it was reached (context help, a link inside a page).
    connect(m_browser, &QTextBrowser::sourceChanged, this, [this](const QUrl& url) { markInContents(url); });
    resize(800, 600);
}

THelpWindow::~THelpWindow()
{
    // The content widget belongs to the engine: take it out of the splitter before either goes.
    if (QHelpContentWidget* contents = m_engine->contentWidget())
        contents->setParent(nullptr);
}

void THelpWindow::ensureContents()
{
    QHelpContentModel* model = m_engine->contentModel();
    // The model is filled by a worker thread; wait for it the first time (bounded, so help never hangs the console).
    if (!model->isCreatingContents() && model->rowCount() == 0)
        model->createContents(QString());
    if (model->isCreatingContents()) {
        QEventLoop loop;
        connect(model, &QHelpContentModel::contentsCreated, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    QHelpContentWidget* contents = m_engine->contentWidget();
    contents->expandToDepth(0);
    // The contents pane as wide as its longest title, so none is cut short.
    const int titles =
        static_cast<QAbstractItemView*>(contents)->sizeHintForColumn(0) + 2 * contents->frameWidth() + 4;
    const QList<int> sizes = m_splitter->sizes();
    if (sizes.size() == 2 && sizes.first() < titles)
        m_splitter->setSizes({titles, std::max(sizes.last() - (titles - sizes.first()), 200)});
}

bool THelpWindow::ShowContents()
{
    ensureContents();
    QHelpContentModel* model = m_engine->contentModel();
    if (model->rowCount() == 0)
        return false;
    QHelpContentItem* first = model->contentItemAt(model->index(0, 0));
    if (!first)
        return false;
    m_browser->setSource(first->url());
    bringToFront();
    return true;
}

bool THelpWindow::ShowTopic(const QString& identifier)
{
    const QList<QHelpLink> links = m_engine->documentsForIdentifier(identifier);
    if (links.isEmpty())
        return false;
    ensureContents();
    m_browser->setSource(links.first().url);
    bringToFront();
    return true;
}

void THelpWindow::markInContents(const QUrl& url)
{
    QHelpContentWidget* contents = m_engine->contentWidget();
    QUrl topic = url;
    topic.setFragment(QString());
    QModelIndex index = contents->indexOf(url);
    if (!index.isValid())
        index = contents->indexOf(topic);
    if (!index.isValid())
        return;
    contents->setCurrentIndex(index);
    contents->scrollTo(index);
}

void THelpWindow::bringToFront()
{
    // Asked for from inside a modal dialog (F1 in the password prompt), the help would lie behind that dialog,
    // blocked with every other window until it ends. Standing for the dialog instead, it is shown above it and can
    // be read and closed meanwhile; asked for from the main window, it stands for nothing.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == this)
        modal = nullptr;
    winId();
    if (QWindow* window = windowHandle())
        window->setTransientParent(modal ? modal->window()->windowHandle() : nullptr);
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

} // namespace Admin
