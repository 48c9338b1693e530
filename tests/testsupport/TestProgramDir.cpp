#include "testsupport/TestProgramDir.h"

#include "data/LoginIdentity.h"
#include "data/Schema.h"
#include "data/ServerSetup.h"
#include "platform/ProgramDir.h"
#include "platform/RegistryStore.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace testsupport {

namespace {

// sqlite3_open_v2 may hand back a handle even on failure, so it is closed before the throw.
sqlite3* openDb(const QString& dbPath, int flags)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(dbPath.toUtf8().constData(), &db, flags, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + dbPath.toStdString());
    }
    return db;
}

void bindAll(sqlite3_stmt* st, const QVariantList& params)
{
    // SQLite parameters count from 1, hence i + 1.
    for (int i = 0; i < params.size(); ++i) {
        const QVariant& v = params.at(i);
        // Both integer sizes bind as 64-bit. Any other type, such as a date or bool, binds as its
        // string text, copied with SQLITE_TRANSIENT because the temporary QByteArray dies at the
        // end of the statement.
        if (v.isNull())
            sqlite3_bind_null(st, i + 1);
        else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
            sqlite3_bind_int64(st, i + 1, v.toLongLong());
        else if (v.typeId() == QMetaType::Double)
            sqlite3_bind_double(st, i + 1, v.toDouble());
        else
            sqlite3_bind_text(st, i + 1, v.toString().toUtf8().constData(), -1, SQLITE_TRANSIENT);
    }
}

bool isServerUri(const QString& db)
{
    return db.startsWith(QLatin1String("postgresql://")) || db.startsWith(QLatin1String("postgres://"));
}

// The superuser that owns every test database and its tables.
const QString kOwner = QStringLiteral("dorvik");
// The template's accounts, cluster-wide roles made once with the template: every test database,
// cloned from it, has them as its own (the groups and grants come along in the copy).
const QString kAdminClerk = QStringLiteral("dorvik_admin_clerk");
const QString kOperatorClerk = QStringLiteral("dorvik_operator_clerk");

QString serverUri(const QString& database, const QString& user = kOwner)
{
    // With no host after "//", libpq takes the host parameter, here the socket folder, and
    // connects through the Unix socket.
    return QStringLiteral("postgresql:///%1?host=%2&user=%3")
        .arg(database, qEnvironmentVariable("DORVIK_TEST_PG_SOCKET"), user);
}

// The account the program connected as at the last registration.
Account g_programAccount = Account::Administrator;

using Connection = std::unique_ptr<PGconn, void (*)(PGconn*)>;
using Result = std::unique_ptr<PGresult, void (*)(PGresult*)>;

Connection connectServer(const QString& uri)
{
    // PQconnectdb returns an object even on failure; the unique_ptr finishes it when the throw
    // unwinds.
    Connection conn(PQconnectdb(uri.toUtf8().constData()), PQfinish);
    if (PQstatus(conn.get()) != CONNECTION_OK)
        throw std::runtime_error("cannot connect to " + uri.toStdString() + ": " + PQerrorMessage(conn.get()));
    // The server's notices ("extension already exists") are no test output.
    PQsetNoticeProcessor(
        conn.get(), [](void*, const char*) {}, nullptr);
    return conn;
}

// The statement with its "?" placeholders outside quotes numbered $1, $2, ... as the server wants them.
QString numberedPlaceholders(const QString& sql)
{
    QString out;
    out.reserve(sql.size() + 8);
    QChar quote;
    int count = 0;
    // A quote opens at ' or " and closes at the next same character. Example: "SELECT '?', ? WHERE
    // a = ?" becomes "SELECT '?', $1 WHERE a = $2".
    for (const QChar c : sql) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char('?')) {
            out += QLatin1Char('$') + QString::number(++count);
            continue;
        }
        out += c;
    }
    return out;
}

// Runs one statement with its values sent as text; throws with the server's message on failure.
Result runOnServer(PGconn* conn, const QString& sql, const QVariantList& params = {})
{
    // texts owns the bytes that values points into. Reserving for every parameter keeps push_back
    // from reallocating, and NULLs add no entry to texts.
    std::vector<QByteArray> texts;
    std::vector<const char*> values;
    texts.reserve(params.size());
    for (const QVariant& v : params) {
        if (v.isNull()) {
            values.push_back(nullptr);
            continue;
        }
        switch (v.typeId()) {
        case QMetaType::QDate: texts.push_back(v.toDate().toString(Qt::ISODate).toUtf8()); break;
        case QMetaType::Double:
        // 17 significant digits give back the exact double when the server parses the text.
        case QMetaType::Float: texts.push_back(QByteArray::number(v.toDouble(), 'g', 17)); break;
        case QMetaType::Bool: texts.push_back(v.toBool() ? "true" : "false"); break;
        default: texts.push_back(v.toString().toUtf8()); break;
        }
        values.push_back(texts.back().constData());
    }
    // Null parameter types let the server infer each type from the statement; result format 0 asks
    // for text results, which resultRows parses.
    Result result(PQexecParams(conn, numberedPlaceholders(sql).toUtf8().constData(), int(values.size()), nullptr,
                               values.data(), nullptr, nullptr, 0),
                  PQclear);
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error("statement failed: " + std::string(PQresultErrorMessage(result.get())) + " in " +
                                 sql.toStdString());
    return result;
}

// The rows of a result: integers and booleans as qlonglong, floating and numeric values as double,
// NULL as an invalid value, everything else as text.
QList<QVariantList> resultRows(const PGresult* result)
{
    // The enum names the server's built-in type ids that the switch maps; any other type comes
    // back as text.
    enum : Oid { Bool = 16, Int8 = 20, Int2 = 21, Int4 = 23, Float4 = 700, Float8 = 701, Numeric = 1700 };
    QList<QVariantList> rows;
    for (int r = 0; r < PQntuples(result); ++r) {
        QVariantList row;
        for (int c = 0; c < PQnfields(result); ++c) {
            if (PQgetisnull(result, r, c)) {
                row << QVariant();
                continue;
            }
            const QByteArray text(PQgetvalue(result, r, c), PQgetlength(result, r, c));
            switch (PQftype(result, c)) {
            case Int2:
            case Int4:
            case Int8: row << text.toLongLong(); break;
            case Float4:
            case Float8:
            case Numeric: row << text.toDouble(); break;
            // In text format a boolean arrives as "t" or "f".
            case Bool: row << qlonglong(text == "t" ? 1 : 0); break;
            default: row << QString::fromUtf8(text); break;
            }
        }
        rows << row;
    }
    return rows;
}

// Whether the test databases hold the server accounts; without them they are databases from before
// the accounts moved to the server, reached as their owner.
bool withServerAccounts()
{
    // Any non-empty value of the variable selects the databases without server accounts.
    return qEnvironmentVariableIsEmpty("DORVIK_TEST_NO_SERVER_ACCOUNTS");
}

QString templateName()
{
    // The two kinds have different template names, so both can exist in one cluster.
    return withServerAccounts() ? QStringLiteral("dorvik_template") : QStringLiteral("dorvik_template_tables");
}

// The schema with the server accounts, set up by the owner as --init-server does, with an
// administrator and an operator account.
void prepareAccountsTemplate(const QString& name)
{
    // The test cluster trusts local connections: the password is never asked for.
    const data::Error error = data::prepareServer(serverUri(name), {kAdminClerk, QStringLiteral("unused")});
    if (error.failed())
        throw std::runtime_error("the server accounts failed: " + error.text.toStdString());
    // The operator account is added as a plain UserData row over a fresh owner connection.
    Connection db = connectServer(serverUri(name));
    runOnServer(db.get(), QStringLiteral("INSERT INTO UserData (\"User\", Role) VALUES (?, ?)"),
                {kOperatorClerk, kOperatorRole});
}

void prepareTablesTemplate(const QString& name)
{
    Connection db = connectServer(serverUri(name));
    // PQexec runs the whole multi-statement schema text in one call and returns the last
    // statement's result; an error stops the statements after it.
    Result result(PQexec(db.get(), data::schemaText(data::Dialect::Postgres).toUtf8().constData()), PQclear);
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK)
        throw std::runtime_error("schema failed on the server: " + std::string(PQresultErrorMessage(result.get())));
}

// Makes sure the cluster holds the template database of the test databases. Two test processes may
// ask at once: an advisory lock lets one make it while the other waits. Nobody stays connected to
// the template, since CREATE DATABASE ... TEMPLATE needs it unused.
void ensureTemplate()
{
    // Checked once per process; a failed attempt throws before ready is set, so the next call
    // tries again.
    static bool ready = false;
    if (ready)
        return;
    const QString name = templateName();
    Connection admin = connectServer(serverAdminUri());
    // A session-level lock on a key every test process uses; if anything below throws, closing the
    // admin connection releases it.
    runOnServer(admin.get(), QStringLiteral("SELECT pg_advisory_lock(4711)"));
    const bool exists =
        PQntuples(
            runOnServer(admin.get(), QStringLiteral("SELECT 1 FROM pg_database WHERE datname = ?"), {name}).get()) > 0;
    if (!exists) {
        // The template is made empty, then filled; on any failure it is dropped, so no process
        // finds a half-made template.
        runOnServer(admin.get(), QStringLiteral("CREATE DATABASE ") + name);
        try {
            if (withServerAccounts())
                prepareAccountsTemplate(name);
            else
                prepareTablesTemplate(name);
        } catch (const std::exception&) {
            // FORCE ends any connection still open to the half-made template.
            runOnServer(admin.get(), QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(name));
            throw;
        }
    }
    runOnServer(admin.get(), QStringLiteral("SELECT pg_advisory_unlock(4711)"));
    ready = true;
}

} // namespace

bool onServer()
{
    // Server tests run only when the variable is exactly "pg".
    return qEnvironmentVariable("DORVIK_TEST_ENGINE") == QLatin1String("pg");
}

QString serverAdminUri()
{
    return serverUri(QStringLiteral("postgres"));
}

QString accountName(Account account)
{
    // Empty on SQLite, which has no server accounts.
    if (!onServer())
        return QString();
    // Databases without server accounts are reached only as the owner.
    if (!withServerAccounts())
        return kOwner;
    switch (account) {
    case Account::Administrator: return kAdminClerk;
    case Account::Operator: return kOperatorClerk;
    // Owner falls through to kOwner below.
    case Account::Owner: break;
    }
    return kOwner;
}

QString programUser()
{
    return accountName(g_programAccount);
}

QString changeAuthor()
{
    // On a file the author is LoginUser; on a server it is the account last registered.
    return onServer() ? programUser() : LoginUser;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A missing or unreadable file reads as empty, just like an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // True only when every byte was written; WriteOnly truncates an existing file first.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

TestProgramDir::TestProgramDir()
{
    if (!m_dir.isValid())
        throw std::runtime_error("no temporary folder");
    // The program folder, registry, config home and runtime folder all point into the temporary
    // folder, so nothing the program writes leaves it.
    platform::setProgramDir(m_dir.path());
    qputenv("DORVIK_REGISTRY", registryPath().toUtf8());
    QDir().mkpath(configHome());
    qputenv("XDG_CONFIG_HOME", configHome().toUtf8());
    const QString runtime = file(QStringLiteral("run"));
    QDir().mkpath(runtime);
    // The runtime folder is owner-only, as XDG runtime folders must be.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    if (onServer()) {
        // The counter, process id and random number keep names apart between tests in one process
        // and across processes; the database itself is made only by createDatabase.
        static int count = 0;
        m_serverDb = QStringLiteral("dorvik_test_%1_%2_%3")
                         .arg(QCoreApplication::applicationPid())
                         .arg(++count)
                         .arg(QRandomGenerator::global()->bounded(1000000));
    }
}

TestProgramDir::~TestProgramDir()
{
    // The program folder is reset before m_dir removes the temporary folder.
    platform::setProgramDir(QString());
    // Only a database that createDatabase made is dropped; FORCE ends connections the test left
    // open.
    if (m_created) {
        try {
            Connection admin = connectServer(serverAdminUri());
            runOnServer(admin.get(), QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_serverDb));
        } catch (const std::exception& e) {
            qWarning("cannot drop the test database: %s", e.what());
        }
    }
}

QString TestProgramDir::dbPath() const
{
    // A file gives "<temporary folder>/DorvikSalary.mdb"; a server gives the database's URI as the
    // owner.
    return m_serverDb.isEmpty() ? file(QStringLiteral("DorvikSalary.mdb")) : serverUri(m_serverDb);
}

QString TestProgramDir::file(const QString& name) const
{
    return QDir(m_dir.path()).filePath(name);
}

void TestProgramDir::createDatabase() const
{
    if (!m_serverDb.isEmpty()) {
        ensureTemplate();
        Connection admin = connectServer(serverAdminUri());
        // A second call starts over from a fresh copy.
        if (m_created)
            runOnServer(admin.get(), QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_serverDb));
        // Cleared before CREATE so a failed create leaves nothing for the destructor to drop.
        m_created = false;
        // Copying the template's files is ten times quicker than the default WAL-logged copy.
        runOnServer(
            admin.get(),
            QStringLiteral("CREATE DATABASE %1 TEMPLATE %2 STRATEGY FILE_COPY").arg(m_serverDb, templateName()));
        m_created = true;
        return;
    }
    createDatabaseFile(dbPath());
}

void createDatabaseFile(const QString& path)
{
    // An old file is removed first so the schema goes into an empty database.
    QFile::remove(path);
    sqlite3* db = openDb(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    char* error = nullptr;
    const int rc =
        sqlite3_exec(db, data::schemaText(data::Dialect::Sqlite).toUtf8().constData(), nullptr, nullptr, &error);
    sqlite3_close(db);
    if (rc != SQLITE_OK) {
        // sqlite3_exec may leave error null, hence the "?" fallback.
        const std::string message = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error("schema failed: " + message);
    }
}

void TestProgramDir::registerDataSource(Account account) const
{
    // On a server the URI names the chosen account's user; on a file it is the path itself.
    const QString source = m_serverDb.isEmpty() ? dbPath() : serverUri(m_serverDb, accountName(account));
    auto key = platform::RegistryStore::openKey(QStringLiteral("Software\\ODBC\\ODBC.INI\\Dorvik"), true);
    if (!key || !key->writeString(QStringLiteral("DBQ"), source))
        throw std::runtime_error("cannot register the data source");
    // Recorded only after the write succeeded, so a throw leaves the earlier account in place.
    g_programAccount = account;
}

QByteArray TestProgramDir::fileHead(const QString& name, int bytes) const
{
    QFile f(file(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Fewer bytes when the file is shorter; empty when it cannot be opened.
    return f.read(bytes);
}

QList<QVariantList> queryRows(const QString& dbPath, const QString& sql, const QVariantList& params)
{
    if (isServerUri(dbPath)) {
        Connection conn = connectServer(dbPath);
        // Each call opens its own server connection and closes it on return.
        return resultRows(runOnServer(conn.get(), sql, params).get());
    }
    sqlite3* db = openDb(dbPath, SQLITE_OPEN_READONLY);
    sqlite3_stmt* st = nullptr;
    QList<QVariantList> rows;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK) {
        const std::string message = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw std::runtime_error("query failed: " + message);
    }
    bindAll(st, params);
    while (sqlite3_step(st) == SQLITE_ROW) {
        QVariantList row;
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER: row << qlonglong(sqlite3_column_int64(st, c)); break;
            case SQLITE_FLOAT: row << sqlite3_column_double(st, c); break;
            case SQLITE_NULL: row << QVariant(); break;
            // Text and blob columns both come back as text.
            default: row << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c))); break;
            }
        }
        rows << row;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

struct HeldTransaction::Server {
    Connection conn{nullptr, PQfinish};
};

// A SQLite path throws; on a server the transaction stays open on this connection until it is
// committed or the object is destroyed.
HeldTransaction::HeldTransaction(const QString& uri) : m_server(new Server)
{
    if (!isServerUri(uri))
        throw std::runtime_error("a held transaction needs a server");
    m_server->conn = connectServer(uri);
    runOnServer(m_server->conn.get(), QStringLiteral("BEGIN"));
}

HeldTransaction::~HeldTransaction()
{
    // Nothing is left to end once waitForCommit has finished.
    if (!m_server->conn || m_state == State::Ended)
        return;
    // While committing, a query is still in flight and no new one can be sent, so its results are
    // read until PQgetResult returns null.
    if (m_state == State::Committing) {
        // Nothing may throw from here: the results are read and dropped.
        while (PGresult* result = PQgetResult(m_server->conn.get()))
            PQclear(result);
        return;
    }
    // Otherwise the open transaction is rolled back and the result ignored.
    PQclear(PQexec(m_server->conn.get(), "ROLLBACK"));
}

void HeldTransaction::exec(const QString& sql, const QVariantList& params)
{
    if (m_state != State::Open)
        throw std::runtime_error("the held transaction is no longer open");
    runOnServer(m_server->conn.get(), sql, params);
}

void HeldTransaction::commitAfter(int milliseconds)
{
    // One simple query with two statements: the server sleeps, then commits, without the test's turn.
    const QByteArray text = QStringLiteral("SELECT pg_sleep(%1); COMMIT").arg(milliseconds / 1000.0).toUtf8();
    if (m_state != State::Open)
        throw std::runtime_error("the held transaction is no longer open");
    // PQsendQuery returns at once; the test goes on while the server sleeps.
    if (!PQsendQuery(m_server->conn.get(), text.constData()))
        throw std::runtime_error(std::string("cannot send the commit: ") + PQerrorMessage(m_server->conn.get()));
    m_state = State::Committing;
}

void HeldTransaction::waitForCommit()
{
    if (m_state != State::Committing)
        throw std::runtime_error("no commit was sent");
    std::string failure;
    // Every result is read until null, which frees the connection; only the first failure's
    // message is kept.
    while (PGresult* result = PQgetResult(m_server->conn.get())) {
        const ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && failure.empty())
            failure = PQresultErrorMessage(result);
        PQclear(result);
    }
    // Ended before the throw, so the destructor does nothing more.
    m_state = State::Ended;
    if (!failure.empty())
        throw std::runtime_error("the held transaction failed: " + failure);
}

void execSql(const QString& dbPath, const QString& sql, const QVariantList& params)
{
    if (isServerUri(dbPath)) {
        Connection conn = connectServer(dbPath);
        runOnServer(conn.get(), sql, params);
        return;
    }
    // Read-write without CREATE: a missing file fails instead of being made.
    sqlite3* db = openDb(dbPath, SQLITE_OPEN_READWRITE);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK) {
        const std::string message = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw std::runtime_error("statement failed: " + message);
    }
    bindAll(st, params);
    // Stepped once; SQLITE_ROW counts as success, so a statement that returns rows runs only to
    // its first row.
    const int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    // The message is taken before close, which frees the handle it lives in.
    const std::string message = sqlite3_errmsg(db);
    sqlite3_close(db);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error("statement failed: " + message);
}

namespace {

struct TriggerParts {
    QString event; // BEFORE UPDATE, BEFORE INSERT, BEFORE UPDATE OF KindId ...
    QString table;
    QString condition; // on NEW; empty: every row
};

TriggerParts parseTriggerParts(const QString& trigger)
{
    const int on = trigger.indexOf(QStringLiteral(" ON "));
    const int when = trigger.indexOf(QStringLiteral(" WHEN "));
    // Example: "BEFORE UPDATE OF KindId ON Staff WHEN NEW.KindId = 3" gives event "BEFORE UPDATE
    // OF KindId", table "Staff" and condition "NEW.KindId = 3"; without " WHEN " the table runs to
    // the end.
    const QString tail = trigger.mid(on + 4, when < 0 ? -1 : when - on - 4);
    return {trigger.left(on), tail.trimmed(), when < 0 ? QString() : trigger.mid(when + 6).trimmed()};
}

} // namespace

void addRefusingTrigger(const QString& dbPath, const QString& trigger)
{
    const TriggerParts t = parseTriggerParts(trigger);
    // SQLite takes the body inline with RAISE(ABORT); the server needs a trigger function and a
    // per-row trigger with the condition in parentheses.
    if (!onServer()) {
        execSql(dbPath,
                QStringLiteral("CREATE TRIGGER refuse %1 ON %2 %3 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                    .arg(t.event, t.table, t.condition.isEmpty() ? QString() : QStringLiteral("WHEN ") + t.condition));
        return;
    }
    // CREATE OR REPLACE lets repeated calls on one database share the one function.
    execSql(dbPath, QStringLiteral("CREATE OR REPLACE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
                                   "$$ BEGIN RAISE EXCEPTION 'refused'; END $$"));
    execSql(dbPath, QStringLiteral("CREATE TRIGGER refuse %1 ON %2 FOR EACH ROW %3 EXECUTE FUNCTION refuse()")
                        .arg(t.event, t.table,
                             t.condition.isEmpty() ? QString() : QStringLiteral("WHEN (%1)").arg(t.condition)));
}

void dropRefusingTrigger(const QString& dbPath, const QString& trigger)
{
    // SQLite trigger names belong to the whole database, so no table is named; the server drops a
    // trigger by its table.
    execSql(dbPath, onServer() ? QStringLiteral("DROP TRIGGER refuse ON %1").arg(parseTriggerParts(trigger).table)
                               : QStringLiteral("DROP TRIGGER refuse"));
}

} // namespace testsupport
