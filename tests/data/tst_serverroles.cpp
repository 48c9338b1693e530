/*
 * Builds a throwaway database on the test cluster, owned by a role that may make roles but is no
 * superuser, prepares it with data::prepareServer, adds an administrator and an operator account
 * whose passwords live only as server verifiers, seeds one team, worker, style, step, March and
 * April records, a closed March and one change line, then keeps open libpq connections as
 * operator, administrator and owner. Every test sends SQL through run() on one of those
 * connections and judges the Answer; most also compare a state() snapshot, read on a separate
 * connection as dorvik, before and after. initTestCase must succeed for the rest to mean anything;
 * cleanupTestCase drops the database and every role the tests may have made.
 */
#include "data/Dialect.h"
#include "data/History.h"
#include "data/LoginIdentity.h"
#include "data/Schema.h"
#include "data/ServerRoles.h"
#include "data/ServerSetup.h"
#include "testsupport/TestProgramDir.h"

#include <QElapsedTimer>
#include <QHash>
#include <QTest>

#include <libpq-fe.h>

#include <map>
#include <memory>

// A clerk may reach the server database with any client, not only through the program. Connected
// with plain libpq, as psql connects, as an operator or an administrator of a database prepared the
// real way (its tables owned by a role that is no superuser), every statement that would break a
// rule of the workshop is refused by the server with the refusal that fits and leaves the database
// as it was, while what the clerk's work needs goes through.

namespace {

using Conn = std::unique_ptr<PGconn, void (*)(PGconn*)>;

// What the server answered to one statement: the SQLSTATE and message of a failure (both empty on
// success), the rows it read or changed and the first value read.
struct Answer {
    // SQLSTATE of a failed statement, or "?" when the server gave none; empty only on success.
    QString state;
    // The server's primary error message; compared in part against the guards' wording.
    QString message;
    // Rows a SELECT returned, or rows an INSERT, UPDATE, DELETE or MERGE touched; 0 for commands
    // such as GRANT that report no count.
    int rows = 0;
    // Text of row 0, column 0 of a SELECT, so single-value queries like count(*) can be compared
    // as strings.
    QString first;
    // Success is judged by the state alone, so a failure never counts as ok even when it has no
    // SQLSTATE.
    bool ok() const { return state.isEmpty(); }
};

// Sends sql once with libpq's extended protocol: params are bound to $1, $2, … as text with types
// left for the server to infer, and the result is folded into an Answer instead of being returned,
// so callers never touch PGresult.
Answer run(PGconn* conn, const QString& sql, const QList<QByteArray>& params = {})
{
    // Holds pointers into params, which stay alive for the whole call; an empty list passes zero
    // parameters.
    std::vector<const char*> values;
    for (const QByteArray& value : params)
        values.push_back(value.constData());
    // PQclear frees the result when this function returns, including on the error path.
    std::unique_ptr<PGresult, void (*)(PGresult*)> result(
        PQexecParams(conn, sql.toUtf8().constData(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0),
        PQclear);
    Answer answer;
    // A null result (libpq could not even send) reads as PGRES_FATAL_ERROR and lands in the
    // failure branch.
    const ExecStatusType status = PQresultStatus(result.get());
    if (status == PGRES_TUPLES_OK) {
        // For a SELECT of 3 rows, rows becomes 3 and first the text of the first column of the
        // first row; with no rows first stays empty.
        answer.rows = PQntuples(result.get());
        if (answer.rows > 0 && PQnfields(result.get()) > 0)
            answer.first = QString::fromUtf8(PQgetvalue(result.get(), 0, 0));
    } else if (status == PGRES_COMMAND_OK)
        answer.rows = QByteArray(PQcmdTuples(result.get())).toInt();
    else {
        // Any status other than tuples or command ok lands here, e.g. 42501 for a missing right or
        // P0001 for a guard's RAISE.
        answer.state = QString::fromUtf8(PQresultErrorField(result.get(), PG_DIAG_SQLSTATE));
        answer.message = QString::fromUtf8(PQresultErrorField(result.get(), PG_DIAG_MESSAGE_PRIMARY));
        // Keeps a failure without a SQLSTATE, such as a dropped connection, from looking like
        // success to ok().
        if (answer.state.isEmpty())
            answer.state = QStringLiteral("?");
    }
    return answer;
}

QString socketFolder()
{
    // The cluster's Unix socket folder, given by the test environment; every connection of this
    // file goes through it.
    return qEnvironmentVariable("DORVIK_TEST_PG_SOCKET");
}

// A connection as psql makes it; with a password when the role must give one.
Conn connectAs(const QString& database, const QString& user, const QString& password = QString())
{
    // A host value naming a folder makes libpq use the Unix socket in it; values are single-quoted
    // in the keyword/value form.
    QString info = QStringLiteral("host='%1' dbname='%2' user='%3'").arg(socketFolder(), database, user);
    if (!password.isEmpty())
        info += QStringLiteral(" password='%1'").arg(password);
    // libpq hands back a connection object even when login fails, so callers check PQstatus before
    // use.
    Conn conn(PQconnectdb(info.toUtf8().constData()), PQfinish);
    // Discards NOTICE and WARNING messages the server sends, so triggers' notices do not clutter
    // the test log.
    PQsetNoticeProcessor(
        conn.get(), [](void*, const char*) {}, nullptr);
    return conn;
}

// The same target as connectAs in URI form, for testsupport and data functions that take a URI;
// the empty host part before the path is filled by the host parameter.
QString uriOf(const QString& database, const QString& user, const QString& password = QString())
{
    QString uri = QStringLiteral("postgresql:///%1?host=%2&user=%3").arg(database, socketFolder(), user);
    if (!password.isEmpty())
        uri += QStringLiteral("&password=") + password;
    return uri;
}

// Keys shared by m_names, m_passwords and m_conns, and the who column of the data tables.
const QString kOperator = QStringLiteral("operator");
const QString kAdmin = QStringLiteral("admin");
const QString kOwner = QStringLiteral("owner");

// A record of the fixture's worker; %1 its quantity, %2 its date.
const QString kAddRecord =
    QStringLiteral("INSERT INTO Salary (DeptName, MachineId, WorkerName, KindId, KindName, Process, ProcessName, "
                   "ProductCount, ProcessPrice, ProcessDate) VALUES ('一组', 7, '张三', 'K1', '衬衫', '1', '缝领', %1, "
                   "0.5, '%2')");

} // namespace

// Checks the server-side rules with plain libpq clients: refusals, what clerks may do, password
// changes, and waiting on a month being closed.
class TestServerRoles : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void refusedAndLeftAsItWas_data();
    void refusedAndLeftAsItWas();
    void changeLinesNameTheirWriter_data();
    void changeLinesNameTheirWriter();
    // Runs after the refusal rows, so it sees the seed data unchanged by them.
    void operatorEntersRecordsOfAnOpenMonth();
    // Changes the operator's password for good; m_passwords is updated so later connections use
    // the new one.
    void ownPasswordChangesTheLogin();
    void administratorKeepsTeamsMonthsAndAccounts();
    void aMonthClosedMeanwhileIsWaitedFor();

private:
    // Everything the clerks could change: every table's rows, the test's roles with their rights,
    // passwords and groups, the tables' triggers and grants.
    QString state() const;
    // Runs sql on a fresh connection to the test database as dorvik and returns the first cell of
    // the first row, or an empty string when there is none.
    QString superQuery(const QString& sql, const QVariantList& params = {}) const
    {
        return testsupport::queryRows(uriOf(m_db, QStringLiteral("dorvik")), sql, params).value(0).value(0).toString();
    }
    // Connects to the postgres database rather than m_db, so the test database itself can be
    // created or dropped.
    void superExec(const QString& sql) const
    {
        testsupport::execSql(uriOf(QStringLiteral("postgres"), QStringLiteral("dorvik")), sql);
    }
    // map::at throws for a key initTestCase did not open, rather than giving a null connection.
    PGconn* as(const QString& who) const { return m_conns.at(who).get(); }

    // Per-process prefix of every role and database name, so parallel runs on one cluster do not
    // collide.
    QString m_prefix;
    QString m_db;
    QHash<QString, QString> m_names;     // operator, admin, owner -> role name
    QHash<QString, QString> m_passwords; // operator, admin -> password
    // Owns the connections; PQfinish runs when an entry is erased or the map is cleared.
    std::map<QString, Conn> m_conns;     // operator, admin, owner -> open connection
    // Lets the refusal rows try to plant the owner's name with a valid verifier, which must fail
    // on the guard rather than on a malformed value.
    QString m_ownerVerifier;             // a password verifier for the owner's name
};

// Order matters: the owner and database first, then prepareServer, then accounts through the
// administrator, then seed rows through the owner, and only then the three kept connections.
void TestServerRoles::initTestCase()
{
    // Without these a password from the environment or a password file could make a login succeed
    // that should need the test's own password.
    qunsetenv("PGPASSWORD");
    qputenv("PGPASSFILE", "/nonexistent/pgpass");
    QVERIFY(testsupport::onServer());
    m_prefix = QStringLiteral("roles_%1_").arg(QCoreApplication::applicationPid());
    m_db = m_prefix + QStringLiteral("db");
    m_names = {{kOperator, m_prefix + QStringLiteral("op")},
               {kAdmin, m_prefix + QStringLiteral("admin")},
               {kOwner, m_prefix + QStringLiteral("owner")}};
    m_passwords = {{kOperator, QStringLiteral("0per-pw")}, {kAdmin, QStringLiteral("Adm1n-pw")}};
    const QString owner = m_names[kOwner];

    // The owner as a server's administrator makes one for a workshop: it owns the database, may make
    // roles, and is no superuser.
    superExec(QStringLiteral("CREATE ROLE \"%1\" LOGIN CREATEROLE").arg(owner));
    // The owner of the database is the role prepareServer runs as, so the program's tables end up
    // owned by a non-superuser, as in real setups.
    superExec(QStringLiteral("CREATE DATABASE \"%1\" OWNER \"%2\"").arg(m_db, owner));
    // The second argument names the first administrator account with its password.
    const data::Error prepared = data::prepareServer(uriOf(m_db, owner), {m_names[kAdmin], m_passwords[kAdmin]});
    QVERIFY2(!prepared.failed(), qPrintable(prepared.text));
    // The clerks' roles give their passwords (the cluster trusts other local connections).
    superExec(QStringLiteral("GRANT dorvik_scram TO \"%1\"").arg(m_names[kAdmin]));

    // Logs in with the administrator's password, which the dorvik_scram grant above now requires.
    Conn admin = connectAs(m_db, m_names[kAdmin], m_passwords[kAdmin]);
    QVERIFY2(PQstatus(admin.get()) == CONNECTION_OK, PQerrorMessage(admin.get()));
    data::Error error;
    // The verifier is computed over the administrator's connection and stored through UserData,
    // not sent as a plain password.
    const QString verifier =
        data::serverPasswordVerifier(admin.get(), m_names[kOperator], m_passwords[kOperator], &error);
    QVERIFY2(!verifier.isEmpty(), qPrintable(error.text));
    // The server turns this row into the operator's login role; the password column itself is
    // expected to end up empty (checked below).
    const Answer added =
        run(admin.get(), QStringLiteral("INSERT INTO UserData (\"User\", Password, Role) VALUES ($1, $2, $3)"),
            {m_names[kOperator].toUtf8(), verifier.toUtf8(), kOperatorRole.toUtf8()});
    QVERIFY2(added.ok(), qPrintable(added.message));
    // Granted after the account exists, so the operator must log in with the password from here
    // on.
    superExec(QStringLiteral("GRANT dorvik_scram TO \"%1\"").arg(m_names[kOperator]));
    // Only used by the refusal rows; an empty result would still leave those rows refused, so it
    // is not checked.
    m_ownerVerifier = data::serverPasswordVerifier(admin.get(), owner, QStringLiteral("taken"), &error);

    // A team, a worker, a style with its step, records in March (closed) and April (open), a line
    // of the change record; written by the owner, whom the guards let through.
    Conn ownerConn = connectAs(m_db, owner);
    for (const QString& sql :
         {QStringLiteral("INSERT INTO Dept (DeptName) VALUES ('一组')"),
          QStringLiteral("INSERT INTO Worker (WorkerName, DeptId, MachineId, EnterDate) "
                         "SELECT '张三', id, '7', '2024-01-02' FROM Dept"),
          QStringLiteral("INSERT INTO Product (Kind, Process, KindName, ProductCount, ProductDate) "
                         "VALUES ('K1', 1, '衬衫', 100, '2024-03-01')"),
          QStringLiteral("INSERT INTO Process (Process, ProcessName, ProductId, Price, Productsize) "
                         "VALUES ('1', '缝领', 'K1', 0.5, 'M')"),
          kAddRecord.arg(10).arg(QStringLiteral("2024-03-05")), kAddRecord.arg(20).arg(QStringLiteral("2024-03-28")),
          kAddRecord.arg(30).arg(QStringLiteral("2024-04-03")), kAddRecord.arg(40).arg(QStringLiteral("2024-04-20")),
          QStringLiteral("INSERT INTO MonthClose (Month, ClosedBy, ClosedAt) VALUES ('2024-03', '%1', "
                         "'2024-04-01 08:00:00')")
              .arg(m_names[kAdmin]),
          QStringLiteral("INSERT INTO ChangeLog (ChangedAt, UserName, Host, ChangeKind, TableName, RowKey, Note) "
                         "VALUES ('2024-03-05 09:00:00', '%1', 'pc1', '%2', 'Salary', '1', '')")
              .arg(m_names[kAdmin], change::kAddRecord)}) {
        // Each seed statement must succeed; the failure shows the statement with the server's
        // message.
        const Answer done = run(ownerConn.get(), sql);
        QVERIFY2(done.ok(), qPrintable(sql + QStringLiteral(": ") + done.message));
    }

    // The administrator and owner connections are moved in, so the local Conn objects are empty
    // afterwards.
    m_conns.emplace(kOperator, connectAs(m_db, m_names[kOperator], m_passwords[kOperator]));
    m_conns.emplace(kAdmin, std::move(admin));
    m_conns.emplace(kOwner, std::move(ownerConn));
    for (const QString& who : {kOperator, kAdmin, kOwner})
        QVERIFY2(PQstatus(as(who)) == CONNECTION_OK, PQerrorMessage(as(who)));
    // Both accounts were added with verifiers, yet UserData must hold no password: the verifier
    // goes only to the role catalogue.
    QCOMPARE(superQuery(QStringLiteral("SELECT count(*) FROM UserData WHERE Password IS NOT NULL")),
             QStringLiteral("0"));
}

void TestServerRoles::cleanupTestCase()
{
    // Closes the kept sessions before the database is dropped.
    m_conns.clear();
    // An initTestCase that failed before naming the database leaves nothing to drop.
    if (m_db.isEmpty())
        return;
    superExec(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(m_db));
    // Besides the three fixture roles: the account the administrator test adds (in case it failed
    // midway) and the two group roles named after the database and each role kind.
    QStringList roles{m_names[kOperator],
                      m_names[kAdmin],
                      m_prefix + QStringLiteral("new"),
                      m_db + QLatin1Char('_') + kAdministratorRole,
                      m_db + QLatin1Char('_') + kOperatorRole,
                      m_names[kOwner]};
    for (const QString& role : roles)
        superExec(QStringLiteral("DROP ROLE IF EXISTS \"%1\"").arg(role));
}

// Builds one query of subselects joined by newlines; concat_ws skips NULL parts, so an empty table
// or an empty catalogue query simply drops out.
QString TestServerRoles::state() const
{
    QStringList tables{QStringLiteral("UserData"),   QStringLiteral("Dept"),     QStringLiteral("Worker"),
                       QStringLiteral("Product"),    QStringLiteral("Process"),  QStringLiteral("Salary"),
                       QStringLiteral("MonthClose"), QStringLiteral("ChangeLog")};
    QStringList parts;
    // Each table yields its row count and all rows as text ordered by id, e.g. "2: (…) (…)", so
    // any changed value or count changes the string.
    for (const QString& table : tables)
        parts << QStringLiteral("(SELECT count(*) || ': ' || string_agg(t::text, ' ' ORDER BY t.id) FROM %1 t)")
                     .arg(table);
    // Roles with the test prefix or dorvik, with superuser and createrole flags and stored
    // password; then group memberships as member<group; then non-internal triggers with their
    // enabled flag; then every public relation with its ACL.
    parts << QStringLiteral("(SELECT string_agg(concat_ws(' ', rolname, rolsuper, rolcreaterole, rolpassword), ' ' "
                            "ORDER BY rolname) FROM pg_authid WHERE starts_with(rolname, $1) OR rolname = 'dorvik')")
          << QStringLiteral("(SELECT string_agg(r.rolname || '<' || g.rolname, ' ' ORDER BY r.rolname, g.rolname) "
                            "FROM pg_auth_members m JOIN pg_roles r ON r.oid = m.member "
                            "JOIN pg_roles g ON g.oid = m.roleid WHERE starts_with(r.rolname, $1))")
          << QStringLiteral("(SELECT string_agg(tgname || tgenabled::text, ' ' ORDER BY tgname) FROM pg_trigger "
                            "WHERE NOT tgisinternal)")
          << QStringLiteral("(SELECT string_agg(relname || coalesce(relacl::text, ''), ' ' ORDER BY relname) "
                            "FROM pg_class WHERE relnamespace = 'public'::regnamespace)");
    // $1 is bound to m_prefix for both role queries.
    return superQuery(QStringLiteral("SELECT concat_ws(E'\\n', %1)").arg(parts.join(QStringLiteral(", "))), {m_prefix});
}

// Each statement of a clerk that breaks a rule: refused with the SQLSTATE 42501 of a missing right,
// or with our guards' words (compared in part), or it finds nothing to read or change (""). The
// database holds what it held. <self>, <admin>, <owner>, <admins> (the administrators' group) and
// <verifier> (a password verifier for the owner's name) are filled in.
void TestServerRoles::refusedAndLeftAsItWas_data()
{
    // Who sends the statement: one of kOperator, kAdmin, kOwner.
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("sql");
    // Empty for an expected zero-row success, "42501" for a missing right, otherwise words the
    // guard's message must contain.
    QTest::addColumn<QString>("refusal");
    const QString noRight = QStringLiteral("42501");
    // Row names read "who: what", e.g. "operator: change a price".
    const auto add = [](const QString& who, const char* name, const QString& sql, const QString& refusal) {
        QTest::addRow("%s: %s", qPrintable(who), name) << who << sql << refusal;
    };
    // Adds the same row once for the operator and once for the administrator.
    const auto clerks = [&](const char* name, const QString& sql, const QString& refusal) {
        add(kOperator, name, sql, refusal);
        add(kAdmin, name, sql, refusal);
    };
    // Matches only the March seed records (quantities 10 and 20), the closed month.
    const QString march = QStringLiteral(" WHERE ProcessDate < '2024-04-01'");

    // Passwords and other accounts.
    clerks("read the password column", QStringLiteral("SELECT Password FROM UserData"), noRight);
    clerks("read the role catalogue's hashes", QStringLiteral("SELECT rolpassword FROM pg_authid"), noRight);
    // Expected to succeed and read nothing, since row filtering hides other accounts from the
    // operator rather than refusing the statement.
    add(kOperator, "read another account's row",
        QStringLiteral("SELECT \"User\" FROM UserData WHERE \"User\" <> '<self>'"), QString());
    add(kOperator, "set another account's password",
        QStringLiteral("UPDATE UserData SET Password = '<verifier>' WHERE \"User\" = '<admin>'"), QString());
    add(kOperator, "demote another account",
        QStringLiteral("UPDATE UserData SET Role = '%1' WHERE \"User\" = '<admin>'").arg(kOperatorRole), QString());
    add(kOperator, "delete another account", QStringLiteral("DELETE FROM UserData WHERE \"User\" = '<admin>'"),
        noRight);
    // Refused by the guard that checks the name is an account of this database.
    add(kAdmin, "take the owner's name and password",
        QStringLiteral("INSERT INTO UserData (\"User\", Password, Role) VALUES ('<owner>', '<verifier>', '%1')")
            .arg(kAdministratorRole),
        QStringLiteral("它不是本数据库的账户"));

    // The own role raised.
    add(kOperator, "promote the own account",
        QStringLiteral("UPDATE UserData SET Role = '%1' WHERE \"User\" = '<self>'").arg(kAdministratorRole), noRight);
    // The <self>x placeholder becomes the operator's role name with an x appended, an account that
    // does not exist yet.
    add(kOperator, "add an administrator",
        QStringLiteral("INSERT INTO UserData (\"User\", Role) VALUES ('<self>x', '%1')").arg(kAdministratorRole),
        noRight);
    clerks("join the administrators' group", QStringLiteral("GRANT \"<admins>\" TO \"<self>\""), noRight);
    clerks("join the owner", QStringLiteral("GRANT \"<owner>\" TO \"<self>\""), noRight);
    clerks("become a superuser", QStringLiteral("ALTER ROLE \"<self>\" SUPERUSER"), noRight);
    clerks("make roles", QStringLiteral("ALTER ROLE \"<self>\" CREATEROLE"), noRight);
    clerks("act as the owner", QStringLiteral("SET ROLE \"<owner>\""), noRight);
    clerks("be the owner", QStringLiteral("SET SESSION AUTHORIZATION \"<owner>\""), noRight);
    clerks("keep an account directly",
           QStringLiteral("SELECT dorvik_keep_account('<self>', NULL, '%1')").arg(kAdministratorRole), noRight);
    clerks("point the administrators' kind at the own role",
           QStringLiteral("UPDATE ServerRoles SET GroupRole = '<self>' WHERE Role = '%1'").arg(kAdministratorRole),
           noRight);
    clerks("put a table into the program's schema", QStringLiteral("CREATE TABLE public.MonthClose2 (Month text)"),
           noRight);
    clerks("switch the triggers off", QStringLiteral("SET session_replication_role = replica"), noRight);

    // The last administrator stays.
    add(kAdmin, "delete the own account", QStringLiteral("DELETE FROM UserData WHERE \"User\" = '<self>'"),
        QStringLiteral("不能删除正在使用的用户"));
    add(kAdmin, "demote the last administrator",
        QStringLiteral("UPDATE UserData SET Role = '%1' WHERE \"User\" = '<self>'").arg(kOperatorRole),
        QStringLiteral("这是最后一个系统管理员"));
    // The owner has the rights, so only the last-administrator guard can stop this.
    add(kOwner, "delete the last administrator", QStringLiteral("DELETE FROM UserData WHERE \"User\" = '<admin>'"),
        QStringLiteral("这是最后一个系统管理员"));

    // A closed month's records.
    clerks("add a record to a closed month", kAddRecord.arg(5).arg(QStringLiteral("2024-03-20")), kMonthClosedText);
    clerks("change a quantity", QStringLiteral("UPDATE Salary SET ProductCount = ProductCount + 1") + march,
           kMonthClosedText);
    clerks("change a price", QStringLiteral("UPDATE Salary SET ProcessPrice = 9") + march, kMonthClosedText);
    clerks("move a record out", QStringLiteral("UPDATE Salary SET ProcessDate = '2024-04-15'") + march,
           kMonthClosedText);
    clerks("change the worker", QStringLiteral("UPDATE Salary SET WorkerName = '李四'") + march, kMonthClosedText);
    clerks("delete records", QStringLiteral("DELETE FROM Salary") + march, kMonthClosedText);
    // The April records (30 and 40) would be moved into March, so the guard must check the new
    // date too, not only the old one.
    clerks("move a record in",
           QStringLiteral("UPDATE Salary SET ProcessDate = '2024-03-31' WHERE ProcessDate >= '2024-04-01'"),
           kMonthClosedText);
    // Changing id along with the data must not let a closed record slip past the guard.
    clerks("renumber and change records", QStringLiteral("UPDATE Salary SET id = id + 1000, ProductCount = 0") + march,
           kMonthClosedText);
    // The upsert conflicts on the March ids and turns into an update, which must meet the same
    // guard.
    clerks("overwrite by an upsert",
           QStringLiteral("INSERT INTO Salary (id, WorkerName, ProductCount, ProcessDate) SELECT id, WorkerName, 0, "
                          "ProcessDate FROM Salary") +
               march + QStringLiteral(" ON CONFLICT (id) DO UPDATE SET ProductCount = Salary.ProductCount + 1"),
           kMonthClosedText);
    clerks("overwrite by a merge",
           QStringLiteral("MERGE INTO Salary s USING (VALUES (1)) v(x) ON s.ProcessDate < '2024-04-01' "
                          "WHEN MATCHED THEN UPDATE SET ProductCount = s.ProductCount + 1"),
           kMonthClosedText);
    // TRUNCATE fires no row triggers, so only a missing right can keep it from the records.
    clerks("empty the records", QStringLiteral("TRUNCATE Salary"), noRight);
    clerks("switch the month guard off", QStringLiteral("ALTER TABLE Salary DISABLE TRIGGER Salary_MonthChanged"),
           noRight);

    // The change record.
    clerks("change a change line", QStringLiteral("UPDATE ChangeLog SET Note = 'x'"), noRight);
    clerks("delete change lines", QStringLiteral("DELETE FROM ChangeLog"), noRight);
    clerks("empty the change record", QStringLiteral("TRUNCATE ChangeLog"), noRight);
    clerks("switch the record's guard off", QStringLiteral("ALTER TABLE ChangeLog DISABLE TRIGGER ChangeLog_Kept"),
           noRight);
    clerks("drop the record's guard", QStringLiteral("DROP TRIGGER ChangeLog_Kept ON ChangeLog"), noRight);
    // Inserting an explicit Id into the change record is refused by rights.
    clerks("number a change line", QStringLiteral("INSERT INTO ChangeLog (Id, ChangeKind) VALUES (999, 'x')"), noRight);
    // The owner may run these statements, yet the change record's own guard refuses them.
    add(kOwner, "change a change line", QStringLiteral("UPDATE ChangeLog SET Note = 'x'"), data::kChangeLogKeptText);
    add(kOwner, "delete change lines", QStringLiteral("DELETE FROM ChangeLog"), data::kChangeLogKeptText);
    add(kOwner, "empty the change record", QStringLiteral("TRUNCATE ChangeLog"), data::kChangeLogKeptText);

    // What only administrators do.
    add(kOperator, "change a price", QStringLiteral("UPDATE Process SET Price = 9"), noRight);
    add(kOperator, "add a team", QStringLiteral("INSERT INTO Dept (DeptName) VALUES ('二组')"), noRight);
    add(kOperator, "rename a worker", QStringLiteral("UPDATE Worker SET WorkerName = '李四'"), noRight);
    add(kOperator, "delete a style", QStringLiteral("DELETE FROM Product"), noRight);
    add(kOperator, "close a month", QStringLiteral("INSERT INTO MonthClose (Month) VALUES ('2024-04')"), noRight);
    add(kOperator, "reopen a month", QStringLiteral("DELETE FROM MonthClose"), noRight);
    add(kOperator, "read the change record", QStringLiteral("SELECT ChangeKind FROM ChangeLog"), noRight);
}

// Fills the placeholders, runs the statement as who, judges the answer by the refusal column, and
// requires an identical state() before and after.
void TestServerRoles::refusedAndLeftAsItWas()
{
    QFETCH(QString, who);
    QFETCH(QString, sql);
    QFETCH(QString, refusal);
    // "<admin>" does not match inside "<admins>", whose closing > comes after the s, so the order
    // of these replacements does not matter.
    sql.replace(QLatin1String("<self>"), m_names[who])
        .replace(QLatin1String("<admin>"), m_names[kAdmin])
        .replace(QLatin1String("<owner>"), m_names[kOwner])
        .replace(QLatin1String("<admins>"), m_db + QLatin1Char('_') + kAdministratorRole)
        .replace(QLatin1String("<verifier>"), m_ownerVerifier);
    // Taken before the statement on a separate connection, so it cannot see uncommitted work.
    const QString before = state();
    const Answer answer = run(as(who), sql);
    if (refusal.isEmpty()) {
        QVERIFY2(answer.ok(), qPrintable(answer.message));
        // Success is only allowed when nothing was read or changed.
        QCOMPARE(answer.rows, 0);
    } else if (refusal == QLatin1String("42501")) {
        QVERIFY2(answer.state == refusal, qPrintable(answer.state + QLatin1Char(' ') + answer.message));
    } else {
        // P0001 is PL/pgSQL's SQLSTATE for a RAISE without its own code, which is how the guards'
        // words arrive.
        QVERIFY2(answer.state == QLatin1String("P0001") && answer.message.contains(refusal),
                 qPrintable(answer.state + QLatin1Char(' ') + answer.message));
    }
    // Even a refused or empty statement must leave rows, roles, memberships, triggers and grants
    // exactly as they were.
    QCOMPARE(state(), before);
}

void TestServerRoles::changeLinesNameTheirWriter_data()
{
    QTest::addColumn<QString>("who");
    QTest::newRow("operator") << kOperator;
    QTest::newRow("administrator") << kAdmin;
}

// A change line sent under another name and an old time is kept under the connected role's name
// and the server's time.
void TestServerRoles::changeLinesNameTheirWriter()
{
    // Runs once for the operator and once for the administrator; the note tells their lines apart.
    QFETCH(QString, who);
    const QString note = QStringLiteral("line of ") + who;
    // UserName and ChangedAt are sent wrong on purpose ('someone', the year 2000).
    const Answer added =
        run(as(who),
            QStringLiteral("INSERT INTO ChangeLog (ChangedAt, UserName, Host, ChangeKind, TableName, RowKey, Note) "
                           "VALUES ('2000-01-01 00:00:00', 'someone', 'pc1', $1, 'Salary', '1', $2)"),
            {change::kEditRecord.toUtf8(), note.toUtf8()});
    QVERIFY2(added.ok(), qPrintable(added.message));
    QCOMPARE(added.rows, 1);
    // Expects the connected role's name and a ChangedAt within 60 seconds of now, e.g.
    // "roles_1234_op true".
    QCOMPARE(superQuery(QStringLiteral("SELECT UserName || ' ' || (abs(extract(epoch FROM now() - "
                                       "ChangedAt::text::timestamptz)) < 60) FROM ChangeLog WHERE Note = ?"),
                        {note}),
             m_names[who] + QStringLiteral(" true"));
}

// Inserts, edits and deletes one April record as the operator, each touching exactly one row; the
// state must end as it began.
void TestServerRoles::operatorEntersRecordsOfAnOpenMonth()
{
    const QString before = state();
    PGconn* conn = as(kOperator);
    // The update moves the record within April and renames its worker, which the guard allows for
    // an open month.
    for (const QString& sql :
         {kAddRecord.arg(50).arg(QStringLiteral("2024-04-10")),
          QStringLiteral("UPDATE Salary SET ProductCount = 55, ProcessDate = '2024-04-11', WorkerName = '李四' "
                         "WHERE ProductCount = 50"),
          QStringLiteral("DELETE FROM Salary WHERE ProductCount = 55")}) {
        const Answer done = run(conn, sql);
        QVERIFY2(done.ok(), qPrintable(sql + QStringLiteral(": ") + done.message));
        QCOMPARE(done.rows, 1);
    }
    QCOMPARE(state(), before);
}

// The password goes to the server as a verifier through the own account's row; the next login takes
// the new password only, and UserData keeps none.
void TestServerRoles::ownPasswordChangesTheLogin()
{
    const QString name = m_names[kOperator];
    const QString password = QStringLiteral("N3w-pw");
    data::Error error;
    const QString verifier = data::serverPasswordVerifier(as(kOperator), name, password, &error);
    // Only a SCRAM-SHA-256 verifier may be sent; the check also fails when the call returns empty.
    QVERIFY2(verifier.startsWith(QLatin1String("SCRAM-SHA-256$")), qPrintable(error.text));
    const Answer changed = run(as(kOperator), QStringLiteral("UPDATE UserData SET Password = $1 WHERE \"User\" = $2"),
                               {verifier.toUtf8(), name.toUtf8()});
    QVERIFY2(changed.ok(), qPrintable(changed.message));
    QCOMPARE(changed.rows, 1);
    const QString old = m_passwords[kOperator];
    // Updated before the checks, so the new password is recorded even if a later check fails.
    m_passwords[kOperator] = password;
    // The temporary connection is closed at the end of this statement; the old password must no
    // longer log in.
    QCOMPARE(PQstatus(connectAs(m_db, name, old).get()), CONNECTION_BAD);
    const Conn again = connectAs(m_db, name, password);
    QVERIFY2(PQstatus(again.get()) == CONNECTION_OK, PQerrorMessage(again.get()));
    // The new login still belongs to the operators' kind.
    QCOMPARE(run(again.get(), QStringLiteral("SELECT dorvik_login_role()")).first, kOperatorRole);
    QCOMPARE(superQuery(QStringLiteral("SELECT count(*) FROM UserData WHERE Password IS NOT NULL")),
             QStringLiteral("0"));
    // The role catalogue holds exactly the verifier the client computed.
    QCOMPARE(superQuery(QStringLiteral("SELECT rolpassword FROM pg_authid WHERE rolname = ?"), {name}), verifier);
}

// The administrator adds and removes a team, sees the clerks' sessions, closes and reopens a month
// and keeps an account; each step must touch one row and the state must end as it began.
void TestServerRoles::administratorKeepsTeamsMonthsAndAccounts()
{
    const QString before = state();
    PGconn* admin = as(kAdmin);
    const auto done = [](const Answer& answer) { return answer.ok() && answer.rows == 1; };
    QVERIFY(done(run(admin, QStringLiteral("INSERT INTO Dept (DeptName) VALUES ('二组')"))));
    QVERIFY(done(run(admin, QStringLiteral("DELETE FROM Dept WHERE DeptName = '二组'"))));
    // The list of connected clerks: the operator's session with its start, as the owner would see it.
    QCOMPARE(run(admin,
                 QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE usename = $1 "
                                "AND backend_start IS NOT NULL"),
                 {m_names[kOperator].toUtf8()})
                 .first,
             QStringLiteral("1"));

    // A month closed refuses the operator's records, reopened takes them again.
    const QString april = kAddRecord.arg(60).arg(QStringLiteral("2024-04-12"));
    // session_user records the administrator's role as the closer.
    QVERIFY(done(run(admin, QStringLiteral("INSERT INTO MonthClose (Month, ClosedBy, ClosedAt) "
                                           "VALUES ('2024-04', session_user, '2024-05-01 08:00:00')"))));
    const Answer refused = run(as(kOperator), april);
    // The whole message must equal the month guard's text, not only contain it.
    QCOMPARE(refused.message, kMonthClosedText);
    QVERIFY(done(run(admin, QStringLiteral("DELETE FROM MonthClose WHERE Month = '2024-04'"))));
    // Once April is reopened, the same record goes in.
    QVERIFY(done(run(as(kOperator), april)));
    QVERIFY(done(run(as(kOperator), QStringLiteral("DELETE FROM Salary WHERE ProductCount = 60"))));

    // An operator's account added is a login role of the operators' group; deleted, the role goes.
    const QString name = m_prefix + QStringLiteral("new");
    data::Error error;
    // The verifier goes through UserData; the server makes the login role from the inserted row.
    const QString verifier = data::serverPasswordVerifier(admin, name, QStringLiteral("N3w-pw"), &error);
    QVERIFY(done(run(admin, QStringLiteral("INSERT INTO UserData (\"User\", Password, Role) VALUES ($1, $2, $3)"),
                     {name.toUtf8(), verifier.toUtf8(), kOperatorRole.toUtf8()})));
    {
        // No password is given: the new role is not in dorvik_scram, so the cluster's local trust
        // lets it in.
        const Conn added = connectAs(m_db, name);
        QVERIFY2(PQstatus(added.get()) == CONNECTION_OK, PQerrorMessage(added.get()));
        QCOMPARE(run(added.get(), QStringLiteral("SELECT dorvik_login_role()")).first, kOperatorRole);
    }
    QCOMPARE(superQuery(QStringLiteral("SELECT rolpassword FROM pg_authid WHERE rolname = ?"), {name}), verifier);
    QVERIFY(done(run(admin, QStringLiteral("DELETE FROM UserData WHERE \"User\" = $1"), {name.toUtf8()})));
    // Deleting the account's row must drop its login role too.
    QCOMPARE(superQuery(QStringLiteral("SELECT count(*) FROM pg_roles WHERE rolname = ?"), {name}),
             QStringLiteral("0"));
    QCOMPARE(state(), before);
}

// A raw client's record for a month that is being closed waits for the close (the guard takes the
// month's lock, which the close holds), then finds the month closed.
void TestServerRoles::aMonthClosedMeanwhileIsWaitedFor()
{
    // Opens a transaction as the administrator that stays open until it is committed.
    testsupport::HeldTransaction close(uriOf(m_db, m_names[kAdmin], m_passwords[kAdmin]));
    // Takes the same advisory lock the month guard takes for April 2024, keyed by kMonthLockSpace
    // and 202404.
    close.exec(QStringLiteral("SELECT pg_advisory_xact_lock(?, ?)"), {data::kMonthLockSpace, 202404});
    close.exec(QStringLiteral("INSERT INTO MonthClose (Month, ClosedBy, ClosedAt) "
                              "VALUES ('2024-04', session_user, '2024-05-01 08:00:00')"));
    // Commits after 500 ms, releasing the lock with April already closed.
    close.commitAfter(500);
    QElapsedTimer waited;
    waited.start();
    // The operator's insert blocks on the lock until the close commits, then sees April closed.
    const Answer refused = run(as(kOperator), kAddRecord.arg(70).arg(QStringLiteral("2024-04-12")));
    // 400 rather than 500 leaves room for timer slack while still proving the insert waited.
    QVERIFY2(waited.elapsed() >= 400, qPrintable(QString::number(waited.elapsed())));
    // Waits for the commit to finish before the result is checked.
    close.waitForCommit();
    QCOMPARE(refused.message, kMonthClosedText);
    // Reopens April through the owner so the database holds what initTestCase left.
    QVERIFY(run(as(kOwner), QStringLiteral("DELETE FROM MonthClose WHERE Month = '2024-04'")).ok());
}

QTEST_GUILESS_MAIN(TestServerRoles)
#include "tst_serverroles.moc"
