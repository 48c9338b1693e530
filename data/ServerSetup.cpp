/*
 * Checks a PostgreSQL server and database before the program uses them, prepares a database with
 * the program's tables and server accounts, and edits connection URIs. prepareServer() drives the
 * setup inside one transaction: it counts the schema's objects, checks the locale, then either
 * creates the schema or upgrades an older database. It then runs the role statements, moves
 * UserData's accounts, installs the account guard and adds the first administrator. Any failure
 * rolls the whole transaction back. The URI helpers split the query part on '&' and '=' and
 * percent-decode each key and value.
 */
#include "data/ServerSetup.h"

#include "data/Connection.h"
#include "data/Engine.h"
#include "data/LoginIdentity.h"
#include "data/PgEngine.h"
#include "data/Schema.h"
#include "data/ServerRoles.h"
#include "data/TextLimit.h"
#include "platform/RegistryStore.h"

#include <QUrlQuery>

#include <libpq-fe.h>

#include <memory>

namespace data {

namespace {

Error failure(ErrorKind kind, const QString& text)
{
    return Error{1, text, kind};
}

Error notAServer()
{
    return failure(ErrorKind::NoDataSource, QStringLiteral("这不是数据库服务器的地址（应以 postgresql:// 开头）"));
}

// The first row of a query's result, each value as text; empty when the query fails or finds none.
QStringList firstRow(PGconn* conn, const char* sql)
{
    // The result is freed by PQclear on every return. A failed query and an empty result both give
    // an empty list, so callers compare the list's size with the number of columns they asked for.
    // A NULL value comes back from PQgetvalue as an empty string.
    std::unique_ptr<PGresult, void (*)(PGresult*)> result(PQexec(conn, sql), PQclear);
    QStringList row;
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK || PQntuples(result.get()) < 1)
        return row;
    for (int c = 0; c < PQnfields(result.get()); ++c)
        row << QString::fromUtf8(PQgetvalue(result.get(), 0, c));
    return row;
}

// The number of tables, views and sequences in the connection's current schema; -1 when it
// cannot be read.
int objectsInSchema(PGconn* conn)
{
    // The relkinds counted are ordinary, partitioned and foreign tables, plain and materialized
    // views, and sequences; indexes are not counted. When no schema on the search_path exists,
    // current_schema() is NULL, nothing matches and the count is 0. checkRightsToMakeTables() then
    // reports the missing schema.
    const QStringList row = firstRow(conn, "SELECT count(*) FROM pg_class c WHERE c.relnamespace = "
                                           "current_schema()::regnamespace AND c.relkind IN ('r','p','v','m','f','S')");
    return row.size() == 1 ? row.first().toInt() : -1;
}

Error passwordInUri()
{
    return failure(ErrorKind::AccessDenied, passwordInUriText());
}

// Only the name is trimmed, for the emptiness test, so a password made only of spaces passes. Both
// lengths are counted in UTF-16 units against kNameLimit.
QString adminProblem(const ServerAccount& admin)
{
    if (admin.name.trimmed().isEmpty())
        return QStringLiteral("请给出第一个系统管理员的用户名");
    if (admin.password.isEmpty())
        return QStringLiteral("系统管理员的密码不能为空");
    if (admin.name.size() > kNameLimit || admin.password.size() > kNameLimit)
        return QStringLiteral("用户名和密码都不能超过%1个字").arg(kNameLimit);
    return QString();
}

// Whether the connected user may make the accounts' roles (CREATEROLE, or a superuser).
Error checkRightToMakeAccounts(PGconn* conn)
{
    // The names are quote_ident'ed because they are pasted into the psql command shown to the
    // server's administrator. libpq prints a true boolean as "t".
    const QStringList row =
        firstRow(conn, "SELECT quote_ident(current_user), rolcreaterole OR rolsuper, "
                       "quote_ident(current_database()) FROM pg_roles WHERE rolname = current_user");
    if (row.size() != 3)
        return failure(ErrorKind::Other, QStringLiteral("无法读取用户在服务器上的权限"));
    if (row.at(1) == QLatin1String("t"))
        return {};
    return failure(ErrorKind::AccessDenied,
                   QStringLiteral("用户 %1 没有在服务器上建立用户的权限（CREATEROLE）。请服务器的管理员执行：sudo -u "
                                  "postgres psql -d %2 -c 'ALTER ROLE %1 CREATEROLE'")
                       .arg(row.at(0), row.at(2)));
}

// A database with the program's tables from before the accounts on the server: its tables' owner
// may give it them. Another database with tables is refused as before.
Error checkOlderDatabase(PGconn* conn)
{
    // The order of the tests matters. If the two program tables are not both present, the database
    // is someone else's. If ServerRoles exists, the setup already ran. Ownership is tested last,
    // and membership in the owner role counts as ownership.
    const QStringList row = firstRow(
        conn,
        "SELECT to_regclass('salary') IS NOT NULL AND to_regclass('userdata') IS NOT NULL, "
        "to_regclass('serverroles') IS NOT NULL, "
        "(SELECT pg_has_role(current_user, c.relowner, 'MEMBER') FROM pg_class c WHERE c.oid = to_regclass('salary')), "
        "(SELECT quote_ident(r.rolname) FROM pg_class c JOIN pg_roles r ON r.oid = c.relowner "
        "WHERE c.oid = to_regclass('salary')), current_database()");
    if (row.size() != 5)
        return failure(ErrorKind::Other, QStringLiteral("无法读取数据库中已有的数据表"));
    if (row.at(0) != QLatin1String("t"))
        return failure(ErrorKind::Other, QStringLiteral("数据库中已有数据表，不能在这里建立新的数据库"));
    if (row.at(1) == QLatin1String("t"))
        return failure(ErrorKind::Other,
                       QStringLiteral("数据库 %1 的用户已经在服务器上，不需要再设置；增加用户请在\"用户管理\"中进行")
                           .arg(row.at(4)));
    if (row.at(2) != QLatin1String("t"))
        return failure(ErrorKind::AccessDenied,
                       QStringLiteral("只有数据表的所有者 %1 可以把数据库 %2 的用户转到服务器上，请用这个用户的地址")
                           .arg(row.at(3), row.at(4)));
    return {};
}

// What a database from before the accounts on the server may lack: the history tables and the
// change counter with its notices.
QString upgradeBeforeAccountsText(PGconn* conn)
{
    // The history tables' text is always included. The sequence and its notice statements are
    // added only when dorvik_changes is missing.
    QString text = historyTablesText(Dialect::Postgres);
    const QStringList row = firstRow(conn, "SELECT to_regclass('dorvik_changes') IS NOT NULL");
    if (row.value(0) != QLatin1String("t"))
        text += QStringLiteral("CREATE SEQUENCE dorvik_changes;\n") + rowNoticeUpgradeText();
    return text;
}

// The first administrator: a new account, or an account of the list made administrator, with the
// password given.
Error addAdministrator(PGconn* conn, const ServerAccount& admin)
{
    // This runs after accountGuardText(), so the UserData write below goes through the account
    // trigger. That trigger creates or alters the login role and clears the stored password. The
    // verifier is computed here, so the plain password is never sent to the server.
    Error error;
    const QString problem = accountNameProblem(conn, admin.name, &error);
    if (error.failed())
        return error;
    if (!problem.isEmpty())
        return failure(ErrorKind::Other, problem);
    const QString verifier = serverPasswordVerifier(conn, admin.name, admin.password, &error);
    if (verifier.isEmpty())
        return error;
    const QByteArray name = admin.name.toUtf8();
    const QByteArray secret = verifier.toUtf8();
    const QByteArray role = kAdministratorRole.toUtf8();
    // The three values keep the same order, role, verifier, name, because both statements use them
    // as $1, $2, $3.
    const char* values[] = {role.constData(), secret.constData(), name.constData()};
    std::unique_ptr<PGresult, void (*)(PGresult*)> changed(
        PQexecParams(conn, "UPDATE UserData SET Role = $1, Password = $2 WHERE \"User\"::text = $3", 3, nullptr, values,
                     nullptr, nullptr, 0),
        PQclear);
    // If the UPDATE succeeds but matches no row, the name is new and it is inserted instead.
    // Example: an admin name missing from UserData gives PQcmdTuples "0", so the INSERT runs. A
    // failed UPDATE skips the INSERT and its error is reported below.
    if (PQresultStatus(changed.get()) == PGRES_COMMAND_OK && QByteArray(PQcmdTuples(changed.get())) == "0")
        changed.reset(PQexecParams(conn, "INSERT INTO UserData (Role, Password, \"User\") VALUES ($1, $2, $3)", 3,
                                   nullptr, values, nullptr, nullptr, 0));
    if (PQresultStatus(changed.get()) != PGRES_COMMAND_OK)
        return failure(
            ErrorKind::Other,
            QStringLiteral("无法建立系统管理员 %1：%2")
                .arg(admin.name, QString::fromUtf8(PQresultErrorField(changed.get(), PG_DIAG_MESSAGE_PRIMARY))));
    return {};
}

} // namespace

// The probe is lowered only for a UTF8 database; otherwise column 4 is NULL and arrives empty. The
// same code points are put together on the client side. A match therefore means lower() folded
// only A and Z, and the letters beyond ASCII stayed as they are.
Error checkServerLocale(PGconn* conn)
{
    // citext folds letters as lower() does under the database's LC_CTYPE: the look at a few letters of
    // other scripts tells whether they stay as they are, as in SQLite's NOCASE.
    const QStringList row =
        firstRow(conn, "SELECT current_database(), current_user, pg_encoding_to_char(encoding), datctype, "
                       "CASE WHEN encoding = pg_char_to_encoding('UTF8') "
                       "THEN lower('AZ' || chr(196) || chr(201) || chr(931) || chr(1046)) END "
                       "FROM pg_database WHERE datname = current_database()");
    if (row.size() != 5)
        return failure(ErrorKind::Other, QStringLiteral("无法读取数据库的字符编码和字符类型"));
    // The database owner in the command is the connected user, row 1, and the database is row 0.
    const QString howToMake =
        QStringLiteral("请服务器的管理员这样重新建立这个数据库（其中的数据要保留时，先用\"数据库备份\"存成文件，"
                       "重建后用 --migrate 载入）：sudo -u postgres dropdb %2 && sudo -u postgres createdb -T "
                       "template0 -E UTF8 --locale=C -O %1 %2")
            .arg(row.at(1), row.at(0));
    // Encoding is checked first. For a non-UTF8 database the probe column is empty, and the
    // encoding message is the one given.
    if (row.at(2) != QLatin1String("UTF8"))
        return failure(ErrorKind::NotOurs, QStringLiteral("数据库 %1 的字符编码是 %2，本程序需要 UTF8 编码的数据库。%3")
                                               .arg(row.at(0), row.at(2), howToMake));
    const QString unfolded = QStringLiteral("az") + QChar(196) + QChar(201) + QChar(931) + QChar(1046);
    if (row.at(4) != unfolded)
        return failure(ErrorKind::NotOurs,
                       QStringLiteral("数据库 %1 的字符类型（LC_CTYPE）是 %2，它把 Ä 和 ä 这样的字母也当作同一个名称，"
                                      "与数据库文件不同；本程序需要字符类型为 C 的数据库。%3")
                           .arg(row.at(0), row.at(3), howToMake));
    return {};
}

Error checkRightsToMakeTables(PGconn* conn)
{
    // The schema comes back as '' when there is none, so the list keeps its seven columns.
    const QStringList row =
        firstRow(conn, "SELECT quote_ident(current_user), quote_ident(current_database()), "
                       "coalesce(quote_ident(current_schema()), ''), "
                       "EXISTS (SELECT 1 FROM pg_available_extensions WHERE name = 'citext'), "
                       "EXISTS (SELECT 1 FROM pg_extension WHERE extname = 'citext'), "
                       "has_database_privilege(current_database(), 'CREATE'), "
                       "current_schema() IS NOT NULL AND has_schema_privilege(current_schema(), 'CREATE')");
    if (row.size() != 7)
        return failure(ErrorKind::Other, QStringLiteral("无法读取用户在数据库中的权限"));
    const QString& user = row.at(0);
    const QString& database = row.at(1);
    const QString& schema = row.at(2);
    const auto yes = [&row](int column) { return row.at(column) == QLatin1String("t"); };
    const auto grant = [&](const QString& what) {
        return QStringLiteral("请服务器的管理员执行：sudo -u postgres psql -d %1 -c 'GRANT CREATE ON %2 TO %3'")
            .arg(database, what, user);
    };
    // citext counts as present when it is installed in this database even if the server no longer
    // lists it as available.
    if (!yes(3) && !yes(4))
        return failure(ErrorKind::NotOurs, QStringLiteral("数据库服务器上没有 citext 扩展（Debian 的 postgresql "
                                                          "软件包里带有它，其他系统请安装 postgresql-contrib）"));
    // The database's CREATE right is only needed to install citext, so it is not required when
    // citext is already installed.
    if (!yes(4) && !yes(5))
        return failure(ErrorKind::AccessDenied,
                       QStringLiteral("用户 %1 没有在数据库 %2 中安装扩展 citext 的权限（数据库的 CREATE 权限）。%3")
                           .arg(user, database, grant(QStringLiteral("DATABASE ") + database)));
    if (schema.isEmpty())
        return failure(ErrorKind::AccessDenied,
                       QStringLiteral("数据库 %1 中没有用户 %2 可以建立数据表的模式（search_path 中的模式都不存在）")
                           .arg(database, user));
    if (!yes(6))
        return failure(ErrorKind::AccessDenied,
                       QStringLiteral("用户 %1 没有在数据库 %2 的模式 %3 中建立数据表的权限（模式的 CREATE 权限）。%4")
                           .arg(user, database, schema, grant(QStringLiteral("SCHEMA ") + schema)));
    return {};
}

// The rights to make tables are checked only when the schema holds exactly zero objects. A count
// of -1 returns success here without that check.
Error checkServerToLoad(PGconn* conn)
{
    if (const Error locale = checkServerLocale(conn); locale.failed())
        return locale;
    const int present = objectsInSchema(conn);
    return present == 0 ? checkRightsToMakeTables(conn) : Error{};
}

// A URI that names no server or carries a password is refused before any connection is opened. The
// connection then checks only the locale.
Error probeServer(const QString& uri)
{
    if (!namesServer(uri))
        return notAServer();
    if (carriesPassword(uri))
        return passwordInUri();
    PgEngine engine(Connection::defaultBusyTimeout());
    Error error;
    if (!engine.open(uri, &error))
        return error;
    return checkServerLocale(engine.handle());
}

Error prepareServer(const QString& uri, const ServerAccount& admin, QStringList* report)
{
    if (!namesServer(uri))
        return notAServer();
    if (carriesPassword(uri))
        return passwordInUri();
    if (const QString problem = adminProblem(admin); !problem.isEmpty())
        return failure(ErrorKind::Other, problem);
    PgEngine engine(Connection::defaultBusyTimeout());
    // This is turned off before open(), because the database being prepared may still be empty.
    engine.setRequireProgramTables(false);
    Error error;
    if (!engine.open(uri, &error))
        return error;
    PGconn* conn = engine.handle();
    // The look for tables and the schema run in one transaction, so that two preparations at once
    // cannot both find the database empty and leave a mix.
    if (!engine.execute(QStringLiteral("BEGIN"), &error))
        return error;
    // The rollback's own error is ignored. The caller gets the failure that caused it.
    const auto rollBack = [&engine](const Error& failed) {
        engine.execute(QStringLiteral("ROLLBACK"), nullptr);
        return failed;
    };
    // The count is taken inside the transaction, so the later branch acts on what this transaction
    // saw.
    const int present = objectsInSchema(conn);
    if (present < 0)
        return rollBack(failure(ErrorKind::Other, QStringLiteral("无法读取数据库中已有的数据表")));
    if (const Error locale = checkServerLocale(conn); locale.failed())
        return rollBack(locale);
    // An empty schema gets the full schema. A non-empty one must be this program's older database,
    // owned by the connected user. Both branches need the CREATEROLE or superuser right before any
    // role is made.
    if (present == 0) {
        if (const Error rights = checkRightsToMakeTables(conn); rights.failed())
            return rollBack(rights);
        if (const Error roles = checkRightToMakeAccounts(conn); roles.failed())
            return rollBack(roles);
        if (!engine.execute(schemaText(Dialect::Postgres), &error))
            return rollBack(error);
    } else {
        if (const Error older = checkOlderDatabase(conn); older.failed())
            return rollBack(older);
        if (const Error roles = checkRightToMakeAccounts(conn); roles.failed())
            return rollBack(roles);
        if (!engine.execute(upgradeBeforeAccountsText(conn), &error))
            return rollBack(error);
    }
    QStringList moved;
    // The guard is installed only after moveAccounts(). moveAccounts' final UPDATE, which clears
    // every password, must not pass through the trigger that would treat each row as an account
    // change. Short-circuiting keeps the first failure in error.
    if (!engine.execute(serverRolesText(), &error) || !moveAccounts(conn, &moved, &error) ||
        !engine.execute(accountGuardText(), &error))
        return rollBack(error);
    if (const Error added = addAdministrator(conn, admin); added.failed())
        return rollBack(added);
    if (!engine.execute(QStringLiteral("COMMIT"), &error))
        return rollBack(error);
    // The report is handed out only after COMMIT succeeded, so a rolled-back setup reports no
    // moved accounts.
    if (report)
        *report = moved;
    return {};
}

bool carriesPassword(const QString& uri)
{
    if (!namesServer(uri))
        return false;
    const qsizetype start = uri.indexOf(QLatin1String("://")) + 3;
    qsizetype end = uri.size();
    for (const QChar stop : {QLatin1Char('/'), QLatin1Char('?')}) {
        const qsizetype at = uri.indexOf(stop, start);
        if (at >= 0 && at < end)
            end = at;
    }
    const QString authority = uri.mid(start, end - start);
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        const QString userInfo = authority.left(at);
        const qsizetype colon = userInfo.indexOf(QLatin1Char(':'));
        if (colon >= 0 && colon + 1 < userInfo.size())
            return true;
    }
    const qsizetype query = uri.indexOf(QLatin1Char('?'), start);
    if (query < 0)
        return false;
    // Keys are trimmed and values fully decoded, so a percent-encoded password value is still
    // found. An empty value does not count as a password.
    const QUrlQuery settings(uri.mid(query + 1));
    for (const auto& [key, value] : settings.queryItems(QUrl::FullyDecoded))
        if (key.trimmed() == QLatin1String("password") && !value.isEmpty())
            return true;
    return false;
}

QString passwordInUriText()
{
    return QStringLiteral("数据库服务器的地址中不能写密码，请把密码写在 ~/.pgpass 文件或 PGPASSWORD 环境变量中");
}

// The last occurrence of the key wins. A key with no '=' gives an empty value, and a missing key
// gives an empty string.
QString uriSetting(const QString& uri, const QString& key)
{
    const qsizetype query = uri.indexOf(QLatin1Char('?'));
    if (query < 0)
        return {};
    // libpq decodes %XX in keys and values and nothing else ("+" stays a plus); the last one given
    // counts.
    QString value;
    for (const QString& item : uri.mid(query + 1).split(QLatin1Char('&'), Qt::SkipEmptyParts))
        if (QUrl::fromPercentEncoding(item.section(QLatin1Char('='), 0, 0).toUtf8()) == key)
            value = QUrl::fromPercentEncoding(item.section(QLatin1Char('='), 1).toUtf8());
    return value;
}

// Matching uses the decoded key, and kept items are copied undecoded. When no item is left, the
// '?' goes too. Example: "…/db?sslmode=require&x=1" with keys {sslmode} becomes "…/db?x=1".
QString withoutUriSettings(const QString& uri, const QStringList& keys)
{
    const qsizetype query = uri.indexOf(QLatin1Char('?'));
    if (query < 0)
        return uri;
    QStringList kept;
    for (const QString& item : uri.mid(query + 1).split(QLatin1Char('&'), Qt::SkipEmptyParts))
        if (!keys.contains(QUrl::fromPercentEncoding(item.section(QLatin1Char('='), 0, 0).toUtf8())))
            kept << item;
    return kept.isEmpty() ? uri.left(query) : uri.left(query + 1) + kept.join(QLatin1Char('&'));
}

QString requiringVerifiedServer(const QString& uri, const QString& caFile)
{
    // "ssl=true" is libpq's other way of asking for sslmode=require.
    const QString rest =
        withoutUriSettings(uri, {QStringLiteral("sslmode"), QStringLiteral("ssl"), QStringLiteral("sslrootcert")});
    return rest + (rest.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) +
           QStringLiteral("sslmode=verify-full&sslrootcert=") +
           QString::fromLatin1(QUrl::toPercentEncoding(caFile, QByteArrayLiteral("/")));
}

// Both settings must hold. The last occurrence of each key decides, as in uriSetting().
bool requiresVerifiedServer(const QString& uri)
{
    return uriSetting(uri, QStringLiteral("sslmode")) == QLatin1String("verify-full") &&
           !uriSetting(uri, QStringLiteral("sslrootcert")).isEmpty();
}

// probeServer() repeats the server-address test and also refuses a password in the URI, then
// checks the locale over a real connection.
Error checkServerToStore(const QString& uri)
{
    if (!namesServer(uri))
        return notAServer();
    return probeServer(uri);
}

Error writeDataSource(const QString& source)
{
    // Fails when the key cannot be opened or the "DBQ" value cannot be written. Both cases give a
    // NoDataSource error.
    auto key = platform::RegistryStore::openKey(Connection::kDataSourceKey, true);
    if (!key || !key->writeString(QStringLiteral("DBQ"), source))
        return failure(ErrorKind::NoDataSource, QStringLiteral("数据源 Dorvik 的登记无法写入"));
    return {};
}

} // namespace data
