#pragma once
// The tables page on a stand-in console window, with a folder for the test's database: what the page tests share.
#include "FakeConsoleFrame.h"
#include "TablesPage.h"
#include "TablesTestSupport.h"

#include <QTemporaryDir>
#include <memory>

using namespace Admin;

class TTablesPageFixture
{
protected:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TFakeConsoleFrame> m_frame;
    std::unique_ptr<TTablesTestDatabase> m_db;
    std::unique_ptr<TTablesPage> m_page;

    void makePage()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_frame = std::make_unique<TFakeConsoleFrame>();
        m_page = std::make_unique<TTablesPage>(*m_frame);
        m_page->resize(900, 500);
    }
    // The page closes its connections before the database and the folder they use go.
    void dropPage()
    {
        m_page.reset();
        m_db.reset();
        m_frame.reset();
        m_dir.reset();
    }
};
