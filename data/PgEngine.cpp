#include "data/PgEngine.h"

#include "data/ClientName.h"
#include "data/Connection.h"
#include "data/PgConnect.h"
#include "data/PgPlaceholders.h"
#include "data/Schema.h"
#include "data/ServerLogin.h"
#include "data/ServerRoles.h"
#include "data/StatementWait.h"
#include "data/TextLimit.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSet>

#include <libpq-fe.h>

#include <charconv>
#include <cstring>
#include <thread>

namespace data {

namespace {

// The server's type numbers of the columns read as numbers.
constexpr Oid kBoolOid = 16;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;
constexpr Oid kNumericOid = 1700;
constexpr Oid kByteaOid = 17;

// A failure that libpq or the server reports; code 1 marks it failed, the kind says what it means.
Error serverError(ErrorKind kind, const QString& text)
{
    return Error{1, text, kind};
}

// A statement the server refused for want of a right (a grant the account's group lacks).
const QString kNoRightText =
    QStringLiteral("没有权限：数据库服务器不允许这个用户做这项操作（只有系统管理员可以修改这些数据）");

ErrorKind kindOfSqlState(const QByteArray& state)
{
    if (state == "23505")
        return ErrorKind::Unique;
    if (state == "23502")
        return ErrorKind::NotNull;
    if (state == "25006")
        return ErrorKind::ReadOnly;
    if (state == "40001" || state == "40P01" || state == "55P03" || state == "57014" || state == "55006")
        return ErrorKind::Busy;
    if (state.startsWith("08") || state == "57P01" || state == "57P02" || state == "57P03")
        return ErrorKind::ConnectionLost;
    if (state.startsWith("28") || state == "42501")
        return ErrorKind::AccessDenied;
    if (state.startsWith("22") || state.startsWith("23"))
        return ErrorKind::BadValue;
    return ErrorKind::Other;
}

QString causeOfKind(ErrorKind kind, const QByteArray& state)
{
    switch (kind) {
    case ErrorKind::Unique: return QStringLiteral("数据表中已有相同的记录（名称已被占用）");
    case ErrorKind::NotNull: return QStringLiteral("缺少必须填写的数据");
    case ErrorKind::ReadOnly: return QStringLiteral("数据库服务器现在只允许读取，不能写入");
    case ErrorKind::Busy:
        if (state == "57014")
            return QStringLiteral("语句没有在限定的时间内完成，数据库服务器已将它取消，数据没有保存");
        return state == "40001" || state == "40P01" ? QStringLiteral("其他用户正在修改同一数据，请稍后再试")
                                                    : QStringLiteral("数据正被其他用户使用，请稍后再试");
    case ErrorKind::ConnectionLost: return QStringLiteral("与数据库服务器的连接已断开，服务器无法连接");
    case ErrorKind::AccessDenied:
        return state == "42501" ? kNoRightText : QStringLiteral("数据库服务器拒绝了用户名或密码");
    case ErrorKind::BadValue:
        return state == "22007" || state == "22008"
                   ? QStringLiteral("数据的格式不符合数据表的要求（日期应为 yyyy-MM-dd）")
                   : QStringLiteral("数据不符合数据表的要求");
    default:
        if (state == "53100")
            return QStringLiteral("数据库服务器的磁盘空间不足");
        return QStringLiteral("数据库不能执行这条语句");
    }
}

// The spelling of a result column's name. The server gives unquoted names in small letters: a
// column of a program table is named as the table spells it, a computed column as the statement
// spells its alias.
QString spelledName(const PGresult* result, int column, const QHash<Oid, QString>& programTables, const QString& sql)
{
    const QString name = QString::fromUtf8(PQfname(result, column));
    const QString table = programTables.value(PQftable(result, column));
    if (!table.isEmpty()) {
        const QStringList columns = tableColumns(table);
        const int position = PQftablecol(result, column) - 1;
        if (position >= 0 && position < columns.size() && columns.at(position).compare(name, Qt::CaseInsensitive) == 0)
            return columns.at(position);
    }
    const QString alias = QStringLiteral(" AS ") + name;
    const int at = sql.indexOf(alias, 0, Qt::CaseInsensitive);
    if (at >= 0 && (at + alias.size() == sql.size() || !sql.at(at + alias.size()).isLetterOrNumber()))
        return sql.mid(at + 4, name.size());
    return name;
}

bool isInsert(const QByteArray& sql)
{
    const QByteArray head = sql.trimmed().left(7).toLower();
    return head.startsWith("insert") && !sql.toLower().contains("returning");
}

// A numeric of at most three decimals as an exact amount.
std::optional<Money> numericAmount(const char* text, int size)
{
    const char* point = static_cast<const char*>(std::memchr(text, '.', size_t(size)));
    if (point && text + size - point - 1 > 3)
        return std::nullopt;
    return Money::fromDecimal(QByteArrayView(text, size));
}

// A double as the shortest text that reads back as it: 0.1 goes as "0.1", never as
// "0.10000000000000001", so that a numeric column compares equal to what the file held.
QByteArray shortestText(double value)
{
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    return QByteArray(text, written.ptr - text);
}

void loadValue(ColumnStore& column, int row, Oid type, const char* text, int size)
{
    switch (type) {
    case kInt2Oid:
    case kInt4Oid:
    case kInt8Oid: {
        qint64 value = 0;
        std::from_chars(text, text + size, value);
        column.setInteger(row, value);
        return;
    }
    case kBoolOid: column.setInteger(row, text[0] == 't' ? 1 : 0); return;
    case kNumericOid:
        // Prices and their sums: read exactly. A numeric of more than three decimals (none of the
        // program's statements makes one) stays a double.
        if (const std::optional<Money> amount = numericAmount(text, size)) {
            column.setMoney(row, *amount);
            return;
        }
        [[fallthrough]];
    case kFloat4Oid:
    case kFloat8Oid: {
        double value = 0;
        std::from_chars(text, text + size, value);
        column.setReal(row, value);
        return;
    }
    case kByteaOid: {
        size_t length = 0;
        unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &length);
        column.setBlob(row, reinterpret_cast<const char*>(bytes), int(length));
        PQfreemem(bytes);
        return;
    }
    default: column.setText(row, text, size); return;
    }
}

void loadValue(ColumnStore& column, const PGresult* result, int c, Oid type, int row)
{
    if (PQgetisnull(result, 0, c))
        column.setNull(row);
    else
        loadValue(column, row, type, PQgetvalue(result, 0, c), PQgetlength(result, 0, c));
}

// One field of a row in COPY's text form: backslash escapes undone, into *unescaped when needed.
// False for the null marker.
bool copyField(const char*& text, int& size, QByteArray* unescaped)
{
    if (size == 2 && text[0] == '\\' && text[1] == 'N')
        return false;
    if (!std::memchr(text, '\\', size_t(size)))
        return true;
    unescaped->clear();
    for (int i = 0; i < size; ++i) {
        char c = text[i];
        if (c == '\\' && i + 1 < size) {
            switch (text[++i]) {
            case 'b': c = '\b'; break;
            case 'f': c = '\f'; break;
            case 'n': c = '\n'; break;
            case 'r': c = '\r'; break;
            case 't': c = '\t'; break;
            case 'v': c = '\v'; break;
            default: c = text[i]; break;
            }
        }
        unescaped->append(c);
    }
    text = unescaped->constData();
    size = int(unescaped->size());
    return true;
}

// True for a statement that only reads: its rows can come through COPY.
bool isQuery(const QByteArray& sql)
{
    const QByteArray head = sql.trimmed().left(7).toLower();
    return head.startsWith("select") || head.startsWith("with");
}

using ResultPtr = std::unique_ptr<PGresult, void (*)(PGresult*)>;

NetworkBounds g_networkBounds;

// The name of the short connections that look after a lost one: not a clerk's, so the list of
// connected clerks leaves them out.
const QByteArray kCheckName = QByteArrayLiteral("Dorvik check");

// Whether the session still runs a statement (it may wait on a lock, or work long).
const char* const kSessionActiveSql = "SELECT state = 'active' FROM pg_stat_activity WHERE pid = $1";
const char* const kXactStatusSql = "SELECT pg_xact_status($1::xid8)";
// Ends the lost session while it still holds the transaction, so that the transaction cannot
// commit after it was found open (the process number alone could by then belong to another).
const char* const kEndLostSessionSql = "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE pid = $1 "
                                       "AND backend_xid::text = ($2::xid8::text::numeric % 4294967296)::text";
// How long the lost session is given to end once told to.
constexpr int kSessionEndWait = 5000;
// How long a short connection's statement may take to answer.
constexpr int kCheckAnswerWait = 5000;
// How long the server is given to answer a cancelled statement before the connection is given up.
constexpr int kCancelAnswerWait = 3000;

// One statement with text values on a short connection of its own; the first value of its first
// row, or a null array when it failed, did not answer in time or the user cancelled meanwhile.
QByteArray firstValue(PGconn* conn, const char* sql, const QList<QByteArray>& params)
{
    std::vector<const char*> values;
    for (const QByteArray& param : params)
        values.push_back(param.constData());
    if (!PQsendQueryParams(conn, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0))
        return {};
    const QDeadlineTimer deadline(kCheckAnswerWait);
    ResultPtr last(nullptr, PQclear);
    for (;;) {
        while (PQisBusy(conn)) {
            if (deadline.hasExpired())
                return {};
            const StatementWait::Wake wake = waitForSocket(PQsocket(conn), false, int(deadline.remainingTime()));
            if (wake == StatementWait::Wake::Failed || wake == StatementWait::Wake::Cancel ||
                (wake == StatementWait::Wake::Ready && !PQconsumeInput(conn)))
                return {};
        }
        PGresult* result = PQgetResult(conn);
        if (!result)
            break;
        last.reset(result);
    }
    if (PQresultStatus(last.get()) != PGRES_TUPLES_OK || PQntuples(last.get()) < 1 || PQgetisnull(last.get(), 0, 0))
        return {};
    return QByteArray(PQgetvalue(last.get(), 0, 0));
}

Error cancelledError()
{
    return serverError(ErrorKind::Cancelled, kCancelledText);
}

} // namespace

void PgEngine::setNetworkBounds(const NetworkBounds& bounds)
{
    g_networkBounds = bounds;
}

QString serverVersionProblem(int serverVersion)
{
    if (serverVersion >= PgEngine::kOldestServer)
        return QString();
    // Since version 10 the number is major * 10000 + minor; before, major * 10000 + minor * 100 + patch
    // (90624 is 9.6.24).
    const QString version = serverVersion >= 100000
                                ? QStringLiteral("%1.%2").arg(serverVersion / 10000).arg(serverVersion % 10000)
                                : QStringLiteral("%1.%2.%3")
                                      .arg(serverVersion / 10000)
                                      .arg(serverVersion / 100 % 100)
                                      .arg(serverVersion % 100);
    return QStringLiteral("数据库服务器的版本太旧（%1），本程序需要 PostgreSQL %2 或更新的版本")
        .arg(version)
        .arg(PgEngine::kOldestServer / 10000);
}

PgEngine::~PgEngine()
{
    close();
}

void PgEngine::close()
{
    PQfinish(m_conn);
    m_conn = nullptr;
    m_totalChanges = 0;
    m_listening = false;
}

bool PgEngine::open(const QString& uri, Error* error)
{
    close();
    const auto fail = [this, error](const Error& failed) {
        close();
        if (error)
            *error = failed;
        return false;
    };
    m_uri = uri.toUtf8();
    Error refused;
    m_conn = connect(applicationName(), &refused);
    if (!m_conn)
        return fail(refused);
    // The connection asked for verbose errors to learn why a server refuses it; its statements' errors
    // are read field by field.
    PQsetErrorVerbosity(m_conn, PQERRORS_DEFAULT);
    if (const QString problem = serverVersionProblem(PQserverVersion(m_conn)); !problem.isEmpty())
        return fail(serverError(ErrorKind::NotOurs, problem));
    PQsetClientEncoding(m_conn, "UTF8");
    // The server's notices ("... does not exist, skipping" from the schema's IF EXISTS steps) are no
    // concern of the user; libpq would print them on the standard error.
    PQsetNoticeProcessor(
        m_conn, [](void*, const char*) {}, nullptr);
    // The time zone stays the server's own: the change record's times are written in it.
    // A session that stops talking inside a transaction is ended by the server, and the server
    // probes a quiet client's link as the program probes the server's, so that a PC that hangs or
    // loses its cable holds no lock for long (a backup's snapshot lifts the idle limit for itself).
    const NetworkBounds bounds = g_networkBounds;
    const QByteArray settings =
        QByteArrayLiteral("SET DateStyle = ISO; SET lock_timeout = ") + QByteArray::number(m_busyTimeout) +
        QByteArrayLiteral("; SET idle_in_transaction_session_timeout = ") +
        QByteArray::number(bounds.idleInTransaction) + QByteArrayLiteral("; SET tcp_keepalives_idle = ") +
        QByteArray::number(bounds.keepaliveIdleSeconds) + QByteArrayLiteral("; SET tcp_keepalives_interval = ") +
        QByteArray::number(bounds.keepaliveIntervalSeconds) + QByteArrayLiteral("; SET tcp_keepalives_count = ") +
        QByteArray::number(bounds.keepaliveCount) + QByteArrayLiteral("; SET tcp_user_timeout = ") +
        QByteArray::number(bounds.tcpUserTimeout);
    Error failed;
    if (!exec(settings, &failed))
        return fail(failed);

    ResultPtr tables(nullptr, PQclear);
    if (!exec("SELECT lower(c.relname), c.oid FROM pg_class c "
              "WHERE c.relnamespace = current_schema()::regnamespace AND c.relkind IN ('r','S') "
              "UNION ALL SELECT p.proname, p.oid FROM pg_proc p "
              "WHERE p.pronamespace = current_schema()::regnamespace "
              "AND p.proname = 'dorvik_note_rows'",
              &failed, &tables))
        return fail(failed);
    QSet<QString> names;
    m_programTables.clear();
    for (int r = 0; r < PQntuples(tables.get()); ++r) {
        const QString name = QString::fromUtf8(PQgetvalue(tables.get(), r, 0));
        names.insert(name);
        for (const QString& table : Connection::kProgramTables)
            if (table.toLower() == name)
                m_programTables.insert(Oid(QByteArray(PQgetvalue(tables.get(), r, 1)).toUInt()), table);
    }
    m_hasChangeCounter = names.contains(QStringLiteral("dorvik_changes"));
    m_hasServerRoles = names.contains(kServerRolesTable.toLower());
    if (m_requireTables)
        for (const QString& table : Connection::kProgramTables)
            if (!names.contains(table.toLower()))
                return fail(serverError(ErrorKind::NotOurs, notThisProgramsServerDatabaseText(table)));
    if (m_hasChangeCounter)
        listenForRowNotices(names.contains(QStringLiteral("dorvik_note_rows")));
    if (m_requireTables && m_conn)
        addHistoryTables(names);
    // The connection broke, or the user cancelled, while it was being prepared.
    if (!m_conn)
        return fail(statementCancelAsked() ? cancelledError() : lostConnection());
    return true;
}

void PgEngine::addHistoryTables(const QSet<QString>& names)
{
    bool missing = false;
    for (const QString& table : historyTableNames())
        missing = missing || !names.contains(table.toLower());
    if (!missing)
        return;
    // Only the tables' owner may add tables; anyone else works on, and a change that must be
    // recorded then fails with the server's reason.
    const QByteArray upgrade =
        QByteArrayLiteral("BEGIN;\n") + historyTablesText(Dialect::Postgres).toUtf8() + QByteArrayLiteral("COMMIT;");
    Error refused;
    if (!exec(upgrade, &refused) && m_conn)
        exec(QByteArrayLiteral("ROLLBACK"), &refused);
}

void PgEngine::listenForRowNotices(bool hasRowNotices)
{
    if (!hasRowNotices) {
        // Only the tables' owner may change their triggers; anyone else works on without the
        // notices, and lists then read again what they cannot prove unchanged.
        const QByteArray upgrade =
            QByteArrayLiteral("BEGIN;\n") + rowNoticeUpgradeText().toUtf8() + QByteArrayLiteral("COMMIT;");
        Error refused;
        if (!exec(upgrade, &refused)) {
            if (m_conn)
                exec(QByteArrayLiteral("ROLLBACK"), &refused);
            return;
        }
    }
    const QByteArray listen = QByteArrayLiteral("LISTEN ") + kRowNoticeChannel.toUtf8();
    Error refused;
    m_listening = exec(listen, &refused);
}

QList<RowNotice> PgEngine::takeRowNotices()
{
    QList<RowNotice> notices;
    if (!m_conn)
        return notices;
    if (!PQconsumeInput(m_conn) || PQstatus(m_conn) == CONNECTION_BAD) {
        close();
        return notices;
    }
    const int ownProcess = PQbackendPID(m_conn);
    while (PGnotify* notify = PQnotifies(m_conn)) {
        // This connection's own changes are known to the caller that made them.
        if (notify->be_pid != ownProcess) {
            const QList<QByteArray> words = QByteArray(notify->extra).split(' ');
            RowNotice notice;
            notice.table = QString::fromUtf8(words.value(0));
            for (qsizetype i = 1; i < words.size(); ++i) {
                bool ok = false;
                const qint64 key = words.at(i).toLongLong(&ok);
                if (ok)
                    notice.keys << key;
                else
                    notice.everyRow = true;
            }
            if (notice.everyRow)
                notice.keys.clear();
            notices << notice;
        }
        PQfreemem(notify);
    }
    return notices;
}

int PgEngine::noticeSocket() const
{
    return hearsOthers() ? PQsocket(m_conn) : -1;
}

PGconn* PgEngine::connect(const QByteArray& name, Error* error) const
{
    // The URI's own settings win over these (libpq takes the later of a key given twice); the
    // program's name for the connection wins over the URI's, so the list of connected clerks always
    // knows this one. The kernel's probes and the TCP user timeout find a dead link in about 15 s
    // where it would otherwise take the retry limit (15 minutes) or, on a quiet link, hours.
    const NetworkBounds bounds = g_networkBounds;
    const QByteArray connectTimeout = QByteArray::number(bounds.connectSeconds);
    const QByteArray idle = QByteArray::number(bounds.keepaliveIdleSeconds);
    const QByteArray interval = QByteArray::number(bounds.keepaliveIntervalSeconds);
    const QByteArray count = QByteArray::number(bounds.keepaliveCount);
    const QByteArray userTimeout = QByteArray::number(bounds.tcpUserTimeout);
    // A clerk's login names the server account in place of the data source's user.
    const bool loggedIn = hasServerLogin();
    const QByteArray user = serverLoginUser().toUtf8();
    const QByteArray password = serverLoginPassword();
    const char* keys[] = {"connect_timeout",
                          "keepalives",
                          "keepalives_idle",
                          "keepalives_interval",
                          "keepalives_count",
                          "tcp_user_timeout",
                          "dbname",
                          "application_name",
                          loggedIn ? "user" : nullptr,
                          "password",
                          nullptr};
    const char* values[] = {connectTimeout.constData(),
                            "1",
                            idle.constData(),
                            interval.constData(),
                            count.constData(),
                            userTimeout.constData(),
                            m_uri.constData(),
                            name.constData(),
                            user.constData(),
                            password.constData(),
                            nullptr};
    return connectToServer(keys, values, error);
}

Error PgEngine::lostConnection()
{
    close();
    return serverError(ErrorKind::ConnectionLost, causeOfKind(ErrorKind::ConnectionLost, {}));
}

bool PgEngine::waitForInput(Error* error)
{
    return waitOnLink(false, error);
}

bool PgEngine::flushOutput(Error* error)
{
    for (;;) {
        const int unsent = PQflush(m_conn);
        if (unsent == 0)
            return true;
        if (unsent < 0) {
            *error = failureOf(nullptr);
            return false;
        }
        if (!waitOnLink(true, error))
            return false;
    }
}

bool PgEngine::waitOnLink(bool forWriting, Error* error)
{
    const int backend = PQbackendPID(m_conn);
    QElapsedTimer silent;
    silent.start();
    for (;;) {
        if (PQstatus(m_conn) == CONNECTION_BAD || PQsocket(m_conn) < 0) {
            *error = lostConnection();
            return false;
        }
        const qint64 left = (m_cancelSent ? kCancelAnswerWait : g_networkBounds.answerSilence) - silent.elapsed();
        if (left <= 0) {
            if (m_cancelSent) {
                // The cancelled statement's answer does not come (a stalled link): the connection is
                // given up, and the server ends the session with whatever its transaction held.
                close();
                *error = cancelledError();
                return false;
            }
            // A silent server, or one that takes no more of a COPY's rows, may be working on a long
            // statement; a link that takes the bytes and loses them (a stalled router or tunnel) is
            // silent too, and the kernel's probes do not see it. The server itself tells which.
            if (!statementStillRuns(backend)) {
                *error = statementCancelAsked() ? (close(), cancelledError()) : lostConnection();
                return false;
            }
            silent.restart();
            continue;
        }
        switch (waitForSocket(PQsocket(m_conn), forWriting, int(left))) {
        case StatementWait::Wake::Ready:
            if (forWriting || PQconsumeInput(m_conn))
                return true;
            *error = failureOf(nullptr);
            return false;
        case StatementWait::Wake::Failed: *error = lostConnection(); return false;
        case StatementWait::Wake::Cancel:
            if (!m_cancelSent) {
                sendCancel();
                silent.restart();
            }
            break;
        case StatementWait::Wake::TimedOut: break;
        }
    }
}

void PgEngine::sendCancel()
{
    m_cancelSent = true;
    // The request goes to the server on a connection of its own, which a stalled link could hold
    // up for good: it is sent from a thread of its own, and the wait for the statement's answer
    // stays bounded here. libpq 17 and newer make that connection as the statement's own was
    // made, encrypted when it is; before, the request (the session's number and its key, nothing
    // else) goes in clear, and a server that takes only encrypted connections still heeds it.
#ifdef LIBPQ_HAS_ASYNC_CANCEL
    std::shared_ptr<PGcancelConn> cancel(PQcancelCreate(m_conn), PQcancelFinish);
    if (!cancel)
        return;
    std::thread([cancel] { PQcancelBlocking(cancel.get()); }).detach();
#else
    std::shared_ptr<PGcancel> cancel(PQgetCancel(m_conn), PQfreeCancel);
    if (!cancel)
        return;
    std::thread([cancel] {
        char message[256];
        PQcancel(cancel.get(), message, int(sizeof message));
    }).detach();
#endif
}

bool PgEngine::awaitAnswer(Error* error)
{
    while (PQisBusy(m_conn))
        if (!waitForInput(error))
            return false;
    return true;
}

bool PgEngine::statementStillRuns(int backend) const
{
    Error unreachable;
    PGconn* check = connect(kCheckName, &unreachable);
    if (!check)
        return false;
    const bool runs = firstValue(check, kSessionActiveSql, {QByteArray::number(backend)}) == "t";
    PQfinish(check);
    return runs;
}

CommitDoubt PgEngine::fateOf(const QByteArray& xact, int backend) const
{
    Error unreachable;
    PGconn* check = connect(kCheckName, &unreachable);
    if (!check)
        return CommitDoubt::Unknown;
    QElapsedTimer waited;
    waited.start();
    CommitDoubt fate = CommitDoubt::Unknown;
    for (;;) {
        const QByteArray status = firstValue(check, kXactStatusSql, {xact});
        if (status == "committed")
            fate = CommitDoubt::Landed;
        else if (status == "aborted")
            fate = CommitDoubt::NotLanded;
        if (status != "in progress" || waited.elapsed() > kSessionEndWait)
            break;
        // The lost session still has the transaction open (the COMMIT has not reached it, or not
        // yet been carried out): it is ended, and the transaction with it, before the answer.
        firstValue(check, kEndLostSessionSql, {QByteArray::number(backend), xact});
        if (waitForSocket(-1, false, 20) == StatementWait::Wake::Cancel)
            break;
    }
    PQfinish(check);
    return fate;
}

bool PgEngine::exec(const QByteArray& statement, Error* error, ResultPtr* last)
{
    m_cancelSent = false;
    return collect(m_conn && PQsendQuery(m_conn, statement.constData()), error, last);
}

bool PgEngine::collect(bool sent, Error* error, ResultPtr* last)
{
    if (!sent) {
        *error = failureOf(nullptr);
        return false;
    }
    Error failed;
    for (;;) {
        if (!awaitAnswer(&failed))
            break;
        ResultPtr result(PQgetResult(m_conn), PQclear);
        if (!result)
            break;
        const ExecStatusType status = PQresultStatus(result.get());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && !failed.failed()) {
            failed = failureOf(result.get());
            if (!m_conn)
                break;
        }
        if (last)
            *last = std::move(result);
    }
    if (!failed.failed())
        return true;
    *error = failed;
    return false;
}

bool PgEngine::exec(const QByteArray& statement, const std::vector<const char*>& values, Error* error, ResultPtr* last)
{
    m_cancelSent = false;
    return collect(m_conn && PQsendQueryParams(m_conn, statement.constData(), int(values.size()), nullptr,
                                               values.data(), nullptr, nullptr, 0),
                   error, last);
}

bool PgEngine::startCopy(const QByteArray& statement, Error* error, ResultPtr* last)
{
    m_cancelSent = false;
    if (!m_conn || !PQsendQuery(m_conn, statement.constData())) {
        *error = failureOf(nullptr);
        return false;
    }
    if (!awaitAnswer(error))
        return false;
    ResultPtr started(PQgetResult(m_conn), PQclear);
    const ExecStatusType status = PQresultStatus(started.get());
    if (status == PGRES_COPY_OUT || status == PGRES_COPY_IN)
        return true;
    *error = failureOf(started.get());
    *last = std::move(started);
    // The rest of a refused answer is read and dropped, so that the connection can go on.
    Error lost;
    while (m_conn && awaitAnswer(&lost)) {
        ResultPtr rest(PQgetResult(m_conn), PQclear);
        if (!rest)
            break;
    }
    return false;
}

int PgEngine::copyRow(char** buffer, Error* error)
{
    for (;;) {
        const int length = PQgetCopyData(m_conn, buffer, 1);
        if (length > 0)
            return length;
        if (length == -1)
            return 0;
        if (length < -1) {
            *error = failureOf(nullptr);
            return -1;
        }
        if (!waitForInput(error))
            return -1;
    }
}

bool PgEngine::putCopyRows(const QByteArray& rows, Error* error)
{
    // The rows are queued and go out as the link takes them, so that a stalled link leaves the
    // wait to the statement wait instead of a blocking send.
    if (!PQisnonblocking(m_conn) && PQsetnonblocking(m_conn, 1) != 0) {
        *error = failureOf(nullptr);
        return false;
    }
    int queued;
    while ((queued = PQputCopyData(m_conn, rows.constData(), int(rows.size()))) == 0)
        if (!flushOutput(error))
            return false;
    if (queued < 0) {
        // The server ended the copy (its failure waits to be read), or the connection broke.
        if (!m_conn || PQstatus(m_conn) == CONNECTION_BAD)
            *error = lostConnection();
        return false;
    }
    return flushOutput(error);
}

bool PgEngine::endCopy(const char* refusal, Error* error, ResultPtr* last)
{
    if (!m_conn) {
        *error = lostConnection();
        return false;
    }
    // A server that refuses the copy at the program's word reports it as a cancel.
    if (refusal && statementCancelAsked())
        m_cancelSent = true;
    int ended;
    while ((ended = PQputCopyEnd(m_conn, refusal)) == 0)
        if (!flushOutput(error))
            return false;
    // -1: the server ended the copy before, and its result says why.
    if (ended == 1 && !flushOutput(error))
        return false;
    if (PQsetnonblocking(m_conn, 0) != 0) {
        *error = failureOf(nullptr);
        return false;
    }
    return finishCopy(error, last);
}

bool PgEngine::finishCopy(Error* error, ResultPtr* last)
{
    return collect(true, error, last);
}

bool PgEngine::begin(const QString& statement, Error* error)
{
    // The transaction's number, known before its COMMIT is sent, is what a new connection asks
    // about when the answer to that COMMIT does not come.
    m_xact.clear();
    ResultPtr last(nullptr, PQclear);
    if (!exec(statement.toUtf8() + QByteArrayLiteral("; SELECT pg_current_xact_id()"), error, &last))
        return false;
    m_xact = QByteArray(PQgetvalue(last.get(), 0, 0));
    return true;
}

bool PgEngine::commit(Error* error, CommitDoubt* doubt)
{
    *doubt = CommitDoubt::None;
    const QByteArray xact = std::exchange(m_xact, QByteArray());
    const int backend = m_conn ? PQbackendPID(m_conn) : 0;
    if (!m_conn) {
        // Gone before the COMMIT was sent: a session that ends without one rolls back.
        *error = lostConnection();
        *doubt = CommitDoubt::NotLanded;
        return false;
    }
    if (exec(QByteArrayLiteral("COMMIT"), error))
        return true;
    // Refused by the server (a deferred check, a conflict): rolled back, and the server said so. A
    // COMMIT whose answer the user gave up waiting for is as much in doubt as one whose answer was
    // lost.
    if (m_conn || (error->kind != ErrorKind::ConnectionLost && error->kind != ErrorKind::Cancelled) || xact.isEmpty())
        return false;
    *doubt = fateOf(xact, backend);
    return *doubt == CommitDoubt::Landed;
}

void PgEngine::setBusyTimeout(int milliseconds)
{
    m_busyTimeout = milliseconds;
    if (m_conn) {
        Error ignored; // a broken connection is closed; the next one starts with the new value
        exec(QByteArrayLiteral("SET lock_timeout = ") + QByteArray::number(milliseconds), &ignored);
    }
}

bool PgEngine::inTransaction() const
{
    if (!m_conn)
        return false;
    const PGTransactionStatusType status = PQtransactionStatus(m_conn);
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

Error PgEngine::failureOf(const PGresult* result)
{
    if (PQstatus(m_conn) == CONNECTION_BAD) {
        // The server went away: what was not committed is gone with the connection; the next
        // statement connects again.
        const QString text = causeOfKind(ErrorKind::ConnectionLost, {});
        close();
        return serverError(ErrorKind::ConnectionLost, text);
    }
    const QByteArray state = result ? QByteArray(PQresultErrorField(result, PG_DIAG_SQLSTATE)) : QByteArray();
    if (state.isEmpty()) {
        // Only the server names a failure's state; one without it is libpq's own: the statement did
        // not reach the server or its answer did not come back (a server shut down at once, a cut
        // cable). The connection is of no further use.
        close();
        return serverError(ErrorKind::ConnectionLost, causeOfKind(ErrorKind::ConnectionLost, {}));
    }
    // The user's cancel, as the server carried it out.
    if (state == "57014" && m_cancelSent)
        return cancelledError();
    const ErrorKind kind = kindOfSqlState(state);
    if (state == "23514") {
        // A text over its column's limit, named by its CHECK.
        const QString cause = lengthCheckCause(QString::fromUtf8(PQresultErrorField(result, PG_DIAG_CONSTRAINT_NAME)));
        if (!cause.isEmpty())
            return serverError(kind, cause);
    }
    // The database's own rules (a closed month, an account's guard) say why in the user's words.
    const QString said = QString::fromUtf8(PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY));
    if (state == "P0001" && !said.isEmpty())
        return serverError(ErrorKind::Refused, said);
    if (state == "42501" && said.startsWith(QStringLiteral("没有权限")))
        return serverError(kind, said);
    const Error error = serverError(kind, causeOfKind(kind, state));
    // A server that shuts down says so before it goes; the connection is of no further use.
    if (kind == ErrorKind::ConnectionLost)
        close();
    return error;
}

bool PgEngine::execute(const QString& statement, Error* error)
{
    Error failed;
    if (exec(statement.toUtf8(), &failed))
        return true;
    if (error)
        *error = failed;
    return false;
}

qint64 PgEngine::othersChangeMark()
{
    // Every changing statement on the program's tables draws a number from the change counter and
    // counts it in the session's own tally; what others drew is the difference.
    if (!m_conn || !m_hasChangeCounter)
        return -1;
    ResultPtr result(nullptr, PQclear);
    Error failed;
    if (!exec("SELECT (SELECT last_value FROM dorvik_changes) - "
              "coalesce(nullif(current_setting('dorvik.own_changes', true), ''), '0')::bigint",
              &failed, &result) ||
        PQntuples(result.get()) != 1)
        return -1;
    return QByteArray(PQgetvalue(result.get(), 0, 0)).toLongLong();
}

bool PgEngine::run(const QString& sql, const QVariantList& params, ResultTarget* target, StatementOutcome* outcome,
                   Error* error)
{
    const auto fail = [error](const Error& failed) {
        if (error)
            *error = failed;
        return false;
    };
    m_cancelSent = false;
    QByteArray text;
    int placeholders = 0;
    if (!numberPlaceholders(sql.toUtf8(), &text, &placeholders))
        return fail(Error{kMisuse, QStringLiteral("每次只能执行一条语句，这条语句后面还有别的内容"), ErrorKind::Other});
    if (text.trimmed().isEmpty())
        return fail(Error{kMisuse, QStringLiteral("没有要执行的语句"), ErrorKind::Other});
    if (placeholders != params.size())
        return fail(
            Error{kMisuse,
                  QStringLiteral("语句中有 %1 处要填入数据，给出的数据却有 %2 个").arg(placeholders).arg(params.size()),
                  ErrorKind::Other});
    // A long list without values comes fastest through COPY: no result object per row.
    if (target && params.isEmpty() && isQuery(text))
        return runByCopy(text, sql, target, outcome, error);
    const bool insert = isInsert(text);
    if (insert)
        text += " RETURNING id";

    // Every value goes as text and the server reads it as the type its place needs.
    std::vector<QByteArray> texts(size_t(params.size()));
    std::vector<const char*> values(size_t(params.size()), nullptr);
    std::vector<int> lengths(size_t(params.size()), 0);
    std::vector<int> formats(size_t(params.size()), 0);
    for (int i = 0; i < params.size(); ++i) {
        DbValue v = toDbValue(params.at(i));
        switch (v.kind) {
        case KInt: texts[size_t(i)] = QByteArray::number(v.integer); break;
        case KReal: texts[size_t(i)] = shortestText(v.real); break;
        case KMoney: texts[size_t(i)] = Money::fromThousandths(v.integer).toDecimal(); break;
        case KText: texts[size_t(i)] = std::move(v.bytes); break;
        case KBlob:
            texts[size_t(i)] = std::move(v.bytes);
            formats[size_t(i)] = 1;
            break;
        default: continue;
        }
        values[size_t(i)] = texts[size_t(i)].constData();
        lengths[size_t(i)] = int(texts[size_t(i)].size());
    }
    if (!PQsendQueryParams(m_conn, text.constData(), params.size(), nullptr, values.data(), lengths.data(),
                           formats.data(), 0)) {
        ResultPtr none(nullptr, PQclear);
        return fail(failureOf(none.get()));
    }
    PQsetSingleRowMode(m_conn);

    *outcome = StatementOutcome{};
    const int firstRow = target ? target->firstRow : 0;
    std::vector<ColumnStore*> columns;
    std::vector<Oid> types;
    bool described = false;
    Error failed;
    qint64 lastKey = 0;
    for (;;) {
        Error lost;
        if (!awaitAnswer(&lost)) {
            failed = lost;
            break;
        }
        PGresult* raw = PQgetResult(m_conn);
        if (!raw)
            break;
        ResultPtr result(raw, PQclear);
        const ExecStatusType status = PQresultStatus(raw);
        if (failed.failed())
            continue; // the rest of a refused result is read and dropped
        if (status == PGRES_SINGLE_TUPLE) {
            if (insert) {
                lastKey = QByteArray(PQgetvalue(raw, 0, 0)).toLongLong();
                continue;
            }
            if (!target)
                continue;
            if (!described) {
                described = true;
                if (!target->describe(columnNames(raw, sql, &types), &columns, &failed))
                    continue;
            }
            for (size_t c = 0; c < columns.size(); ++c)
                loadValue(*columns[c], raw, int(c), types[c], firstRow + outcome->rows);
            if (++outcome->rows % kRowsBetweenReports == 0)
                tellRowsDone(outcome->rows);
        } else if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
            if (target && !insert && !described) {
                // No rows: the columns still come from the result's description.
                described = true;
                if (!target->describe(columnNames(raw, sql, &types), &columns, &failed))
                    continue;
            }
            const char* tuples = PQcmdTuples(raw);
            if (tuples && *tuples && (insert || !PQnfields(raw))) {
                outcome->rowsAffected = QByteArray(tuples).toInt();
                m_totalChanges += outcome->rowsAffected;
            }
        } else {
            failed = failureOf(raw);
            if (!m_conn)
                break;
        }
    }
    if (failed.failed())
        return fail(failed);
    if (insert && outcome->rowsAffected > 0)
        outcome->newKey = lastKey;
    return true;
}

QStringList PgEngine::columnNames(const PGresult* result, const QString& sql, std::vector<unsigned int>* types) const
{
    QStringList names;
    types->clear();
    for (int c = 0; c < PQnfields(result); ++c) {
        names << spelledName(result, c, m_programTables, sql);
        types->push_back(PQftype(result, c));
    }
    return names;
}

bool PgEngine::runByCopy(const QByteArray& text, const QString& sql, ResultTarget* target, StatementOutcome* outcome,
                         Error* error)
{
    const auto fail = [error](const Error& failed) {
        if (error)
            *error = failed;
        return false;
    };
    // The columns' names and types come from the statement's description; COPY gives only rows.
    ResultPtr described(nullptr, PQclear);
    Error failed;
    if (!collect(PQsendPrepare(m_conn, "", text.constData(), 0, nullptr), &failed) ||
        !collect(PQsendDescribePrepared(m_conn, ""), &failed, &described))
        return fail(failed);
    std::vector<Oid> types;
    std::vector<ColumnStore*> columns;
    Error refused;
    if (!target->describe(columnNames(described.get(), sql, &types), &columns, &refused))
        return fail(refused);

    const QByteArray copy = QByteArrayLiteral("COPY (") + text + QByteArrayLiteral(") TO STDOUT");
    if (!PQsendQuery(m_conn, copy.constData()))
        return fail(failureOf(nullptr));
    if (!awaitAnswer(&failed))
        return fail(failed);
    ResultPtr started(PQgetResult(m_conn), PQclear);
    if (PQresultStatus(started.get()) != PGRES_COPY_OUT) {
        failed = failureOf(started.get());
        // The rest of a refused answer is read and dropped, so that the connection can go on.
        Error lost;
        while (m_conn && awaitAnswer(&lost)) {
            started.reset(PQgetResult(m_conn));
            if (!started)
                break;
        }
        return fail(failed);
    }
    *outcome = StatementOutcome{};
    int row = target->firstRow;
    QByteArray unescaped;
    char* buffer = nullptr;
    int length = 0;
    for (;;) {
        length = PQgetCopyData(m_conn, &buffer, 1);
        if (length == 0) {
            if (!waitForInput(&failed))
                return fail(failed);
            continue;
        }
        if (length < 0)
            break;
        const char* at = buffer;
        const char* end = buffer + length - 1; // each row ends with a newline
        for (size_t c = 0; c < columns.size(); ++c) {
            const char* tab = static_cast<const char*>(std::memchr(at, '\t', size_t(end - at)));
            const char* fieldEnd = tab ? tab : end;
            const char* field = at;
            int size = int(fieldEnd - at);
            if (copyField(field, size, &unescaped))
                loadValue(*columns[c], row, types[c], field, size);
            else
                columns[c]->setNull(row);
            at = tab ? tab + 1 : end;
        }
        PQfreemem(buffer);
        if (++row % kRowsBetweenReports == 0)
            tellRowsDone(row - target->firstRow);
    }
    for (;;) {
        Error lost;
        if (!awaitAnswer(&lost)) {
            failed = lost;
            break;
        }
        ResultPtr result(PQgetResult(m_conn), PQclear);
        if (!result)
            break;
        if (PQresultStatus(result.get()) != PGRES_COMMAND_OK && !failed.failed())
            failed = failureOf(result.get());
        if (!m_conn)
            break;
    }
    if (length == -2 && !failed.failed())
        failed = failureOf(nullptr);
    if (failed.failed())
        return fail(failed);
    outcome->rows = row - target->firstRow;
    return true;
}

} // namespace data
