#pragma once
// An in-memory row source for the export tests, and small file helpers.
#include "TableExport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <stdexcept>

class TVectorRowSource : public IExportRowSource
{
public:
    TVectorRowSource(QVector<TExportColumn> columns, QVector<QVector<QVariant>> rows)
        : m_columns(std::move(columns)), m_rows(std::move(rows))
    {
    }
    // Next() throws instead of handing out the row with this index.
    void failAtRow(int index) { m_failAt = index; }

    QVector<TExportColumn> Columns() const override { return m_columns; }
    bool Next(QVector<QVariant>& row) override
    {
        if (m_next == m_failAt)
            throw std::runtime_error("connection lost");
        if (m_next >= m_rows.size())
            return false;
        row = m_rows[m_next++];
        return true;
    }

private:
    QVector<TExportColumn> m_columns;
    QVector<QVector<QVariant>> m_rows;
    int m_next = 0;
    int m_failAt = -1;
};

inline TExportColumn exportColumn(const QString& name, TExportColumn::Type kind, int maxLength = 0,
                                  bool nullable = true, bool fromDatabase = true)
{
    TExportColumn c;
    c.Name = name;
    c.Kind = kind;
    c.MaxLength = maxLength;
    c.Nullable = nullable;
    c.FromDatabase = fromDatabase;
    return c;
}

inline QByteArray readFileBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

inline QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}
