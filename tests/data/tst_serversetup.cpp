#include "data/PgEngine.h"
#include "data/ServerSetup.h"
#include "testsupport/TestProgramDir.h"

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
    void probeNamesTheCause_data();
    void probeNamesTheCause();
    void prepareRefusesADatabaseWithTables_data();
    void prepareRefusesADatabaseWithTables();
    void preparedDatabaseIsAcceptedOnce();

private:
    QString m_prefix;
    QTemporaryDir m_noServer; // a socket folder where no server listens
};

void TestServerSetup::initTestCase()
{
    // libpq's own sources of a password stay out of the cases that test a missing one.
    qunsetenv("PGPASSWORD");
    qputenv("PGPASSFILE", m_noServer.filePath(QStringLiteral("no-pgpass")).toUtf8());
    m_prefix = QStringLiteral("setup_%1_").arg(QCoreApplication::applicationPid());
    if (clusterSocket().isEmpty())
        return;
    for (const char* name : {"empty", "fresh", "foreign"})
        adminQuery(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE %1%2").arg(m_prefix, name));
    adminQuery(m_prefix + QStringLiteral("foreign"), QStringLiteral("CREATE TABLE notes (id int, text text)"));
}

void TestServerSetup::cleanupTestCase()
{
    if (clusterSocket().isEmpty())
        return;
    for (const char* name : {"empty", "fresh", "foreign"})
        adminQuery(QStringLiteral("postgres"), QStringLiteral("DROP DATABASE IF EXISTS %1%2").arg(m_prefix, name));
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
    if (carries) {
        const data::Error refused = data::checkServerToStore(uri);
        QCOMPARE(refused.kind, ErrorKind::AccessDenied);
        QVERIFY2(refused.text.contains(QStringLiteral("~/.pgpass")) &&
                     refused.text.contains(QStringLiteral("PGPASSWORD")),
                 qPrintable(refused.text));
    }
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
    QTest::newRow("password refused")
        << QStringLiteral("postgresql://dorvik_pw:wrong@/postgres?host=%1").arg(clusterSocket())
        << int(ErrorKind::AccessDenied) << "拒绝了用户名或密码";
    QTest::newRow("password missing") << databaseUri(QStringLiteral("postgres"), QStringLiteral("dorvik_pw"))
                                      << int(ErrorKind::AccessDenied) << "要求密码";
    QTest::newRow("empty database") << databaseUri(m_prefix + QStringLiteral("empty")) << int(ErrorKind::NotOurs)
                                    << "不是本系统的数据库";
    QTest::newRow("another program's database")
        << databaseUri(m_prefix + QStringLiteral("foreign")) << int(ErrorKind::NotOurs) << "不是本系统的数据库";
    QTest::newRow("no such database") << databaseUri(m_prefix + QStringLiteral("missing"))
                                      << int(ErrorKind::ConnectionLost) << m_prefix + QStringLiteral("missing");
}

void TestServerSetup::probeNamesTheCause()
{
    QFETCH(QString, uri);
    QFETCH(int, kind);
    QFETCH(QString, cause);
    const data::Error problem = data::probeServer(uri);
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
    const data::Error problem = data::prepareServer(uri);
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
    const data::Error prepared = data::prepareServer(uri);
    QVERIFY2(!prepared.failed(), qPrintable(prepared.text));
    QCOMPARE(tableCount(database), 8);
    QCOMPARE(adminQuery(database, QStringLiteral("SELECT count(*) FROM pg_extension WHERE extname = 'citext'")),
             QStringLiteral("1"));
    const data::Error probed = data::probeServer(uri);
    QVERIFY2(!probed.failed(), qPrintable(probed.text));
    // Once it holds the tables, it is never prepared again.
    QVERIFY(data::prepareServer(uri).text.contains(QStringLiteral("已有数据表")));
    QCOMPARE(tableCount(database), 8);
}

QTEST_GUILESS_MAIN(TestServerSetup)
#include "tst_serversetup.moc"
