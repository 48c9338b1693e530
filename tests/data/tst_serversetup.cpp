#include "data/Backup.h"
#include "data/PgEngine.h"
#include "data/Schema.h"
#include "data/ServerSetup.h"
#include "platform/DbFileBlock.h"
#include "testsupport/TestProgramDir.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <libpq-fe.h>

using data::ErrorKind;

namespace {

// The test cluster's socket folder; empty when the tests run on files.
QString clusterSocket()
{
    return testsupport::onServer() ? qEnvironmentVariable("DORVIK_TEST_PG_SOCKET") : QString();
}

QString databaseUri(const QString& database, const QString& user = QStringLiteral("dorvik"))
{
    return QStringLiteral("postgresql:///%1?host=%2&user=%3").arg(database, clusterSocket(), user);
}

// Runs one statement as the cluster's superuser on the given database; the first row's first value.
QString adminQuery(const QString& database, const QString& sql)
{
    PGconn* conn = PQconnectdb(databaseUri(database).toUtf8().constData());
    PGresult* result = PQexec(conn, sql.toUtf8().constData());
    const ExecStatusType status = PQresultStatus(result);
    QString value;
    if (status == PGRES_TUPLES_OK && PQntuples(result) > 0)
        value = QString::fromUtf8(PQgetvalue(result, 0, 0));
    const QString message = QString::fromUtf8(PQerrorMessage(conn));
    PQclear(result);
    PQfinish(conn);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        qFatal("%s: %s", qPrintable(sql), qPrintable(message));
    return value;
}

int tableCount(const QString& database)
{
    return adminQuery(database, QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'")).toInt();
}

// A database file of the program with teams, workers and records whose names differ only in the
// letter case of a letter outside ASCII, which the file keeps apart.
void fillWithNamesOfOtherScripts(const QString& path)
{
    using testsupport::execSql;
    execSql(path, "INSERT INTO Dept (id, DeptName) VALUES (1, 'Ärmel组'), (2, 'ärmel组')");
    execSql(path, "INSERT INTO Worker (id, WorkerName, DeptId, MachineId) VALUES (1, 'Émile', 1, '7'), "
                  "(2, 'émile', 1, '7')");
    execSql(path, "INSERT INTO Salary (id, DeptName, MachineId, WorkerName, ProductCount, ProcessPrice, ProcessDate) "
                  "VALUES (1, 'Ärmel组', 7, 'Émile', 10, 0.5, '2024-03-01'), (2, 'Ärmel组', 7, 'émile', 20, 0.5, "
                  "'2024-03-01'), (3, 'ärmel组', 7, 'émile', 30, 0.5, '2024-03-02')");
}

} // namespace

class TestServerSetup : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void serverVersionProblem_data();
    void serverVersionProblem();
    void passwordInTheUri_data();
    void passwordInTheUri();
    void requiringAVerifiedServerKeepsTheOtherSettings_data();
    void requiringAVerifiedServerKeepsTheOtherSettings();
    void probeNamesTheCause_data();
    void probeNamesTheCause();
    void prepareRefusesADatabaseWithTables_data();
    void prepareRefusesADatabaseWithTables();
    void preparedDatabaseIsAcceptedOnce();
    void anotherCharacterTypeIsRefused_data();
    void anotherCharacterTypeIsRefused();
    void namesOfOtherScriptsStayApart();
    void migrateReadsTheFileTheProgramClosed();
    void theMissingRightIsNamedWithTheCommandThatGivesIt();

private:
    QString m_prefix;
    // The first administrator of each database prepared: a role name of its own in the cluster.
    data::ServerAccount admin()
    {
        static int count = 0;
        return {QStringLiteral("%1admin%2").arg(m_prefix).arg(++count), QStringLiteral("Adm1n-pw")};
    }
    bool m_otherCharacterType = false; // the database "utf8ctype" could be made
    QTemporaryDir m_noServer;          // a socket folder where no server listens
};

void TestServerSetup::initTestCase()
{
    // libpq's own sources of a password stay out of the cases that test a missing one.
    qunsetenv("PGPASSWORD");
    qputenv("PGPASSFILE", m_noServer.filePath(QStringLiteral("no-pgpass")).toUtf8());
    m_prefix = QStringLiteral("setup_%1_").arg(QCoreApplication::applicationPid());
    if (clusterSocket().isEmpty())
        return;
    for (const char* name : {"empty", "fresh", "foreign", "letters", "closed", "rights"})
        adminQuery(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE %1%2").arg(m_prefix, name));
    adminQuery(m_prefix + QStringLiteral("foreign"), QStringLiteral("CREATE TABLE notes (id int, text text)"));
    adminQuery(QStringLiteral("postgres"), QStringLiteral("CREATE ROLE %1clerk LOGIN").arg(m_prefix));
    // Many installations make their databases with the locale C.UTF-8 (where the machine has it).
    PGconn* conn = PQconnectdb(databaseUri(QStringLiteral("postgres")).toUtf8().constData());
    PGresult* made = PQexec(conn, QStringLiteral("CREATE DATABASE %1utf8ctype TEMPLATE template0 ENCODING 'UTF8' "
                                                 "LC_COLLATE 'C.UTF-8' LC_CTYPE 'C.UTF-8'")
                                      .arg(m_prefix)
                                      .toUtf8()
                                      .constData());
    m_otherCharacterType = PQresultStatus(made) == PGRES_COMMAND_OK;
    PQclear(made);
    PQfinish(conn);
}

void TestServerSetup::cleanupTestCase()
{
    if (clusterSocket().isEmpty())
        return;
    for (const char* name : {"empty", "fresh", "foreign", "letters", "closed", "rights", "utf8ctype"})
        adminQuery(QStringLiteral("postgres"), QStringLiteral("DROP DATABASE IF EXISTS %1%2").arg(m_prefix, name));
    adminQuery(QStringLiteral("postgres"), QStringLiteral("DROP ROLE IF EXISTS %1clerk").arg(m_prefix));
}

void TestServerSetup::serverVersionProblem_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("shown"); // empty: accepted
    QTest::newRow("9.6.24") << 90624 << "9.6.24";
    QTest::newRow("12.5") << 120005 << "12.5";
    QTest::newRow("12.99") << 129999 << "12.9999";
    QTest::newRow("13.0") << 130000 << "";
    QTest::newRow("15.18") << 150018 << "";
    QTest::newRow("17.2") << 170002 << "";
}

void TestServerSetup::serverVersionProblem()
{
    QFETCH(int, version);
    QFETCH(QString, shown);
    const QString problem = data::serverVersionProblem(version);
    if (shown.isEmpty()) {
        QCOMPARE(problem, QString());
        return;
    }
    QCOMPARE(problem, QStringLiteral("数据库服务器的版本太旧（%1），本程序需要 PostgreSQL 13 或更新的版本").arg(shown));
}

void TestServerSetup::passwordInTheUri_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<bool>("carries");
    QTest::newRow("user and password") << "postgresql://clerk:secret@db.example/dorvik" << true;
    QTest::newRow("short scheme") << "postgres://clerk:secret@db.example:5432/dorvik" << true;
    QTest::newRow("encoded at sign in the password") << "postgresql://clerk:se%40cret@db.example/dorvik" << true;
    QTest::newRow("password setting") << "postgresql:///dorvik?host=/run/pg&password=secret" << true;
    QTest::newRow("user only") << "postgresql://clerk@db.example/dorvik" << false;
    QTest::newRow("empty password") << "postgresql://clerk:@db.example/dorvik" << false;
    QTest::newRow("port, no user") << "postgresql://db.example:5432/dorvik" << false;
    QTest::newRow("IPv6 host") << "postgresql://clerk@[::1]:5432/dorvik" << false;
    QTest::newRow("colon and at sign in a setting") << "postgresql://db/dorvik?application_name=a:b@c" << false;
    QTest::newRow("socket folder") << "postgresql:///dorvik?host=/run/pg&user=clerk" << false;
    QTest::newRow("a file") << "/home/clerk:secret@x/DorvikSalary.mdb" << false;
}

void TestServerSetup::passwordInTheUri()
{
    QFETCH(QString, uri);
    QFETCH(bool, carries);
    QCOMPARE(data::carriesPassword(uri), carries);
    if (!carries)
        return;
    // Every way in refuses it before any connection, and none repeats the address.
    const auto refusedAlike = [](const data::Error& refused) {
        return refused.kind == ErrorKind::AccessDenied && refused.text == data::passwordInUriText();
    };
    QVERIFY(refusedAlike(data::checkServerToStore(uri)));
    QVERIFY(refusedAlike(data::probeServer(uri)));
    QVERIFY(refusedAlike(data::prepareServer(uri, admin())));
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("DorvikSalary.mdb"));
    testsupport::createDatabaseFile(file);
    const data::CopyOutcome migrated = data::migrateToServer(file, uri);
    QVERIFY(!migrated.ok);
    QVERIFY2(migrated.message.startsWith(data::passwordInUriText()), qPrintable(migrated.message));
    QVERIFY2(!migrated.message.contains(QStringLiteral("secret")), qPrintable(migrated.message));
}

void TestServerSetup::requiringAVerifiedServerKeepsTheOtherSettings_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("caFile");
    QTest::addColumn<QString>("required");
    const QString verify = QStringLiteral("sslmode=verify-full&sslrootcert=/etc/dorvik/ca.crt");
    QTest::newRow("no settings") << "postgresql://db/dorvik"
                                 << "/etc/dorvik/ca.crt"
                                 << "postgresql://db/dorvik?" + verify;
    QTest::newRow("a former choice replaced")
        << "postgresql://db/dorvik?sslmode=require&connect_timeout=3&sslrootcert=/old.crt"
        << "/etc/dorvik/ca.crt"
        << "postgresql://db/dorvik?connect_timeout=3&" + verify;
    QTest::newRow("ssl=true and an encoded key go too")
        << "postgresql://db/dorvik?ssl=true&%73slmode=disable&application_name=a%26b"
        << "/etc/dorvik/ca.crt"
        << "postgresql://db/dorvik?application_name=a%26b&" + verify;
    QTest::newRow("only TLS settings") << "postgresql://db/dorvik?sslmode=prefer"
                                       << "/etc/dorvik/ca.crt"
                                       << "postgresql://db/dorvik?" + verify;
    QTest::newRow("a path that needs encoding")
        << "postgresql:///dorvik?host=/run/pg"
        << "/home/李/ca&b+c 1.crt"
        << "postgresql:///dorvik?host=/run/pg&sslmode=verify-full&sslrootcert=/home/%E6%9D%8E/ca%26b%2Bc%201.crt";
}

// The window's box writes sslmode=verify-full and the CA file into the address the administrator
// typed; reading the address again gives back the file, as libpq decodes it.
void TestServerSetup::requiringAVerifiedServerKeepsTheOtherSettings()
{
    QFETCH(QString, uri);
    QFETCH(QString, caFile);
    QFETCH(QString, required);
    QVERIFY(!data::requiresVerifiedServer(uri));
    const QString made = data::requiringVerifiedServer(uri, caFile);
    QCOMPARE(made, required);
    QVERIFY(data::requiresVerifiedServer(made));
    QCOMPARE(data::uriSetting(made, QStringLiteral("sslrootcert")), caFile);
    QCOMPARE(data::requiringVerifiedServer(made, caFile), made);
}

void TestServerSetup::probeNamesTheCause_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("cause");
    QTest::newRow("not a server") << "/tmp/DorvikSalary.mdb" << int(ErrorKind::NoDataSource) << "postgresql://";
    QTest::newRow("no server at the socket folder")
        << QStringLiteral("postgresql:///dorvik?host=%1").arg(m_noServer.path()) << int(ErrorKind::ConnectionLost)
        << "无法连接数据库服务器";
    if (clusterSocket().isEmpty())
        return;
    // The password from libpq's own means: PGPASSWORD holds "wrong" in this row.
    QTest::newRow("password refused") << databaseUri(QStringLiteral("postgres"), QStringLiteral("dorvik_pw"))
                                      << int(ErrorKind::AccessDenied) << "拒绝了用户名或密码";
    QTest::newRow("password missing") << databaseUri(QStringLiteral("postgres"), QStringLiteral("dorvik_pw"))
                                      << int(ErrorKind::AccessDenied) << "要求密码";
    QTest::newRow("empty database") << databaseUri(m_prefix + QStringLiteral("empty")) << int(ErrorKind::NotOurs)
                                    << "不是本系统的数据库";
    QTest::newRow("another program's database")
        << databaseUri(m_prefix + QStringLiteral("foreign")) << int(ErrorKind::NotOurs) << "不是本系统的数据库";
    QTest::newRow("no such database") << databaseUri(m_prefix + QStringLiteral("missing"))
                                      << int(ErrorKind::NoDataSource)
                                      << QStringLiteral("数据库服务器上没有这个数据库（%1missing）").arg(m_prefix);
}

void TestServerSetup::probeNamesTheCause()
{
    QFETCH(QString, uri);
    QFETCH(int, kind);
    QFETCH(QString, cause);
    if (QByteArray(QTest::currentDataTag()) == "password refused")
        qputenv("PGPASSWORD", "wrong");
    const data::Error problem = data::probeServer(uri);
    qunsetenv("PGPASSWORD");
    QVERIFY(problem.failed());
    QCOMPARE(int(problem.kind), kind);
    QVERIFY2(problem.text.contains(cause), qPrintable(problem.text));
}

void TestServerSetup::prepareRefusesADatabaseWithTables_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("cause");
    QTest::newRow("another program's tables") << "foreign"
                                              << "数据库中已有数据表，不能在这里建立新的数据库";
    QTest::newRow("not reachable") << ""
                                   << "无法连接数据库服务器";
}

void TestServerSetup::prepareRefusesADatabaseWithTables()
{
    QFETCH(QString, database);
    QFETCH(QString, cause);
    if (!database.isEmpty() && clusterSocket().isEmpty())
        QSKIP("no test cluster");
    const QString uri = database.isEmpty() ? QStringLiteral("postgresql:///dorvik?host=%1").arg(m_noServer.path())
                                           : databaseUri(m_prefix + database);
    const data::Error problem = data::prepareServer(uri, admin());
    QVERIFY(problem.failed());
    QVERIFY2(problem.text.contains(cause), qPrintable(problem.text));
    if (!database.isEmpty())
        QCOMPARE(tableCount(m_prefix + database), 1); // left as it was
}

void TestServerSetup::preparedDatabaseIsAcceptedOnce()
{
    if (clusterSocket().isEmpty())
        QSKIP("no test cluster");
    const QString database = m_prefix + QStringLiteral("fresh");
    const QString uri = databaseUri(database);
    QVERIFY(data::probeServer(uri).failed());
    const data::Error prepared = data::prepareServer(uri, admin());
    QVERIFY2(!prepared.failed(), qPrintable(prepared.text));
    QCOMPARE(tableCount(database), 9);
    QCOMPARE(adminQuery(database, QStringLiteral("SELECT count(*) FROM pg_extension WHERE extname = 'citext'")),
             QStringLiteral("1"));
    const data::Error probed = data::probeServer(uri);
    QVERIFY2(!probed.failed(), qPrintable(probed.text));
    // Once it holds the tables, it is never prepared again.
    QVERIFY(data::prepareServer(uri, admin()).text.contains(QStringLiteral("不需要再设置")));
    QCOMPARE(tableCount(database), 9);
}

void TestServerSetup::anotherCharacterTypeIsRefused_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("--init-server") << "prepare";
    QTest::newRow("--migrate") << "migrate";
    QTest::newRow("--connect, the window") << "probe";
}

// On a database whose LC_CTYPE folds more than the ASCII letters, names that the file keeps apart
// would become one: every way to it refuses it, says how to make a fitting one, and leaves it as it was.
void TestServerSetup::anotherCharacterTypeIsRefused()
{
    QFETCH(QString, way);
    if (!m_otherCharacterType)
        QSKIP("no test cluster, or no locale C.UTF-8 on this machine");
    const QString database = m_prefix + QStringLiteral("utf8ctype");
    const QString uri = databaseUri(database);
    if (way == QLatin1String("probe"))
        adminQuery(database, data::schemaText(data::Dialect::Postgres));
    const int tablesBefore = tableCount(database);
    QString refusal;
    if (way == QLatin1String("migrate")) {
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("DorvikSalary.mdb"));
        testsupport::createDatabaseFile(file);
        fillWithNamesOfOtherScripts(file);
        const data::CopyOutcome outcome = data::migrateToServer(file, uri);
        QVERIFY(!outcome.ok);
        refusal = outcome.message;
    } else {
        const data::Error error =
            way == QLatin1String("prepare") ? data::prepareServer(uri, admin()) : data::probeServer(uri);
        QCOMPARE(error.kind, ErrorKind::NotOurs);
        refusal = error.text;
    }
    QVERIFY2(refusal.contains(QStringLiteral("数据库 %1 的字符类型（LC_CTYPE）是 C.UTF-8").arg(database)),
             qPrintable(refusal));
    QVERIFY2(
        refusal.contains(
            QStringLiteral("sudo -u postgres createdb -T template0 -E UTF8 --locale=C -O dorvik %1").arg(database)),
        qPrintable(refusal));
    QCOMPARE(tableCount(database), tablesBefore);
}

// On a database made as the refusal says, the names of the file stay apart, each with its records.
void TestServerSetup::namesOfOtherScriptsStayApart()
{
    if (clusterSocket().isEmpty())
        QSKIP("no test cluster");
    const QString database = m_prefix + QStringLiteral("letters");
    QCOMPARE(
        adminQuery(database, QStringLiteral("SELECT datctype FROM pg_database WHERE datname = current_database()")),
        QStringLiteral("C"));
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("DorvikSalary.mdb"));
    testsupport::createDatabaseFile(file);
    fillWithNamesOfOtherScripts(file);
    const data::CopyOutcome outcome = data::migrateToServer(file, databaseUri(database));
    QVERIFY2(outcome.ok, qPrintable(outcome.message));
    const QString uri = databaseUri(database);
    QCOMPARE(testsupport::queryRows(uri, QStringLiteral("SELECT count(*) FROM Dept")).at(0).at(0).toInt(), 2);
    QCOMPARE(testsupport::queryRows(uri, QStringLiteral("SELECT count(*) FROM Worker WHERE WorkerName = ?"),
                                    {QStringLiteral("émile")})
                 .at(0)
                 .at(0)
                 .toInt(),
             1);
    QCOMPARE(testsupport::queryRows(uri, QStringLiteral("SELECT sum(ProductCount) FROM Salary WHERE WorkerName = ?"),
                                    {QStringLiteral("ÉMILE")})
                 .at(0)
                 .at(0)
                 .toInt(),
             10);
    // ASCII letters still compare without case, as on the file.
    QCOMPARE(testsupport::queryRows(uri, QStringLiteral("SELECT count(*) FROM Dept WHERE DeptName = ?"),
                                    {QStringLiteral("äRMEL组")})
                 .at(0)
                 .at(0)
                 .toInt(),
             1);
}

// After "退出系统" the file begins with the closing marker; --migrate reads it all the same and
// leaves every byte of it as it was.
void TestServerSetup::migrateReadsTheFileTheProgramClosed()
{
    if (clusterSocket().isEmpty())
        QSKIP("no test cluster");
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("DorvikSalary.mdb"));
    testsupport::createDatabaseFile(file);
    fillWithNamesOfOtherScripts(file);
    QVERIFY(platform::writeDbFileBlock(file, platform::closingMarkerBlock()));
    const QByteArray before = testsupport::readFile(file);
    QStringList told;
    const data::CopyOutcome outcome = data::migrateToServer(
        file, databaseUri(m_prefix + QStringLiteral("closed")),
        [&told](const QString& table, qint64 rows) { told << QStringLiteral("%1 %2").arg(table).arg(rows); });
    QVERIFY2(outcome.ok, qPrintable(outcome.message));
    QVERIFY2(told.contains(QStringLiteral("Salary 3")) && told.contains(QStringLiteral("Dept 2")),
             qPrintable(told.join(QLatin1Char('|'))));
    QCOMPARE(testsupport::readFile(file), before);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("DorvikSalary.mdb")});
}

// A user that does not own the database (made by the server's administrator) is told which right
// is missing and the command that gives it; the command, run by the administrator, is the one
// that lets the preparation go on.
void TestServerSetup::theMissingRightIsNamedWithTheCommandThatGivesIt()
{
    if (clusterSocket().isEmpty())
        QSKIP("no test cluster");
    const QString database = m_prefix + QStringLiteral("rights");
    const QString clerk = m_prefix + QStringLiteral("clerk");
    const QString uri = databaseUri(database, clerk);
    static const QRegularExpression command(QStringLiteral("sudo -u postgres psql -d (\\S+) -c '([^']+)'$"));
    const QStringList expected{QStringLiteral("GRANT CREATE ON DATABASE %1 TO %2").arg(database, clerk),
                               QStringLiteral("GRANT CREATE ON SCHEMA public TO %1").arg(clerk),
                               QStringLiteral("ALTER ROLE %1 CREATEROLE").arg(clerk)};
    const QStringList rights{QStringLiteral("数据库的 CREATE 权限"), QStringLiteral("模式的 CREATE 权限"),
                             QStringLiteral("（CREATEROLE）")};
    for (int step = 0; step < expected.size(); ++step) {
        const data::Error refused = data::prepareServer(uri, admin());
        QCOMPARE(refused.kind, ErrorKind::AccessDenied);
        QVERIFY2(refused.text.contains(rights.at(step)), qPrintable(refused.text));
        const QRegularExpressionMatch said = command.match(refused.text);
        QVERIFY2(said.hasMatch(), qPrintable(refused.text));
        QCOMPARE(said.captured(1), database);
        QCOMPARE(said.captured(2), expected.at(step));
        QCOMPARE(tableCount(database), 0);
        adminQuery(said.captured(1), said.captured(2));
    }
    const data::Error prepared = data::prepareServer(uri, admin());
    QVERIFY2(!prepared.failed(), qPrintable(prepared.text));
    QCOMPARE(adminQuery(database, QStringLiteral("SELECT tableowner FROM pg_tables WHERE tablename = 'salary'")),
             clerk);
    QVERIFY2(!data::probeServer(uri).failed(), qPrintable(data::probeServer(uri).text));
}

QTEST_GUILESS_MAIN(TestServerSetup)
#include "tst_serversetup.moc"
