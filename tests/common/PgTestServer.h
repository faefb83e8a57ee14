#pragma once
// The throw-away PostgreSQL server of the test run (scripts/pg-test-server.sh), as the tests reach it: the
// environment variable SEVANTO_TEST_PG holds "host=... port=... dbname=... user=... password=...
// depositor_password=... admin_password=...". Tests that need it skip when it is not set.
#include "Database.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

struct TPgTestServer
{
    QString Host;
    int Port = 5432;
    QString Database;
    QString SuperUser;
    QString SuperPassword;
    QString DepositorPassword;
    QString AdminPassword;

    // The server named by SEVANTO_TEST_PG, or nothing when the variable is unset or empty.
    static std::optional<TPgTestServer> FromEnvironment()
    {
        const QString text = qEnvironmentVariable("SEVANTO_TEST_PG").trimmed();
        if (text.isEmpty())
            return std::nullopt;
        QMap<QString, QString> values;
        for (const QString& item : text.split(u' ', Qt::SkipEmptyParts)) {
            const qsizetype eq = item.indexOf(u'=');
            if (eq > 0)
                values.insert(item.left(eq), item.mid(eq + 1));
        }
        TPgTestServer server;
        server.Host = values.value(QStringLiteral("host"), QStringLiteral("127.0.0.1"));
        server.Port = values.value(QStringLiteral("port"), QStringLiteral("5432")).toInt();
        server.Database = values.value(QStringLiteral("dbname"), QStringLiteral("Sevanto"));
        server.SuperUser = values.value(QStringLiteral("user"), QStringLiteral("postgres"));
        server.SuperPassword = values.value(QStringLiteral("password"));
        server.DepositorPassword = values.value(QStringLiteral("depositor_password"));
        server.AdminPassword = values.value(QStringLiteral("admin_password"));
        return server;
    }

    // The system's connection string for this server with the given login.
    QString ConnectionString(const QString& user, const QString& password, const QString& database = {},
                             const QString& connectTimeout = QStringLiteral("5")) const
    {
        TConnectionParams params;
        params.Provider = QStringLiteral("PostgreSQL");
        params.Password = password;
        params.UserID = user;
        params.InitialCatalog = database.isEmpty() ? Database : database;
        params.DataSource = Host + u':' + QString::number(Port);
        params.ConnectTimeout = connectTimeout;
        return BuildConnectionString(params);
    }
    QString SuperConnectionString() const { return ConnectionString(SuperUser, SuperPassword); }
};
