#pragma once

#include "data/Dialect.h"
#include "data/Engine.h"
#include "data/Error.h"
#include "data/PgConnect.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

struct sqlite3;

namespace data {

class Engine;
struct ResultTarget;
struct RowNotice;
struct StatementOutcome;

// The database connection of one data module. It resolves the data source "Dorvik" through the
// registry store: the value DBQ names a database file (opened read-write, never created) or a
// server (a postgresql:// URI). It connects on the first statement and can be closed so that the
// next statement reconnects; a connection that breaks is closed by the engine, so the next
// statement tries the server again, except inside a transaction begun with begin(): its
// statements are never sent on a new session, they fail as a lost connection until commit() or
// rollback() ends it. While another user holds a lock, a statement waits up to the busy timeout
// before it fails.
class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connects when not connected; false with the reason when that fails.
    bool open(Error* error = nullptr);
    // True while a call into the engine is under way (a statement waits for its answer). The
    // connection carries one statement at a time: while it is busy, work that the event loop runs
    // meanwhile (a timer, a socket's signal) gets kConnectionBusyText for any statement, no notices,
    // and close() leaves the connection open.
    bool busy() const { return m_busy; }
    bool isOpen() const;
    // Tells one opening of a database from every other in this process: a new number each time a
    // connection opens (a reopen of the same database after a restore included), 0 while closed.
    // An engine may restart its counters after a reopen, so only this number shows that rows read
    // earlier came from another opening.
    quint64 generation() const { return m_generation; }
    void close();

    // The dialect of the engine the data source names (known before connecting).
    Dialect dialect() const;
    // True when the data source names a server.
    bool onServer() const { return dialect() == Dialect::Postgres; }

    // Runs one statement through the engine, connecting first when needed.
    bool run(const QString& sql, const QVariantList& params, ResultTarget* target, StatementOutcome* outcome,
             Error* error);
    // Runs one statement that returns no rows (ROLLBACK ...).
    bool execute(const QString& statement, Error* error = nullptr);
    // Begins a transaction that writes; beginStatement() is the statement it runs.
    bool begin(Error* error = nullptr);
    QString beginStatement() const;
    // Ends the transaction begun with begin(). A COMMIT whose answer never came fails as a lost
    // connection, and *doubt says what a new connection found out about it: true when it landed
    // after all. A transaction whose connection broke commits nothing (*doubt: NotLanded).
    bool commit(Error* error, CommitDoubt* doubt);
    // Rolls back; nothing to do when the connection broke, which ended the transaction on the
    // server. False when the ROLLBACK failed (the connection is then closed).
    bool rollback(Error* error);
    // True while a transaction begun on this connection is open, and while one begun with begin()
    // has lost its connection and is not yet ended.
    bool inTransaction() const;
    // Rows changed on this connection since it opened, and the mark that moves when another
    // connection commits a change (see Engine).
    qint64 totalChanges() const;
    qint64 othersChangeMark();
    // True while the open connection hears other connections' changes as row notices (see Engine);
    // the notices that arrived meanwhile, without waiting.
    bool hearsOthers() const;
    QList<RowNotice> takeRowNotices();
    // The socket those notices arrive on, to be watched for reading; -1 while none are heard. Each
    // opening has its own (see generation()).
    int noticeSocket() const;
    // Told after the connection opens or closes and after each statement: the engine may have found
    // the connection broken and closed it, a transaction may have ended, notices may have come in
    // with the answer. Told too when a call into the engine begins and when it ends (busy() says
    // which). One listener at a time; it must not run statements itself.
    void setActivityListener(std::function<void()> listener) { m_activityListener = std::move(listener); }

    // True when the data source's database keeps its accounts as roles of its server
    // (data/ServerRoles.h), connecting first. False for a file, for a server database made before
    // the server accounts, and when the connection fails (with the reason).
    bool hasServerRoles(Error* error = nullptr);
    // The SCRAM verifier of a password for a server account (data::serverPasswordVerifier), made on
    // this PC for the server the connection reaches, connecting first; empty with the reason when
    // that fails or the data source names a file.
    QString serverPasswordVerifier(const QString& user, const QString& password, Error* error);

    // The open SQLite handle of a file database (for the online backup), connecting first; nullptr
    // with the reason when that fails or the data source names a server.
    sqlite3* fileHandle(Error* error = nullptr);
    // Whether the open server connection is encrypted, and with what; nothing while no server
    // connection is open (a database file, or not connected now). It never connects.
    std::optional<LinkEncryption> serverLink() const;

    // How long a statement waits for another user's lock, in milliseconds. The default holds
    // for connections made afterwards; tests shorten it.
    int busyTimeout() const { return m_busyTimeout; }
    void setBusyTimeout(int milliseconds);
    static int defaultBusyTimeout();
    static void setDefaultBusyTimeout(int milliseconds);
    static constexpr int kStandardBusyTimeout = 3000;

    // The data source's value: a database file or a server URI; empty when there is none.
    static QString dataSource();
    // The database file named by the data source; empty when there is none or it names a server.
    static QString dataSourcePath();
    static const QString kDataSourceKey;
    // The tables every database of this program holds.
    static const QStringList kProgramTables;

private:
    class UnderWay;
    bool refuseWhileBusy(Error* error);
    // Connects when not connected, inside a call that is under way already.
    bool connect(Error* error);
    void tellActivity() const
    {
        if (m_activityListener)
            m_activityListener();
    }
    // Connects when needed, but not under a transaction whose connection broke.
    bool reach(Error* error);
    // Ends the transaction begun with begin() once the engine has left it.
    void noteTransactionEnd();

    std::unique_ptr<Engine> m_engine;
    std::function<void()> m_activityListener;
    bool m_inUnit = false; // a transaction begun with begin() is not yet ended
    bool m_busy = false;   // a call into the engine is under way
    quint64 m_generation = 0;
    int m_busyTimeout;
};

// True when the file is an SQLite database that holds every table of this program. It is opened
// read-only for the check and never changed.
bool isProgramDatabaseFile(const QString& path);

// Empty when the SQLite library in use is at least the one the program was built against (newer
// libraries read and write the same files); otherwise the refusal to show at start-up. The
// arguments exist for tests.
QString engineVersionProblem(int runningVersion = -1, int builtVersion = -1);

} // namespace data
