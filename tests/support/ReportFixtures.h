#pragma once
// A responses table of a test's own, on SQLite (a file in a temporary folder) or on the test PostgreSQL server
// named by SEVANTO_TEST_PG (tests/common/PgTestServer.h), filled through the same insert
// the policy browser uses.
#include "../common/PgTestServer.h"
#include "Database.h"
#include "SevantoErrors.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QTemporaryDir>

#include <memory>

struct TReportResponse
{
    QDateTime Date;
    QString UserID;
    QString PolicyNumber;
    QString Status;
};

class TReportDatabase
{
public:
    // engine: "sqlite" or "postgresql". When the engine is not available SkipReason says why.
    explicit TReportDatabase(const QString& engine)
    {
        TConnectionParams params;
        params.ConnectTimeout = QStringLiteral("5");
        QString createTable;
        if (engine == QLatin1String("postgresql")) {
            const auto pg = TPgTestServer::FromEnvironment();
            if (!pg) {
                SkipReason = QStringLiteral("SEVANTO_TEST_PG is not set");
                return;
            }
            params.Provider = QStringLiteral("PostgreSQL");
            params.DataSource = pg->Host + QLatin1Char(':') + QString::number(pg->Port);
            params.InitialCatalog = pg->Database;
            params.UserID = pg->SuperUser;
            params.Password = pg->SuperPassword;
            static int serial = 0;
            Table = QStringLiteral("ReportsTest_%1_%2").arg(QCoreApplication::applicationPid()).arg(++serial);
            createTable = QStringLiteral("create table %1 (\"Date\" timestamp(0) not null, \"UserID\" varchar(20), "
                                         "\"UserName\" varchar(50), \"PolicyNumber\" varchar(30), "
                                         "\"Status\" char(1))");
        } else {
            m_folder = std::make_unique<QTemporaryDir>();
            const QString file = m_folder->filePath(QStringLiteral("responses.db"));
            params.Provider = QStringLiteral("SQLite");
            params.DataSource = file;
            Table = QStringLiteral("Sevanto");
            if (!createFromProjectSchema(file)) {
                QFile(file).open(QIODevice::WriteOnly);
                createTable = QStringLiteral("create table %1 (\"Date\" datetime not null, \"UserID\" varchar(20), "
                                             "\"UserName\" varchar(50), \"PolicyNumber\" varchar(30), "
                                             "\"Status\" char(1))");
            }
        }
        ConnectionString = BuildConnectionString(params);
        m_connection.SetConnectionString(ConnectionString);
        m_connection.Open();
        if (m_connection.Dialect() == TSqlDialect::PostgreSQL) {
            // The columns exactly as the project's schema made them, where the server has that table.
            try {
                exec(QStringLiteral("create table %1 (like \"Sevanto\" including all)")
                         .arg(m_connection.QuoteTableName(Table)));
                createTable.clear();
            } catch (const EDatabaseError&) {
            }
        }
        if (!createTable.isEmpty())
            exec(createTable.arg(m_connection.QuoteTableName(Table)));
        m_created = true;
    }

    ~TReportDatabase()
    {
        if (m_created && m_connection.Dialect() == TSqlDialect::PostgreSQL) {
            try {
                exec(QStringLiteral("drop table %1").arg(m_connection.QuoteTableName(Table)));
            } catch (const EDatabaseError&) {
            }
        }
    }

    void Insert(const QList<TReportResponse>& responses)
    {
        // One transaction: a file database would otherwise sync to disk after every row.
        QSqlDatabase database = m_connection.Database();
        database.transaction();
        for (const TReportResponse& r : responses)
            m_connection.InsertResponse(Table, r.Date, r.UserID, QStringLiteral("Name of ") + r.UserID, r.PolicyNumber,
                                        r.Status);
        if (!database.commit())
            throw EDatabaseError(database.lastError().text());
    }

    void exec(const QString& statement)
    {
        QSqlQuery query(m_connection.Database());
        if (!query.exec(statement))
            throw EDatabaseError(query.lastError().text());
    }

    QString SkipReason;
    QString ConnectionString;
    QString Table;

private:
    // The project's script makes the SQLite file with its tables; false where it is not available.
    static bool createFromProjectSchema(const QString& file)
    {
#ifdef SEVANTO_SOURCE_DIR
        const QString script = QStringLiteral(SEVANTO_SOURCE_DIR "/scripts/create-sqlite-db.sh");
        if (!QFile::exists(script))
            return false;
        QProcess create;
        create.start(QStringLiteral("bash"), {script, file});
        if (!create.waitForFinished(30000) || create.exitStatus() != QProcess::NormalExit || create.exitCode() != 0)
            throw EDatabaseError(QStringLiteral("create-sqlite-db.sh failed: ") +
                                 QString::fromLocal8Bit(create.readAllStandardError()));
        return true;
#else
        Q_UNUSED(file);
        return false;
#endif
    }

    std::unique_ptr<QTemporaryDir> m_folder;
    TADOConnection m_connection;
    bool m_created = false;
};

// A moment on a fixed day, minutes apart, for responses whose order matters.
inline QDateTime ReportMoment(int day, int minute = 0)
{
    return QDateTime(QDate(2024, 3, day), QTime(9, 0).addSecs(minute * 60));
}
