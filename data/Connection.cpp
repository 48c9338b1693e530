/*
 * Routes every statement of the program to an engine made for the data source, which is a file or
 * a server, and opens it on first use. Each public call that reaches the engine sets m_busy
 * through a scoped UnderWay, so only one call runs at a time, and a call that re-enters meanwhile
 * is refused with the busy error. m_inUnit marks a transaction begun with begin(): once the engine
 * has closed a broken session, reach() refuses to reconnect until commit() or rollback() clears
 * it. Each successful opening takes a new process-wide generation number, and the activity
 * listener is told of openings, closings and the start and end of each call.
 */
#include "data/Connection.h"

#include "data/Engine.h"
#include "data/PgEngine.h"
#include "data/ServerRoles.h"
#include "data/SqliteEngine.h"
#include "data/StatementWait.h"
#include "data/TextLimit.h"
#include "platform/RegistryStore.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <atomic>

namespace data {

namespace {

// Read when a Connection is constructed; being atomic, it can be changed from any thread.
std::atomic<int> g_defaultBusyTimeout{Connection::kStandardBusyTimeout};
// Pre-incremented in connect(), so the first opening in the process is 1 and 0 stays free to mean
// closed.
std::atomic<quint64> g_lastGeneration{0};

QString versionText(int version)
{
    // SQLite numbers versions as X*1000000 + Y*1000 + Z; for example 3045001 gives 3, 3045 % 1000
    // = 45 and 1, so "3.45.1".
    return QStringLiteral("%1.%2.%3").arg(version / 1000000).arg(version / 1000 % 1000).arg(version % 1000);
}

Error busyError()
{
    // The error refuseWhileBusy() hands back for any call made while another is under way.
    return Error{kMisuse, kConnectionBusyText, ErrorKind::Busy};
}

} // namespace

// One call into the engine: the connection is busy meanwhile, and the process's wait handler knows
// that a statement is under way. The listener hears of the start, so that nothing watches the
// socket the statement's answer comes on.
class Connection::UnderWay {
public:
    // m_busy is set before the listener is told, so busy() already reads true inside it.
    explicit UnderWay(Connection& connection)
        : m_connection(connection),
          m_wait(connection.onServer() ? StatementWait::Source::Server : StatementWait::Source::File)
    {
        m_connection.m_busy = true;
        m_connection.tellActivity();
    }
    // Runs on every return path, failures included, and clears busy before telling, so the
    // listener sees the call as ended.
    ~UnderWay()
    {
        m_connection.m_busy = false;
        m_connection.tellActivity();
    }
    UnderWay(const UnderWay&) = delete;
    UnderWay& operator=(const UnderWay&) = delete;

private:
    Connection& m_connection;
    StatementUnderWay m_wait;
};

bool isProgramDatabaseFile(const QString& path)
{
    // Directories and missing paths are turned away before SQLite is asked to open anything.
    if (!QFileInfo(path).isFile())
        return false;
    const QByteArray file = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    sqlite3* db = nullptr;
    bool ours = false;
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // A file locked by another user waits for the default timeout instead of failing the check
        // at once.
        sqlite3_busy_timeout(db, Connection::defaultBusyTimeout());
        int rc = SQLITE_OK;
        // An empty answer counts only when the check's own queries succeeded; a read error gives a
        // non-OK rc and rejects the file.
        ours = missingProgramTable(db, &rc).isEmpty() && rc == SQLITE_OK;
    }
    // sqlite3_open_v2 can hand back a handle even when it fails, and closing a null handle does
    // nothing, so this runs on both paths.
    sqlite3_close(db);
    return ours;
}

const QString Connection::kDataSourceKey = QStringLiteral("Software\\ODBC\\ODBC.INI\\Dorvik");
const QStringList Connection::kProgramTables = {QStringLiteral("UserData"), QStringLiteral("Dept"),
                                                QStringLiteral("Worker"),   QStringLiteral("Product"),
                                                QStringLiteral("Process"),  QStringLiteral("Salary")};

// Each connection copies the default once, so later calls to setDefaultBusyTimeout leave existing
// connections alone.
Connection::Connection() : m_busyTimeout(defaultBusyTimeout()) {}

Connection::~Connection()
{
    close();
}

int Connection::defaultBusyTimeout()
{
    return g_defaultBusyTimeout;
}

void Connection::setDefaultBusyTimeout(int milliseconds)
{
    g_defaultBusyTimeout = milliseconds;
}

void Connection::setBusyTimeout(int milliseconds)
{
    m_busyTimeout = milliseconds;
    // A server engine sends the new value as a statement: not while another is under way (the next
    // opening starts with it).
    if (m_engine && !m_busy)
        m_engine->setBusyTimeout(m_busyTimeout);
}

QString Connection::dataSource()
{
    const auto key = platform::RegistryStore::openKey(kDataSourceKey, false);
    if (!key)
        return {};
    const auto dbq = key->value(QStringLiteral("DBQ"));
    // A missing key and a missing DBQ value both give an empty string, which connect() reports as
    // having no data source.
    return dbq ? dbq->data.toString() : QString();
}

QString Connection::dataSourcePath()
{
    const QString source = dataSource();
    return namesServer(source) ? QString() : source;
}

Dialect Connection::dialect() const
{
    // The open engine's own dialect wins; otherwise the registry is read again on each call, so
    // onServer() follows any change there.
    if (m_engine && m_engine->isOpen())
        return m_engine->dialect();
    return namesServer(dataSource()) ? Dialect::Postgres : Dialect::Sqlite;
}

bool Connection::isOpen() const
{
    return m_engine && m_engine->isOpen();
}

bool Connection::open(Error* error)
{
    // An open connection answers true even while busy; only an actual connect is refused.
    if (isOpen())
        return true;
    if (m_busy)
        return refuseWhileBusy(error);
    UnderWay underWay(*this);
    return connect(error);
}

bool Connection::refuseWhileBusy(Error* error)
{
    if (error)
        *error = busyError();
    return false;
}

bool Connection::connect(Error* error)
{
    if (isOpen())
        return true;
    // An engine that closed itself on a broken session is dropped here and the generation reset,
    // so a failed attempt leaves generation() at 0.
    m_generation = 0;
    m_engine.reset();
    const QString source = dataSource();
    if (source.isEmpty()) {
        if (error)
            *error = Error{SQLITE_CANTOPEN, noDataSourceText(), ErrorKind::NoDataSource};
        return false;
    }
    // The new engine is only adopted once it opens; a failed one is destroyed when this local goes
    // out of scope.
    std::unique_ptr<Engine> engine = makeEngine(source, m_busyTimeout);
    if (!engine->open(source, error))
        return false;
    m_engine = std::move(engine);
    m_generation = ++g_lastGeneration;
    tellActivity();
    return true;
}

void Connection::close()
{
    // The engine is in the middle of a statement further up the stack: it cannot go now.
    if (m_busy) {
        qWarning("Connection::close() while a statement is under way: not closed");
        return;
    }
    // The transaction is abandoned, so reach() stops refusing once the connection has been closed.
    m_inUnit = false;
    if (m_engine)
        m_engine->close();
    m_engine.reset();
    m_generation = 0;
    tellActivity();
}

bool Connection::run(const QString& sql, const QVariantList& params, ResultTarget* target, StatementOutcome* outcome,
                     Error* error)
{
    // A text holding U+0000 would be stored whole in a file and cut there by the server: both
    // engines refuse it, before anything reaches either.
    for (const QVariant& param : params)
        if (param.typeId() == QMetaType::QString && holdsNul(param.toString())) {
            if (error)
                *error = Error{kMisuse, kNulValueText, ErrorKind::BadValue};
            return false;
        }
    if (m_busy)
        return refuseWhileBusy(error);
    UnderWay underWay(*this);
    if (!reach(error))
        return false;
    const bool ran = m_engine->run(sql, params, target, outcome, error);
    // A COMMIT or ROLLBACK sent through run(), or an engine that left the transaction by itself,
    // clears m_inUnit here.
    noteTransactionEnd();
    tellActivity();
    return ran;
}

bool Connection::execute(const QString& statement, Error* error)
{
    if (m_busy)
        return refuseWhileBusy(error);
    UnderWay underWay(*this);
    if (!reach(error))
        return false;
    const bool ran = m_engine->execute(statement, error);
    noteTransactionEnd();
    tellActivity();
    return ran;
}

bool Connection::reach(Error* error)
{
    // m_inUnit together with a closed engine means the session broke in the middle of a
    // transaction begun with begin().
    if (m_inUnit && !isOpen()) {
        // What the transaction did went with the broken session; a statement of it on a new one
        // would stand alone and commit by itself.
        if (error)
            *error = Error{1, kLostInTransactionText, ErrorKind::ConnectionLost};
        return false;
    }
    return connect(error);
}

void Connection::noteTransactionEnd()
{
    if (m_inUnit && isOpen() && !m_engine->inTransaction())
        m_inUnit = false;
}

bool Connection::begin(Error* error)
{
    if (m_busy)
        return refuseWhileBusy(error);
    UnderWay underWay(*this);
    if (!reach(error))
        return false;
    // m_inUnit becomes true only when the engine's BEGIN succeeds.
    m_inUnit = m_engine->begin(beginStatement(), error);
    tellActivity();
    return m_inUnit;
}

bool Connection::commit(Error* error, CommitDoubt* doubt)
{
    *doubt = CommitDoubt::None;
    if (m_busy)
        return refuseWhileBusy(error);
    UnderWay underWay(*this);
    Error failed;
    bool committed = false;
    if (m_inUnit && !isOpen()) {
        failed = Error{1, kLostInTransactionText, ErrorKind::ConnectionLost};
        *doubt = CommitDoubt::NotLanded;
    } else if (!inTransaction()) {
        // A COMMIT on a session with no transaction (a new one, say) would succeed and save nothing.
        failed = Error{kMisuse, QStringLiteral("没有进行中的事务，没有可保存的数据"), ErrorKind::Other};
    } else {
        committed = m_engine->commit(&failed, doubt);
    }
    // The transaction counts as ended whatever the outcome, so the next statement may connect
    // afresh.
    m_inUnit = false;
    // Notices held back until the COMMIT arrive with its answer.
    tellActivity();
    if (!committed && error)
        *error = failed;
    return committed;
}

bool Connection::rollback(Error* error)
{
    if (m_busy)
        return refuseWhileBusy(error);
    const bool lost = m_inUnit && !isOpen();
    m_inUnit = false;
    // The lost case returns true because the broken session already ended the transaction on the
    // server.
    if (lost || !inTransaction())
        return true;
    bool rolledBack = false;
    {
        // The scope ends before close() below, which would refuse to close while m_busy is still
        // set.
        UnderWay underWay(*this);
        rolledBack = m_engine->execute(QStringLiteral("ROLLBACK"), error);
    }
    if (!rolledBack)
        close();
    tellActivity();
    return rolledBack;
}

QString Connection::beginStatement() const
{
    // In SQLite, BEGIN IMMEDIATE takes the write lock at once, so any wait for another user's lock
    // happens at begin() and not at the first write.
    return dialect() == Dialect::Sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN");
}

bool Connection::inTransaction() const
{
    // Also true in the lost case, so callers still end the transaction with commit() or
    // rollback().
    return (m_inUnit && !isOpen()) || (isOpen() && m_engine->inTransaction());
}

qint64 Connection::totalChanges() const
{
    return isOpen() ? m_engine->totalChanges() : 0;
}

qint64 Connection::othersChangeMark()
{
    // -1 means no mark, both while busy and while closed.
    if (m_busy)
        return -1;
    UnderWay underWay(*this);
    return isOpen() ? m_engine->othersChangeMark() : -1;
}

bool Connection::hearsOthers() const
{
    return isOpen() && m_engine->hearsOthers();
}

QList<RowNotice> Connection::takeRowNotices()
{
    // The answer to the statement under way comes on the same socket; its notices come with it.
    if (m_busy)
        return {};
    return isOpen() ? m_engine->takeRowNotices() : QList<RowNotice>();
}

int Connection::noticeSocket() const
{
    return isOpen() ? m_engine->noticeSocket() : -1;
}

bool Connection::hasServerRoles(Error* error)
{
    if (error)
        *error = Error{};
    if (!onServer())
        return false;
    // Connects only for a server; a file answers false before any opening.
    if (!isOpen() && !open(error))
        return false;
    return m_engine->hasServerRoles();
}

QString Connection::serverPasswordVerifier(const QString& user, const QString& password, Error* error)
{
    if (m_busy) {
        refuseWhileBusy(error);
        return QString();
    }
    if (!open(error))
        return QString();
    // The engine's concrete type, not the registry, decides whether a server is reached.
    auto* server = dynamic_cast<PgEngine*>(m_engine.get());
    if (!server) {
        if (error)
            *error = Error{kMisuse, QStringLiteral("数据源指向数据库文件，不是数据库服务器"), ErrorKind::Other};
        return QString();
    }
    // Made by libpq alone: nothing is sent to the server.
    return data::serverPasswordVerifier(server->handle(), user, password, error);
}

sqlite3* Connection::fileHandle(Error* error)
{
    if (m_busy) {
        refuseWhileBusy(error);
        return nullptr;
    }
    if (!open(error))
        return nullptr;
    if (auto* file = dynamic_cast<SqliteEngine*>(m_engine.get()))
        return file->handle();
    if (error)
        *error = Error{SQLITE_MISUSE, QStringLiteral("数据源指向数据库服务器，不是数据库文件"), ErrorKind::Other};
    return nullptr;
}

std::optional<LinkEncryption> Connection::serverLink() const
{
    const auto* server = dynamic_cast<const PgEngine*>(m_engine.get());
    // A file engine or a closed server connection both give nothing, and nothing here ever
    // connects.
    if (!server || !server->isOpen())
        return std::nullopt;
    return linkEncryption(server->handle());
}

QString engineVersionProblem(int runningVersion, int builtVersion)
{
    // A negative argument takes the linked library's real version or the compiled-in one; equal
    // versions pass.
    if (runningVersion < 0)
        runningVersion = sqlite3_libversion_number();
    if (builtVersion < 0)
        builtVersion = SQLITE_VERSION_NUMBER;
    if (runningVersion >= builtVersion)
        return QString();
    return QStringLiteral("本程序使用的 SQLite 数据库引擎是 %1 版，比编译程序时的 %2 版旧，程序不能启动。"
                          "请重新安装本程序。")
        .arg(versionText(runningVersion), versionText(builtVersion));
}

} // namespace data
