#pragma once

#include "data/Engine.h"

#include <QHash>
#include <QSet>

#include <memory>
#include <vector>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace data {

// How long a server connection waits on the network, and how long the server lets a session that
// stopped talking keep what it holds. Seconds where libpq and the kernel count seconds.
struct NetworkBounds {
    int connectSeconds = 5;           // connecting, unless the data source's URI sets its own
    int keepaliveIdleSeconds = 5;     // a quiet link is probed after this long ...
    int keepaliveIntervalSeconds = 2; // ... every this long ...
    int keepaliveCount = 3;           // ... and given up after this many unanswered probes
    int tcpUserTimeout = 15000;       // milliseconds sent data may stay unacknowledged
    int answerSilence = 10000;        // milliseconds without a byte of an answer before a second
                                      // connection asks the server whether the statement still runs
    int idleInTransaction = 15000;    // milliseconds a session may sit in a transaction saying nothing
};

// The server engine: PostgreSQL through libpq, one connection. Statements are sent with their
// values in one round trip each; rows are read one at a time into the column store, so a long
// list never sits twice in memory. A connection that breaks is closed, so the next statement
// connects again.
class PgEngine : public Engine {
public:
    explicit PgEngine(int busyTimeout) : m_busyTimeout(busyTimeout) {}
    ~PgEngine() override;

    Dialect dialect() const override { return Dialect::Postgres; }
    bool open(const QString& uri, Error* error) override;
    void close() override;
    bool isOpen() const override { return m_conn != nullptr; }
    bool run(const QString& sql, const QVariantList& params, ResultTarget* target, StatementOutcome* outcome,
             Error* error) override;
    bool execute(const QString& statement, Error* error) override;
    bool inTransaction() const override;
    bool begin(const QString& statement, Error* error) override;
    bool commit(Error* error, CommitDoubt* doubt) override;
    qint64 totalChanges() const override { return m_totalChanges; }
    qint64 othersChangeMark() override;
    void setBusyTimeout(int milliseconds) override;
    bool hearsOthers() const override { return m_conn && m_listening; }
    QList<RowNotice> takeRowNotices() override;
    int noticeSocket() const override;
    // Read as the connection opens: the table ServerRoles is in the database's schema.
    bool hasServerRoles() const override { return m_conn && m_hasServerRoles; }

    // Whether open() refuses a database that lacks the program's tables (true unless told
    // otherwise; preparing an empty database needs it off).
    void setRequireProgramTables(bool require) { m_requireTables = require; }
    PGconn* handle() const { return m_conn; }
    // The failure a result (or, without one, the connection) reports, in the neutral kinds; a
    // broken connection is closed.
    Error failureOf(const PGresult* result);

    // For work that speaks libpq's own protocol (a backup's snapshot, a restore's load): the steps
    // wait as run() does, through the statement wait, under the same answer-silence bound; the
    // user's cancel ends the statement under way (ErrorKind::Cancelled) and a broken link closes the
    // connection. Each step that fails leaves its result, a refused one too, in *last.
    using ResultPtr = std::unique_ptr<PGresult, void (*)(PGresult*)>;
    // Runs statements and reads their results: the last one in *last.
    bool exec(const QByteArray& statement, Error* error, ResultPtr* last = nullptr);
    // One statement with text values (nullptr for NULL).
    bool exec(const QByteArray& statement, const std::vector<const char*>& values, Error* error,
              ResultPtr* last = nullptr);
    // Sends a COPY statement: true once the server sends its rows or takes them.
    bool startCopy(const QByteArray& statement, Error* error, ResultPtr* last);
    // The next row of a COPY TO STDOUT: its length (the row in *buffer, freed with PQfreemem), 0
    // once the rows have ended (finishCopy() reads how the copy ended), -1 with *error.
    int copyRow(char** buffer, Error* error);
    // Sends rows of a COPY FROM STDIN, waiting while the link takes them; false when the copy
    // cannot go on: with *error when the connection is gone, otherwise endCopy() tells why.
    bool putCopyRows(const QByteArray& rows, Error* error);
    // Ends a COPY FROM STDIN, refused for the reason given unless it is nullptr, and reads its result.
    // A refusal while the user asks to cancel counts as the cancel.
    bool endCopy(const char* refusal, Error* error, ResultPtr* last);
    // Reads the results that end a COPY.
    bool finishCopy(Error* error, ResultPtr* last);

    // The oldest server the program works with, as PQserverVersion gives it.
    static constexpr int kOldestServer = 130000;

    // The bounds of connections opened afterwards; tests shorten them.
    static void setNetworkBounds(const NetworkBounds& bounds);

private:
    // A result's column names as the program spells them, and the server's type of each.
    QStringList columnNames(const PGresult* result, const QString& sql, std::vector<unsigned int>* types) const;
    // Listens for the row notices, first bringing an older database's triggers up to them.
    void listenForRowNotices(bool hasRowNotices);
    void addHistoryTables(const QSet<QString>& names);
    // Connects to the server of the data source with the program's network bounds, under the
    // application name given; nullptr and *error when that fails.
    PGconn* connect(const QByteArray& name, Error* error) const;
    // Reads the results of what was sent (sent: whether sending it worked), as exec() does.
    bool collect(bool sent, Error* error, ResultPtr* last = nullptr);
    // Waits until the result being read has arrived whole. A server silent for answerSilence is
    // asked from a second connection whether the statement still runs there; when it does not, or
    // the server cannot be reached, the connection is closed and the wait fails as a lost one.
    bool awaitAnswer(Error* error);
    // Waits until some of the answer has arrived and reads it in, under the same rule.
    bool waitForInput(Error* error);
    // Sends what libpq holds to send (a nonblocking connection's COPY rows), waiting while the link
    // takes none of it, under the same rule.
    bool flushOutput(Error* error);
    // The wait of both: for the socket to take bytes, or to bring some.
    bool waitOnLink(bool forWriting, Error* error);
    // Asks the server to cancel the statement under way (the user's cancel).
    void sendCancel();
    bool statementStillRuns(int backend) const;
    // What became of the transaction xact of the lost session backend, asked on a new connection.
    CommitDoubt fateOf(const QByteArray& xact, int backend) const;
    // Closes the connection, which is of no further use, and says it broke.
    Error lostConnection();
    bool runByCopy(const QByteArray& text, const QString& sql, ResultTarget* target, StatementOutcome* outcome,
                   Error* error);

    PGconn* m_conn = nullptr;
    QByteArray m_uri;
    QByteArray m_xact; // the open transaction's number, asked for when it began
    int m_busyTimeout;
    qint64 m_totalChanges = 0;
    bool m_requireTables = true;
    bool m_hasChangeCounter = false;
    bool m_hasServerRoles = false;
    bool m_listening = false;
    bool m_cancelSent = false;                    // the server was asked to cancel the statement under way
    QHash<unsigned int, QString> m_programTables; // the server's number of each program table
};

// The refusal of a server older than the program needs; empty when the version is fine.
QString serverVersionProblem(int serverVersion);

} // namespace data
