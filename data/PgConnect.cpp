#include "data/PgConnect.h"

#include "data/StatementWait.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

#include <libpq-fe.h>

#include <memory>

namespace data {

namespace {

Error failure(ErrorKind kind, const QString& text)
{
    return Error{1, text, kind};
}

QString firstLine(const char* message)
{
    return QString::fromUtf8(message).trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
}

// The server a connection tried, for the user: "host:port", or the socket folder and port.
QString serverName(const PGconn* conn)
{
    return QStringLiteral("%1:%2").arg(QString::fromUtf8(PQhost(conn)), QString::fromUtf8(PQport(conn)));
}

// One of the connection's settings as libpq reads it, from its keywords, the URI and the
// environment; empty when it is not set.
QByteArray setting(PGconn* conn, const char* keyword)
{
    std::unique_ptr<PQconninfoOption, void (*)(PQconninfoOption*)> options(PQconninfo(conn), PQconninfoFree);
    for (PQconninfoOption* option = options.get(); option && option->keyword; ++option)
        if (qstrcmp(option->keyword, keyword) == 0 && option->val)
            return QByteArray(option->val);
    return {};
}

// The connection's connect_timeout in seconds as libpq reads it (0: no limit).
int connectTimeout(PGconn* conn)
{
    return qMax(0, setting(conn, "connect_timeout").trimmed().toInt());
}

// Why libpq gave up on a connection that asked for TLS before the server said anything; an empty
// Error for any other failure. libpq's own words may be translated (only the English and the
// Chinese ones are known here); OpenSSL's reason and the file's name are not.
Error refusedForTls(const QString& text, const QString& server, const QString& caFile)
{
    static const QRegularExpression mismatch(QStringLiteral("does not match host name|与主机名不匹配"));
    if (mismatch.match(text).hasMatch()) {
        // "host:port"; the certificate is about the host alone (an IPv6 address has colons too).
        const QString host = server.section(QLatin1Char(':'), 0, -2);
        return failure(ErrorKind::AccessDenied,
                       QStringLiteral("数据库服务器的证书与地址 %1 不符（可能连到了别的服务器）").arg(host));
    }
    static const QRegularExpression rootFile(
        QStringLiteral("(?:root certificate file |根证书文件 ?|根认证文件 ?)\"([^\"]*)\""));
    QString unreadable = rootFile.match(text).captured(1);
    if (unreadable.isEmpty() && !caFile.isEmpty() && text.contains(caFile))
        unreadable = caFile;
    if (!unreadable.isEmpty())
        return failure(ErrorKind::AccessDenied,
                       QStringLiteral("无法读取服务器的CA证书文件 %1（文件不存在、不能读取，或者不是PEM格式的证书）")
                           .arg(unreadable));
    if (text.contains(QLatin1String("certificate verify failed")))
        return failure(ErrorKind::AccessDenied,
                       QStringLiteral("数据库服务器的证书不可信：不是所选的CA证书签发的，或者已经过期"
                                      "（可能连到了别的服务器，或者选错了CA证书文件）"));
    static const QRegularExpression noTls(
        QStringLiteral("server does not support SSL, but SSL was required|服务器不支持 ?SSL, ?但是要求使用 ?SSL"));
    if (noTls.match(text).hasMatch())
        return failure(ErrorKind::AccessDenied,
                       QStringLiteral("数据库服务器不接受加密连接，而这个连接要求加密（服务器上没有开启 SSL）"));
    return {};
}

} // namespace

Error refusedConnection(const QByteArray& message, const QString& server, const QString& user, const QString& database,
                        bool usedPassword, const QString& caFile)
{
    // "...: FATAL:  3D000: database "x" does not exist" and, on a later line, "LOCATION:  InitPostgres,
    // postinit.c:948". The severity and the labels may be in the server's or the client's language;
    // the code and the place are not. With several servers tried, the last answer counts.
    static const QRegularExpression stateLine(QStringLiteral(":  ([0-9A-Z]{5}): ([^\\n]*)"));
    static const QRegularExpression placeLine(QStringLiteral("(\\w+), \\w+\\.c:\\d+"));
    const QString text = QString::fromUtf8(message);
    QString state;
    QString said;
    qsizetype stateAt = -1;
    for (const QRegularExpressionMatch& m : stateLine.globalMatch(text)) {
        state = m.captured(1);
        said = m.captured(2).trimmed();
        stateAt = m.capturedEnd();
    }
    QString place;
    if (stateAt >= 0)
        place = placeLine.match(text, stateAt).captured(1);

    if (state.isEmpty()) {
        if (const Error tls = refusedForTls(text, server, caFile); tls.failed())
            return tls;
        return usedPassword
                   ? failure(ErrorKind::AccessDenied, QStringLiteral("数据库服务器拒绝了用户名或密码"))
                   : failure(
                         ErrorKind::ConnectionLost,
                         QStringLiteral("无法连接数据库服务器 %1（%2）").arg(server, firstLine(message.constData())));
    }
    if (state == QLatin1String("3D000"))
        return failure(ErrorKind::NoDataSource, QStringLiteral("数据库服务器上没有这个数据库（%1）").arg(database));
    if (state == QLatin1String("28P01"))
        return failure(ErrorKind::AccessDenied, QStringLiteral("数据库服务器拒绝了用户名或密码"));
    if (state == QLatin1String("28000")) {
        if (place == QLatin1String("InitializeSessionUserId"))
            return failure(ErrorKind::AccessDenied,
                           QStringLiteral("数据库服务器上没有用户 %1，或者这个用户不能登录").arg(user));
        if (place == QLatin1String("ClientAuthentication"))
            return failure(ErrorKind::AccessDenied, QStringLiteral("数据库服务器不接受这台电脑以用户 %1 连接数据库 %2"
                                                                   "（服务器的 pg_hba.conf 中没有相应的一行）")
                                                        .arg(user, database));
        return failure(ErrorKind::AccessDenied,
                       QStringLiteral("数据库服务器没有认可用户 %1 的身份（%2）").arg(user, said));
    }
    if (state == QLatin1String("53300")) {
        if (place == QLatin1String("InitializeSessionUserId"))
            return failure(
                ErrorKind::Busy,
                QStringLiteral("用户 %1 的连接数已达到数据库服务器规定的上限，请关闭其他连接后再试").arg(user));
        if (place == QLatin1String("CheckMyDatabase"))
            return failure(ErrorKind::Busy,
                           QStringLiteral("数据库 %1 的连接数已达到数据库服务器规定的上限，请稍后再试").arg(database));
        return failure(ErrorKind::Busy, QStringLiteral("数据库服务器的连接数已满，请稍后再试"));
    }
    if (state == QLatin1String("42501"))
        return failure(ErrorKind::AccessDenied, QStringLiteral("用户 %1 没有连接数据库 %2 的权限").arg(user, database));
    if (state == QLatin1String("57P03"))
        return failure(ErrorKind::ConnectionLost, QStringLiteral("数据库服务器正在启动或关闭，请稍后再试"));
    return failure(ErrorKind::Other, QStringLiteral("数据库服务器拒绝了连接（%1）").arg(said));
}

PGconn* connectToServer(const char* const* keys, const char* const* values, Error* error)
{
    // libpq's own blocking connect gives the server's refusal only as text; a connection started
    // here asks for it with the SQLSTATE, so that the cause does not hang on the server's language.
    PGconn* conn = PQconnectStartParams(keys, values, 1);
    const auto fail = [&conn, error](const Error& failed) {
        if (error)
            *error = failed;
        PQfinish(conn);
        return nullptr;
    };
    if (!conn)
        return fail(failure(ErrorKind::Other, QStringLiteral("内存不足")));
    PQsetErrorVerbosity(conn, PQERRORS_VERBOSE);
    const int timeout = connectTimeout(conn);
    QString tried;
    QDeadlineTimer deadline(QDeadlineTimer::Forever);
    PostgresPollingStatusType polled = PGRES_POLLING_WRITING;
    while (PQstatus(conn) != CONNECTION_BAD && polled != PGRES_POLLING_OK && polled != PGRES_POLLING_FAILED) {
        // Each server tried gets the whole time-out, as with libpq's blocking connect.
        if (const QString server = serverName(conn); server != tried) {
            tried = server;
            deadline = timeout > 0 ? QDeadlineTimer(timeout * 1000) : QDeadlineTimer(QDeadlineTimer::Forever);
        }
        // The wait goes through the process's wait handler: a window stays responsive meanwhile and
        // the user may give up.
        const int socket = PQsocket(conn);
        const StatementWait::Wake wake =
            socket < 0 ? StatementWait::Wake::Ready
                       : waitForSocket(socket, polled != PGRES_POLLING_READING,
                                       deadline.isForever() ? 1000 : int(qMin<qint64>(deadline.remainingTime(), 1000)));
        if (wake == StatementWait::Wake::Failed)
            break;
        if (wake == StatementWait::Wake::Cancel)
            return fail(failure(ErrorKind::Cancelled, kCancelledText));
        if (wake == StatementWait::Wake::TimedOut) {
            if (deadline.hasExpired())
                return fail(
                    failure(ErrorKind::ConnectionLost,
                            QStringLiteral("无法连接数据库服务器 %1（等待 %2 秒后没有回应）").arg(tried).arg(timeout)));
            continue;
        }
        polled = PQconnectPoll(conn);
    }
    if (PQstatus(conn) == CONNECTION_OK)
        return conn;
    if (PQconnectionNeedsPassword(conn))
        return fail(
            Error{kPasswordWanted, QStringLiteral("数据库服务器要求密码，但没有给出密码"), ErrorKind::AccessDenied});
    return fail(refusedConnection(PQerrorMessage(conn), serverName(conn), QString::fromUtf8(PQuser(conn)),
                                  QString::fromUtf8(PQdb(conn)), PQconnectionUsedPassword(conn),
                                  QString::fromUtf8(setting(conn, "sslrootcert"))));
}

LinkEncryption linkEncryption(PGconn* conn)
{
    LinkEncryption link;
    if (!conn || PQstatus(conn) != CONNECTION_OK || !PQsslInUse(conn))
        return link;
    link.encrypted = true;
    link.protocol = QString::fromUtf8(PQsslAttribute(conn, "protocol"));
    link.cipher = QString::fromUtf8(PQsslAttribute(conn, "cipher"));
    return link;
}

} // namespace data
