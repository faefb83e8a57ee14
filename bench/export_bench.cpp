// Export of 100,000 response rows through each writer, from memory to a file in the temporary folder.
#include "DateFormat.h"
#include "TableExport.h"

#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using Kind = TExportColumn::Type;
constexpr int RowCount = 100000;

const QVector<QVector<QVariant>>& responseRows()
{
    static const QVector<QVector<QVariant>> rows = [] {
        QVector<QVector<QVariant>> r;
        r.reserve(RowCount);
        const QDateTime start(QDate(2026, 1, 1), QTime(8, 0, 0));
        for (int i = 0; i < RowCount; ++i) {
            r.append({start.addSecs(i * 37), QStringLiteral("user%1").arg(i % 5000),
                      QStringLiteral("Employee \"%1\", Dept. %2").arg(i % 5000).arg(i % 40),
                      QStringLiteral("POL-%1").arg(i % 12), QString(i % 9 ? "A" : "D")});
        }
        return r;
    }();
    return rows;
}

class TMemorySource : public IExportRowSource
{
public:
    QVector<TExportColumn> Columns() const override
    {
        auto column = [](const char* name, Kind kind, int length, bool nullable) {
            TExportColumn c;
            c.Name = name;
            c.Kind = kind;
            c.MaxLength = length;
            c.Nullable = nullable;
            return c;
        };
        return {column("Date", Kind::DateTime, 0, false), column("UserID", Kind::Text, 50, true),
                column("UserName", Kind::Text, 50, true), column("PolicyNumber", Kind::Text, 30, true),
                column("Status", Kind::Char, 1, false)};
    }
    bool Next(QVector<QVariant>& row) override
    {
        const auto& rows = responseRows();
        if (m_next >= rows.size())
            return false;
        row = rows[m_next++];
        return true;
    }

private:
    qsizetype m_next = 0;
};

template <qint64 (*Writer)(IExportRowSource&, const QString&, const TExportProgress&)>
void exportResponses(benchmark::State& state)
{
    QLocale::setDefault(QLocale::c());
    ApplyDatabaseDateFormat();
    responseRows(); // generated outside the timing
    QTemporaryDir dir;
    const QString path = dir.filePath("export");
    qint64 progressCalls = 0;
    for (auto _ : state) {
        TMemorySource source;
        const qint64 rows = Writer(source, path, [&progressCalls](qint64) { ++progressCalls; });
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = RowCount;
    state.counters["bytes"] = double(QFileInfo(path).size());
}

} // namespace

BENCHMARK(exportResponses<SaveToCSVFile>)->Name("CSV/100000")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(exportResponses<SaveToXMLFile>)->Name("XML/100000")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(exportResponses<SaveToADTGFile>)->Name("ADTG/100000")->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
