// Date texts other programs wrote into a SQLite table, under a fixed time zone (Europe/Berlin): the grid, the CSV,
// XML and ADTG files agree on each moment, offsets from UTC turned into local time and fractions of a second neither
// rounded nor lost.
#include "DateFormat.h"
#include "ExportTestSupport.h"
#include "TableModel.h"
#include "TablesPageFixture.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <ctime>

using namespace Admin;

class TablesDatesTest : public QObject, private TTablesPageFixture
{
    Q_OBJECT

private:
    QString exportAs(int filterIndex, const QString& name)
    {
        m_frame->DialogsRecord.SaveAnswer = m_dir->filePath(name);
        m_frame->DialogsRecord.SaveAnswerFilterIndex = filterIndex;
        m_page->findChild<QPushButton*>(QStringLiteral("SaveToFileBitBtn"))->click();
        return ReplaceExportExtension(m_frame->DialogsRecord.SaveAnswer, filterIndex);
    }

private slots:
    void init() { makePage(); }
    void cleanup() { dropPage(); }

    void storedDateTextsReadAlikeEverywhere()
    {
        QString why;
        m_db = TTablesTestDatabase::Create(QStringLiteral("sqlite"), m_dir->path(), why);
        QVERIFY(m_db);
        m_db->ApplyTo(m_frame->SettingsRecord);
        // The stored text, and the moment in Berlin's local time (winter: UTC+1) as XML and ADTG carry it.
        const struct
        {
            const char* stored;
            const char* local;
        } cases[] = {
            {"2024-01-01T10:00:00Z", "2024-01-01T11:00:00"},
            {"2024-01-01 10:00:00+02:00", "2024-01-01T09:00:00"},
            {"2024-01-01 10:00:00.9999", "2024-01-01T10:00:00.999900000"},
            {"2024-01-01 12:34:56.123456", "2024-01-01T12:34:56.123456000"},
            {"2024-07-01 23:30:00-01:00", "2024-07-02T02:30:00"},
            {"2024-01-01 08:00:00", "2024-01-01T08:00:00"},
        };
        int n = 0;
        for (const auto& c : cases)
            m_db->Exec(QStringLiteral("INSERT INTO \"Sevanto\" VALUES (?, ?, 'User', 'P-1', 'A')"),
                       {QString::fromLatin1(c.stored), QStringLiteral("U%1").arg(++n)});
        m_page->show();
        QVERIFY(m_page->ConnectToSQLServer());

        // The grid, by user id.
        QMap<QString, QString> grid;
        const TTableModel& model = m_page->Model();
        for (int row = 0; row < model.rowCount(); ++row)
            grid[model.data(model.index(row, 1)).toString()] = model.data(model.index(row, 0)).toString();
        QCOMPARE(grid.size(), n);

        const QString csv = exportAs(1, QStringLiteral("dates.csv"));
        QMap<QString, QString> csvDates;
        const QList<QByteArray> lines = readFileBytes(csv).mid(3).split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            if (lines[i].isEmpty())
                continue;
            const QList<QByteArray> fields = lines[i].chopped(1).split(',');
            csvDates[QString::fromUtf8(fields.value(1)).remove(QLatin1Char('"'))] =
                QString::fromUtf8(fields.value(0)).remove(QLatin1Char('"'));
        }
        QCOMPARE(csvDates, grid);

        const QString xml = exportAs(2, QStringLiteral("dates.xml"));
        QProcess python;
        python.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import json, sys, xml.etree.ElementTree as ET\n"
                                     "rows = ET.parse(sys.argv[1]).getroot().iter('{#RowsetSchema}row')\n"
                                     "print(json.dumps({r.attrib['UserID']: r.attrib['Date'] for r in rows}))\n"),
                      xml});
        QVERIFY(python.waitForFinished(60000));
        const QJsonObject xmlDates = QJsonDocument::fromJson(python.readAllStandardOutput()).object();

        const TAdtgFile adtg = TAdtgFile::Read(readFileBytes(exportAs(3, QStringLiteral("dates"))));
        QCOMPARE(adtg.Error, QString());
        QMap<QString, QString> adtgDates;
        for (const QVariantList& row : adtg.Rows)
            adtgDates[row.value(1).toString()] = row.value(0).toString();

        n = 0;
        for (const auto& c : cases) {
            const QString id = QStringLiteral("U%1").arg(++n);
            const QString local = QString::fromLatin1(c.local);
            QCOMPARE(xmlDates.value(id).toString(), local);
            // ADTG carries nine digits of fraction always.
            QCOMPARE(adtgDates.value(id), local.contains(QLatin1Char('.')) ? local : local + QStringLiteral(".000000000"));
            // The grid shows whole seconds, cut as the files cut them: never the next second.
            const QDateTime moment = QDateTime::fromString(local.left(19), Qt::ISODate);
            QCOMPARE(grid.value(id), DateTimeToStr(moment));
        }
    }
};

int main(int argc, char** argv)
{
    // Before anything asks the system for its zone.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    QApplication app(argc, argv);
    TablesDatesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tables_dates_test.moc"
