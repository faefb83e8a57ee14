#pragma once
// The database layer's Qt SQL driver for SQL Server, through unixODBC and the FreeTDS ODBC driver. Only Database.cpp
// uses it directly; everyone else reaches it through QSqlDatabase and QSqlQuery as usual.
//
// Qt's own ODBC driver cannot serve here: it switches Unicode off as soon as it sees FreeTDS, so every text is bound
// as VARCHAR in the client's code page (characters outside it are lost on the way); it has no per-statement timeout;
// and a scrollable QSqlQuery makes FreeTDS open a server cursor, whose row count it does not report. This driver
// binds every text as NVARCHAR (UTF-16), gives every statement the command timeout, runs every statement
// forward-only and reports the statement's own row count. Texts the driver cannot carry are errors, never quietly
// replaced.
#include <QSqlDriver>

#include <QSet>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class TSqlServerResult;

// FreeTDS cancels a statement at its query timeout and then waits as long again for the server to confirm the
// cancel, so a server that never answers would hold the program for twice the command timeout. This guard watches
// each call that waits for the server: when the command timeout and a short grace have passed, it shuts the
// connection's socket down, which ends the wait at once (the connection is lost, as FreeTDS itself would give it up).
class TSilenceGuard
{
public:
    static constexpr int GraceSeconds = 1;
    ~TSilenceGuard();
    // The connection's socket, found when it was opened; without one the guard does nothing.
    void Track(int fd, unsigned long inode);
    void Untrack();
    // Watches the call that follows for seconds + the grace (0: no limit); Disarm when it has returned.
    void Arm(int seconds);
    void Disarm();
    // The last armed call was ended by the guard.
    bool Fired() const;

private:
    void run();
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_armed = false;
    bool m_fired = false;
    std::chrono::steady_clock::time_point m_deadline;
    int m_fd = -1;
    unsigned long m_inode = 0;
};

// The name the driver is registered under with QSqlDatabase (by RegisterSqlServerDriver, before each use).
inline constexpr char SqlServerDriverName[] = "SEVANTO_SQLSERVER";
void RegisterSqlServerDriver();

// open(): the database name is the whole ODBC connection string (user and password inside it; the separate user and
// password arguments are ignored). Connect options: "LoginTimeout=n;CommandTimeout=n" in seconds, 0 for none.
// The login timeout limits the connection alone; the command timeout limits each statement.
class TSqlServerDriver : public QSqlDriver
{
    Q_OBJECT
    friend class TSqlServerResult;

public:
    explicit TSqlServerDriver(QObject* parent = nullptr);
    ~TSqlServerDriver() override;

    bool hasFeature(DriverFeature feature) const override;
    bool open(const QString& db, const QString& user, const QString& password, const QString& host, int port,
              const QString& options) override;
    void close() override;
    QSqlResult* createResult() const override;
    bool beginTransaction() override;
    bool commitTransaction() override;
    bool rollbackTransaction() override;
    QString escapeIdentifier(const QString& identifier, IdentifierType type) const override;

    // Seconds a statement started from now on may take (0: no limit).
    void setCommandTimeout(int seconds) { m_commandTimeout = seconds < 0 ? 0 : seconds; }
    int commandTimeout() const { return m_commandTimeout; }

private:
    bool endTransaction(bool commit);
    // SQL Server serves one unfinished result per connection: the one still reading is read to its end (kept in
    // memory) before another statement runs.
    void makeRoomFor(const TSqlServerResult* next);

    TSilenceGuard m_guard;
    void* m_env = nullptr;
    void* m_dbc = nullptr;
    int m_commandTimeout = 0;
    TSqlServerResult* m_reading = nullptr;
    QSet<TSqlServerResult*> m_results;
};
