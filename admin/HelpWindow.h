#pragma once
// The console's help window: the table of contents beside the topic.
#include <QTextBrowser>
#include <QWidget>

class QHelpEngine;
class QSplitter;

namespace Admin {

class THelpBrowser : public QTextBrowser
{
    Q_OBJECT
public:
    THelpBrowser(QHelpEngine& engine, QWidget* parent = nullptr);
    QVariant loadResource(int type, const QUrl& name) override;

private:
    QHelpEngine& m_engine;
};

class THelpWindow : public QWidget
{
    Q_OBJECT
public:
    // Takes the engine, set up on an existing collection.
    explicit THelpWindow(std::unique_ptr<QHelpEngine> engine);
    ~THelpWindow() override;

    QHelpEngine& Engine() { return *m_engine; }
    THelpBrowser* Browser() const { return m_browser; }

    // Shows the contents with the first topic; false when the collection holds no documentation.
    bool ShowContents();
    // Shows the topic with this help identifier; false (nothing shown) when there is none.
    bool ShowTopic(const QString& identifier);

private:
    void bringToFront();
    // Selects the topic with this address in the table of contents (nothing when it has none).
    void markInContents(const QUrl& url);
    // The table of contents is filled in the background; waits for it the first time.
    void ensureContents();
    std::unique_ptr<QHelpEngine> m_engine;
    QSplitter* m_splitter = nullptr;
    THelpBrowser* m_browser = nullptr;
};

} // namespace Admin
