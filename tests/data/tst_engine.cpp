/*
 * Tests the two engines behind the connection, the SQLite file and the PostgreSQL server, so that
 * both look alike above the data layer. The areas covered are how the server gets numbered
 * placeholders, the oldest server accepted, the kind and text of failures, lock waits, how values
 * and amounts read back with and without bound values, insert keys and counts, the causes reported
 * when opening or connecting is refused, and reconnection after a lost server. initTestCase starts
 * a local listener that never answers and, on the server, creates roles and databases named after
 * the run's process id, which cleanupTestCase drops. init and cleanup give each test a freshly
 * prepared database with one connection and one data set, destroyed in reverse order.
 */
#include "data/Connection.h"
#include "data/DataSet.h"
#include "data/PgConnect.h"
#include "data/PgEngine.h"
#include "data/PgPlaceholders.h"
#include "data/UnitOfWork.h"
#include "testsupport/TestProgramDir.h"

#include <QTcpServer>
#include <QTest>

#include <memory>

using testsupport::TestProgramDir;

namespace {

// Adding the same team twice, even in other letter case, fails as unique, which
// failuresTellTheirKind relies on.
const QString kAddTeam = QStringLiteral("Insert Into Dept (DeptName) Values (?)");
const QString kAddRecord = QStringLiteral("Insert Into Salary (DeptName,WorkerName,ProductCount,ProcessPrice,"
                                          "ProcessDate) Values (?,?,?,?,?)");

// QSKIP leaves the function it stands in, so this stands in each test function itself.
#define SKIP_UNLESS_ON_SERVER()                                                                                        \
    if (!testsupport::onServer())                                                                                      \
    QSKIP("needs the test server")

// The server process of every connection to the test database but the administrator's own.
void endOtherConnections(const QString& database)
{
    // Terminates every backend on the given database except the administrator's own, which breaks
    // the test's connection as a lost server would.
    testsupport::execSql(testsupport::serverAdminUri(),
                         QStringLiteral("Select pg_terminate_backend(pid) From pg_stat_activity "
                                        "Where datname=? And pid<>pg_backend_pid()"),
                         {database});
}

QString databaseName(const QString& uri)
{
    return uri.section(QLatin1Char('/'), 3).section(QLatin1Char('?'), 0, 0);
}

} // namespace

// The engines behind the connection: what the server engine does differently from the file engine
// must not show above the data layer.
class TestEngine : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void placeholdersAreNumbered_data();
    void placeholdersAreNumbered();
    void serverTakesDoBlocksAndEscapedTexts();
    void oldServersAreRefused_data();
    void oldServersAreRefused();

    void failuresTellTheirKind_data();
    void failuresTellTheirKind();
    void aLockHeldByAnotherUserIsBusy();
    void valuesComeBackAlikeWithAndWithoutBoundValues();
    void insertTellsItsKeyAndChangesTheirCount();
    void openingTellsWhatIsWrong_data();
    void openingTellsWhatIsWrong();
    void refusalsTellTheirCause_data();
    void refusalsTellTheirCause();
    void aLostServerIsReachedAgainAndNothingIsHalfSaved();

private:
    // Roles and databases of this run's own, for the refusals of a connection.
    QString name(const char* what) const { return QStringLiteral("eng%1_%2").arg(m_run).arg(QLatin1String(what)); }
    // The process id makes role and database names unique to this run.
    qint64 m_run = QCoreApplication::applicationPid();
    QTcpServer m_silent; // takes connections and never answers
    std::unique_ptr<TestProgramDir> m_dir;
    std::unique_ptr<data::Connection> m_connection;
    std::unique_ptr<data::DataSet> m_set;
};

void TestEngine::initTestCase()
{
    // Listens on any free local port, on either engine; the chosen port is read later for the case
    // of a server that does not answer.
    QVERIFY(m_silent.listen(QHostAddress::LocalHost));
    // The roles and databases below exist only on the server.
    if (!testsupport::onServer())
        return;
    const QString admin = testsupport::serverAdminUri();
    // A clerk without rights of a superuser (the limits do not hold for one), a clerk whose connections
    // are used up, a database whose connections are used up and one the clerk may not connect to.
    for (const QString& sql : {QStringLiteral("CREATE ROLE %1 LOGIN").arg(name("clerk")),
                               QStringLiteral("CREATE ROLE %1 LOGIN CONNECTION LIMIT 0").arg(name("full")),
                               QStringLiteral("CREATE DATABASE %1 CONNECTION LIMIT 0").arg(name("closed")),
                               QStringLiteral("CREATE DATABASE %1").arg(name("private")),
                               QStringLiteral("REVOKE CONNECT ON DATABASE %1 FROM PUBLIC").arg(name("private"))})
        testsupport::execSql(admin, sql);
}

void TestEngine::cleanupTestCase()
{
    if (!testsupport::onServer())
        return;
    // IF EXISTS lets cleanup run even after a setup that failed partway.
    for (const QString& sql : {QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name("closed")),
                               QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name("private")),
                               QStringLiteral("DROP ROLE IF EXISTS %1").arg(name("clerk")),
                               QStringLiteral("DROP ROLE IF EXISTS %1").arg(name("full"))})
        testsupport::execSql(testsupport::serverAdminUri(), sql);
}

void TestEngine::init()
{
    m_dir = std::make_unique<TestProgramDir>();
    m_dir->prepareDatabase();
    m_connection = std::make_unique<data::Connection>();
    m_set = std::make_unique<data::DataSet>(QStringLiteral("set"), m_connection.get());
}

// The data set is destroyed before the connection it was built on.
void TestEngine::cleanup()
{
    m_set.reset();
    m_connection.reset();
    m_dir.reset();
}

void TestEngine::placeholdersAreNumbered_data()
{
    // The statement, what the server gets, and the count of values; -1: refused, as two statements.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("numbered");
    QTest::addColumn<int>("count");
    const auto row = [](const char* name, const char* sql, const char* numbered, int count) {
        QTest::newRow(name) << QString::fromUtf8(sql) << QString::fromUtf8(numbered) << count;
    };
    // Each '?' outside quotes and comments becomes $1, $2 and so on, in order.
    row("plain", "Select a From t Where b=? And c<?", "Select a From t Where b=$1 And c<$2", 2);
    // A '?' inside a quoted text or a quoted name is left unchanged, and doubled quotes do not end
    // the text.
    row("texts and names", "Select '?', \"a?\" From t Where b='it''s ?' And c=?",
        "Select '?', \"a?\" From t Where b='it''s ?' And c=$1", 1);
    // In a plain text, a backslash escapes nothing, so 'a\' ends at its quote and the '?' after it
    // is a value's place.
    row("backslash is a plain character in a text", R"(Select 'a\', ?)", R"(Select 'a\', $1)", 1);
    row("doubled quotes in a name", R"(Select "a""?" From t Where b=?)", R"(Select "a""?" From t Where b=$1)", 1);
    // In an E'' text, a backslash escapes the quote, so the text runs on until an unescaped quote.
    row("escaped quote in E''", R"(Select E'it\'s ?', ?)", R"(Select E'it\'s ?', $1)", 1);
    row("escaped backslash ends e''", R"(Select e'\\', ?)", R"(Select e'\\', $1)", 1);
    row("doubled quote in E''", R"(Select E'a''?\'?', ?)", R"(Select E'a''?\'?', $1)", 1);
    // Only a lone E or e directly before the quote opens an escape text; after NamE the quote is a
    // plain one.
    row("a name ending in E is no prefix", R"(Select NamE'\', ?)", R"(Select NamE'\', $1)", 1);
    row("U& text and name", R"(Select U&'d\0061t?', U&"a?" , ?)", R"(Select U&'d\0061t?', U&"a?" , $1)", 1);
    row("bit and national texts", "Select B'1?', X'?', N'?', ?", "Select B'1?', X'?', N'?', $1", 1);
    // Dollar-quoted bodies hide quotes and '?'.
    row("dollar quotes", "Select $$it's ?$$, ?", "Select $$it's ?$$, $1", 1);
    // A tagged quote ends only at its own tag, so a $$ or a stray quote inside it means nothing.
    row("tagged dollar quotes hold other tags", "Select $fn$ a $$ ? $$ 'b $fn$, ?", "Select $fn$ a $$ ? $$ 'b $fn$, $1",
        1);
    // A $ inside an identifier opens no dollar quote.
    row("a dollar inside a name opens nothing", "Select a$b$c, ? From t", "Select a$b$c, $1 From t", 1);
    row("line comment", "Select a -- why?\nFrom t Where b=?", "Select a -- why?\nFrom t Where b=$1", 1);
    // A line comment ends at a carriage return as well as at a newline.
    row("line comment ends at a carriage return", "Select a -- why?\r, ?", "Select a -- why?\r, $1", 1);
    // Block comments nest, so the '?' between the inner and the outer closing is still commented
    // out.
    row("nested block comments", "Select /* a /* ? */ ? */ ?", "Select /* a /* ? */ ? */ $1", 1);
    // The closing semicolon and everything after it are cut from what the server receives.
    row("comments after the statement", "Select ?; -- done?\n/* yes; */", "Select $1", 1);
    row("nested comment after the statement", "Select 1; /* a /* ; */ Delete */ ;", "Select 1", 0);
    // Only the semicolon and what follows it are cut; the blank before it stays, giving "Select $1
    // ".
    row("closing semicolon", "Select ? ; \n", "Select $1 ", 1);
    row("semicolons inside a DO block", "DO $$ BEGIN PERFORM 1; RAISE NOTICE '?'; END $$;",
        "DO $$ BEGIN PERFORM 1; RAISE NOTICE '?'; END $$", 0);
    row("semicolons inside texts and names", R"(Select ';', E'\';', ";", $t$;$t$ From t)",
        R"(Select ';', E'\';', ";", $t$;$t$ From t)", 0);
    // An unclosed text is passed through unchanged, and no '?' inside it is counted.
    row("an unclosed text runs to the end", "Select 'a; ?", "Select 'a; ?", 0);
    // Any statement after the first semicolon makes the call fail, even when it follows a dollar
    // quote or a comment; the same goes for an unclosed comment.
    row("second statement", "Select 1; Delete From t", "", -1);
    row("second statement after a dollar quote", "Select $$;$$; Delete From t", "", -1);
    row("second statement after a comment", "Select 1; /* a /* b */ */ Delete From t", "", -1);
    row("unclosed comment after the statement", "Select 1; /* a /* b */ Delete", "", -1);
}

void TestEngine::placeholdersAreNumbered()
{
    QFETCH(QString, sql);
    QFETCH(QString, numbered);
    QFETCH(int, count);
    QByteArray out;
    int placeholders = 0;
    // Works on UTF-8 bytes and reports success, the rewritten text and how many values the
    // statement expects.
    const bool ok = data::numberPlaceholders(sql.toUtf8(), &out, &placeholders);
    QCOMPARE(ok, count >= 0);
    // The output is compared only when the text was accepted.
    if (ok) {
        QCOMPARE(QString::fromUtf8(out), numbered);
        QCOMPARE(placeholders, count);
    }
}

// Through the engine: a DO block's semicolons stay inside it, and a "?" in an E'' text is no value's
// place, while the one after it is.
void TestEngine::serverTakesDoBlocksAndEscapedTexts()
{
    SKIP_UNLESS_ON_SERVER();
    // The DO block's inner semicolons, and the quote and '?' inside the $t$ text, must reach the
    // server intact.
    m_set->setSql(QStringLiteral("DO $$ BEGIN INSERT INTO Dept (DeptName) VALUES ('甲;组'); "
                                 "INSERT INTO Dept (DeptName) VALUES ($t$乙'?$t$); END $$;"));
    QVERIFY2(m_set->execSql(), qPrintable(m_set->lastError().text));
    // The '?' inside the E'' text is not a value's place, so the single bound value goes to
    // DeptName<>?, which leaves only the second team.
    m_set->setSql(QStringLiteral(R"(Select DeptName, E'it\'s ?' AS T From Dept Where DeptName<>? Order By id)"),
                  {QStringLiteral("甲;组")});
    QVERIFY2(m_set->open(), qPrintable(m_set->lastError().text));
    QCOMPARE(m_set->recordCount(), 1);
    QCOMPARE(m_set->value(0, 0).toString(), QStringLiteral("乙'?"));
    QCOMPARE(m_set->value(0, 1).toString(), QStringLiteral("it's ?"));
}

void TestEngine::oldServersAreRefused_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("problem");
    // Versions are given in the server's numeric form, major x 10000 + minor: 120009 is 12.9 and
    // is refused with a message, while 13.0 is the lowest version accepted.
    QTest::newRow("12.9") << 120009 << "数据库服务器的版本太旧（12.9），本程序需要 PostgreSQL 13 或更新的版本";
    QTest::newRow("13.0") << 130000 << QString();
    QTest::newRow("15.4") << 150004 << QString();
}

void TestEngine::oldServersAreRefused()
{
    QFETCH(int, version);
    QFETCH(QString, problem);
    QCOMPARE(data::serverVersionProblem(version), problem);
}

void TestEngine::failuresTellTheirKind_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("params");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("cause");
    // Differs only in letter case from the team added in the test, yet is refused as a duplicate.
    QTest::newRow("team name taken in other letters")
        << kAddTeam << QVariantList{"a组"} << int(data::ErrorKind::Unique) << "数据表中已有相同的记录";
    QTest::newRow("malformed date") << kAddRecord << QVariantList{"A组", "bob", 1, 0.5, "2004-13-40"}
                                    << int(data::ErrorKind::BadValue) << "日期应为 yyyy-MM-dd";
    QTest::newRow("text for a number") << kAddRecord << QVariantList{"A组", "bob", "many", 0.5, "2004-03-01"}
                                       << int(data::ErrorKind::BadValue) << "不符合数据表的要求";
    // A text over its column's limit is named by its field; a text holding U+0000 (which the server
    // would cut there) is refused alike on both engines.
    QTest::newRow("team name over the limit")
        << kAddTeam << QVariantList{QString(51, QChar(0x7ec4))} << int(data::ErrorKind::BadValue)
        << "班组名称（数据表 Dept 的 DeptName）超过了50个字";
    QTest::newRow("worker name holding U+0000")
        << kAddRecord
        << QVariantList{"A组", QStringLiteral("王五") + QChar(0) + QStringLiteral("x"), 1, 0.5, "2004-03-01"}
        << int(data::ErrorKind::BadValue) << "空字符(U+0000)";
}

void TestEngine::failuresTellTheirKind()
{
    QFETCH(QString, sql);
    QFETCH(QVariantList, params);
    QFETCH(int, kind);
    QFETCH(QString, cause);
    // The existing team that the duplicate row clashes with.
    testsupport::execSql(m_dir->dbPath(), kAddTeam, {"A组"});
    m_set->setSql(sql, params);
    QVERIFY(!m_set->execSql());
    QCOMPARE(int(m_set->lastError().kind), kind);
    QVERIFY2(m_set->lastError().text.contains(cause), qPrintable(m_set->lastError().text));
    // Whatever the failure, no record is left behind in Salary.
    QCOMPARE(testsupport::queryRows(m_dir->dbPath(), QStringLiteral("Select count(*) From Salary")).at(0).at(0), 0);
}

void TestEngine::aLockHeldByAnotherUserIsBusy()
{
    data::Connection other;
    data::DataSet holder(QStringLiteral("holder"), &other);
    // The other connection opens a transaction and adds the same team without committing, so it
    // holds that name until it rolls back.
    QVERIFY(other.begin());
    holder.setSql(kAddTeam, {"B组"});
    QVERIFY(holder.execSql());
    // With a 200 ms busy timeout, the identical insert gives up and is classed as Busy.
    m_connection->setBusyTimeout(200);
    m_set->setSql(kAddTeam, {"B组"});
    QVERIFY(!m_set->execSql());
    QCOMPARE(m_set->lastError().kind, data::ErrorKind::Busy);
    // Once the other transaction rolls back, the same statement goes through.
    QVERIFY(other.execute(QStringLiteral("ROLLBACK")));
    QVERIFY(m_set->execSql());
}

void TestEngine::valuesComeBackAlikeWithAndWithoutBoundValues()
{
    // A list without values comes through another path on the server than one with values.
    const QString awkward = QStringLiteral("tab\there, line\nbreak, back\\slash \\N, 'quote'");
    // The team is the awkward text and the worker is null; 3 x 0.125 makes 0.375 in the computed
    // column.
    testsupport::execSql(m_dir->dbPath(), kAddRecord, {awkward, QVariant(), 3, 0.125, "2004-03-01"});
    // The second record has no quantity and a price of 12.5, so its computed value is null.
    testsupport::execSql(m_dir->dbPath(), kAddRecord, {"A组", "bob", QVariant(), 12.5, "2004-12-31"});
    const QString select = QStringLiteral("Select DeptName,WorkerName,ProductCount,ProcessPrice,ProcessDate,"
                                          "ProductCount*ProcessPrice AS Expr1011 From Salary");
    m_set->setSql(select + QStringLiteral(" Order by id"));
    QVERIFY2(m_set->open(), qPrintable(m_set->lastError().text));
    // m_set still holds what the open without values read; the statement with a bound value is
    // only copied into bound, which opens it on the same connection.
    m_set->setSql(select + QStringLiteral(" Where id>? Order by id"), {0});
    data::DataSet bound(QStringLiteral("bound"), m_connection.get());
    bound.setSql(m_set->sql(), m_set->params());
    QVERIFY(bound.open());
    for (data::DataSet* set : {m_set.get(), &bound}) {
        QCOMPARE(set->fieldNames(),
                 (QStringList{"DeptName", "WorkerName", "ProductCount", "ProcessPrice", "ProcessDate", "Expr1011"}));
        QCOMPARE(set->recordCount(), 2);
        QCOMPARE(set->value(0, 0).toString(), awkward);
        QVERIFY(set->isNull(0, 1));
        QCOMPARE(set->value(0, 2), QVariant(qlonglong(3)));
        // Amounts: the file's REAL and the server's numeric read into the same thousandths.
        QCOMPARE(data::Money::fromVariant(set->value(0, 3)), data::Money::fromThousandths(125));
        QCOMPARE(set->value(0, 4), QVariant(QStringLiteral("2004-03-01")));
        QCOMPARE(data::Money::fromVariant(set->value(0, 5)), data::Money::fromThousandths(375));
        QVERIFY(set->isNull(1, 2));
        QCOMPARE(data::Money::fromVariant(set->value(1, 3)), data::Money::fromThousandths(12500));
    }
    // The server's numeric never passes through a double, on either path.
    const QMetaType amount =
        testsupport::onServer() ? QMetaType::fromType<data::Money>() : QMetaType::fromType<double>();
    QCOMPARE(m_set->value(0, 5).metaType(), amount);
    QCOMPARE(bound.value(0, 5).metaType(), amount);
}

void TestEngine::insertTellsItsKeyAndChangesTheirCount()
{
    testsupport::execSql(m_dir->dbPath(), kAddTeam, {"A组"});
    m_set->setSql(kAddTeam, {"B组"});
    QVERIFY(m_set->execSql());
    QCOMPARE(m_set->rowsAffected(), 1);
    // The team added at the start took key 1, so this insert's key is 2.
    QCOMPARE(m_set->lastInsertId(), 2);
    // Renaming both teams reports 2 rows and clears the insert key.
    m_set->setSql(QStringLiteral("Update Dept Set DeptName=DeptName||'x' Where id>?"), {0});
    QVERIFY(m_set->execSql());
    QCOMPARE(m_set->rowsAffected(), 2);
    QCOMPARE(m_set->lastInsertId(), 0);
}

void TestEngine::openingTellsWhatIsWrong_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("cause");
    // One row lets the test function run and skip itself on the file engine.
    if (!testsupport::onServer()) {
        QTest::newRow("file") << QString() << 0 << QString();
        return;
    }
    const QString admin = testsupport::serverAdminUri();
    // The socket folder is taken from the administrator URI's host= parameter, up to the next &.
    const QString socket = admin.section(QStringLiteral("host="), 1).section(QLatin1Char('&'), 0, 0);
    QTest::newRow("no server there") << "postgresql:///dorvik?host=/nonexistent-folder&user=dorvik"
                                     << int(data::ErrorKind::ConnectionLost) << "无法连接数据库服务器";
    QTest::newRow("wrong password") << QStringLiteral("postgresql://dorvik_pw:wrong@/postgres?host=%1").arg(socket)
                                    << int(data::ErrorKind::AccessDenied) << "数据库服务器拒绝了用户名或密码";
    QTest::newRow("no password") << QStringLiteral("postgresql://dorvik_pw@/postgres?host=%1").arg(socket)
                                 << int(data::ErrorKind::AccessDenied) << "数据库服务器要求密码";
    // The administrator URI reaches a database that exists but does not belong to this system.
    QTest::newRow("another database") << admin << int(data::ErrorKind::NotOurs) << "不是本系统的数据库";
    const auto uri = [&socket](const QString& database, const QString& user) {
        return QStringLiteral("postgresql:///%1?host=%2&user=%3").arg(database, socket, user);
    };
    // The silent listener accepts the connection but never answers, so the one-second connect
    // timeout runs out and the message names the address and the wait.
    QTest::newRow("a server that does not answer")
        << QStringLiteral("postgresql://dorvik@127.0.0.1:%1/dorvik?connect_timeout=1").arg(m_silent.serverPort())
        << int(data::ErrorKind::ConnectionLost)
        << QStringLiteral("无法连接数据库服务器 127.0.0.1:%1（等待 1 秒后没有回应）").arg(m_silent.serverPort());
    QTest::newRow("no such database") << uri(name("missing"), QStringLiteral("dorvik"))
                                      << int(data::ErrorKind::NoDataSource)
                                      << QStringLiteral("数据库服务器上没有这个数据库（%1）").arg(name("missing"));
    QTest::newRow("no such user") << uri(QStringLiteral("postgres"), name("nobody"))
                                  << int(data::ErrorKind::AccessDenied)
                                  << QStringLiteral("数据库服务器上没有用户 %1").arg(name("nobody"));
    // These rows use the roles and databases made in initTestCase, with a connection limit of 0 or
    // with connect rights revoked.
    QTest::newRow("the user's connections used up")
        << uri(QStringLiteral("postgres"), name("full")) << int(data::ErrorKind::Busy)
        << QStringLiteral("用户 %1 的连接数已达到数据库服务器规定的上限").arg(name("full"));
    QTest::newRow("the database's connections used up")
        << uri(name("closed"), name("clerk")) << int(data::ErrorKind::Busy)
        << QStringLiteral("数据库 %1 的连接数已达到数据库服务器规定的上限").arg(name("closed"));
    QTest::newRow("no right to connect")
        << uri(name("private"), name("clerk")) << int(data::ErrorKind::AccessDenied)
        << QStringLiteral("用户 %1 没有连接数据库 %2 的权限").arg(name("clerk"), name("private"));
}

void TestEngine::openingTellsWhatIsWrong()
{
    SKIP_UNLESS_ON_SERVER();
    QFETCH(QString, uri);
    QFETCH(int, kind);
    QFETCH(QString, cause);
    // PGPASSWORD is cleared, so the password cases depend only on the URI.
    qunsetenv("PGPASSWORD");
    data::PgEngine engine(1000);
    data::Error error;
    // A failed open leaves the engine closed and fills in the error's kind and text.
    QVERIFY(!engine.open(uri, &error));
    QVERIFY(!engine.isOpen());
    QCOMPARE(int(error.kind), kind);
    QVERIFY2(error.text.contains(cause), qPrintable(error.text));
}

void TestEngine::refusalsTellTheirCause_data()
{
    QTest::addColumn<QByteArray>("message"); // as libpq gives it for a connection with verbose errors
    QTest::addColumn<bool>("usedPassword");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("cause");
    // A libpq-style prefix naming the host and port, which the expected causes leave out, except
    // where nothing answers.
    const QByteArray at = "connection to server at \"db\" (10.0.0.5), port 5432 failed: ";
    // Server-wide exhaustion and slots reserved for superusers both give the same Busy text,
    // whether or not a password was sent.
    QTest::newRow("server's slots used up")
        << at + "FATAL:  53300: sorry, too many clients already\nLOCATION:  InitProcess, proc.c:358\n"
        << true << int(data::ErrorKind::Busy) << "数据库服务器的连接数已满，请稍后再试";
    QTest::newRow("slots left only for the superuser")
        << at + "FATAL:  53300: remaining connection slots are reserved for non-replication superuser connections\n"
                "LOCATION:  InitPostgres, postinit.c:880\n"
        << false << int(data::ErrorKind::Busy) << "数据库服务器的连接数已满，请稍后再试";
    // A translated server message still gives the user's-limit cause, with the user name passed to
    // the call.
    QTest::newRow("user's limit, server in Chinese")
        << at + "致命错误:  53300: 用户 \"clerk\" 的连接太多了\n位置：  InitializeSessionUserId, miscinit.c:730\n"
        << true << int(data::ErrorKind::Busy)
        << "用户 clerk 的连接数已达到数据库服务器规定的上限，请关闭其他连接后再试";
    QTest::newRow("no pg_hba.conf line")
        << at + "FATAL:  28000: no pg_hba.conf entry for host \"10.0.0.7\", user \"clerk\", database \"dorvik\", "
                "no encryption\nLOCATION:  ClientAuthentication, auth.c:545\n"
        << false << int(data::ErrorKind::AccessDenied)
        << "数据库服务器不接受这台电脑以用户 clerk 连接数据库 dorvik（服务器的 pg_hba.conf 中没有相应的一行）";
    QTest::newRow("password refused")
        << at + "FATAL:  28P01: password authentication failed for user \"clerk\"\nLOCATION:  auth_failed, auth.c:335\n"
        << true << int(data::ErrorKind::AccessDenied) << "数据库服务器拒绝了用户名或密码";
    QTest::newRow("server starting")
        << at +
               "FATAL:  57P03: the database system is starting up\nLOCATION:  ProcessStartupPacket, postmaster.c:2380\n"
        << false << int(data::ErrorKind::ConnectionLost) << "数据库服务器正在启动或关闭，请稍后再试";
    // When nothing answers, the cause repeats libpq's first line, after host:port, and drops the
    // hint line that follows.
    QTest::newRow("nobody answers") << at + "Connection refused\n\tIs the server running on that host?\n"
                                    << false << int(data::ErrorKind::ConnectionLost)
                                    << "无法连接数据库服务器 db:5432（" + QString::fromUtf8(at) +
                                           "Connection refused）";

    // A connection that asks for TLS, refused by libpq before the server says anything, in libpq's
    // English, its Chinese, and a language whose words are not known here.
    const QByteArray zh = "连接到\"db\" (10.0.0.5)上的服务器，端口5432失败：";
    const int denied = int(data::ErrorKind::AccessDenied);
    const QString otherServer = QStringLiteral("数据库服务器的证书与地址 db 不符（可能连到了别的服务器）");
    QTest::newRow("certificate for another name")
        << at + "server certificate for \"db.example\" (and 1 other name) does not match host name \"db\"\n"
        << false << denied << otherServer;
    QTest::newRow("certificate for another name, in Chinese") << zh + "\"db.example\"的服务器证书与主机名不匹配\"db\"\n"
                                                              << false << denied << otherServer;
    const QString untrusted = QStringLiteral("数据库服务器的证书不可信：不是所选的CA证书签发的，或者已经过期"
                                             "（可能连到了别的服务器，或者选错了CA证书文件）");
    QTest::newRow("certificate not signed by the CA") << at + "SSL error: certificate verify failed\n"
                                                      << false << denied << untrusted;
    QTest::newRow("certificate not signed by the CA, in Chinese") << zh + "SSL 错误: certificate verify failed\n"
                                                                  << false << denied << untrusted;
    const QString unreadable =
        QStringLiteral("无法读取服务器的CA证书文件 %1（文件不存在、不能读取，或者不是PEM格式的证书）");
    QTest::newRow("CA file missing")
        << at + "root certificate file \"/home/ann/.postgresql/root.crt\" does not exist\nEither provide the file or "
                "change sslmode to disable server certificate verification.\n"
        << false << denied << unreadable.arg("/home/ann/.postgresql/root.crt");
    // The missing file's path is taken from the message, even in Chinese and with a blank in it.
    QTest::newRow("CA file missing, in Chinese")
        << zh + "根认证文件\"/home/ann/ca 2.crt\"不存在\n可以提供这个文件或者将sslmode改为禁用服务器认证检验.\n"
        << false << denied << unreadable.arg("/home/ann/ca 2.crt");
    // Here the message's path matches the CA path passed to the call, so either source gives the
    // same text.
    QTest::newRow("CA file not a certificate, in German")
        << at + "konnte Root-Zertifikat-Datei »/etc/dorvik/ca.crt« nicht lesen: no certificate or crl found\n"
        << false << denied << unreadable.arg("/etc/dorvik/ca.crt");
    const QString noTls = QStringLiteral("数据库服务器不接受加密连接，而这个连接要求加密（服务器上没有开启 SSL）");
    QTest::newRow("server without TLS") << at + "server does not support SSL, but SSL was required\n"
                                        << false << denied << noTls;
    QTest::newRow("server without TLS, in Chinese") << zh + "服务器不支持 SSL, 但是要求使用 SSL\n"
                                                    << false << denied << noTls;
}

void TestEngine::refusalsTellTheirCause()
{
    QFETCH(QByteArray, message);
    QFETCH(bool, usedPassword);
    QFETCH(int, kind);
    QFETCH(QString, cause);
    // Maps a raw refusal to a kind and a text, given the address shown to the user, the user, the
    // database, whether a password was sent, and the CA file path.
    const data::Error error =
        data::refusedConnection(message, QStringLiteral("db:5432"), QStringLiteral("clerk"), QStringLiteral("dorvik"),
                                usedPassword, QStringLiteral("/etc/dorvik/ca.crt"));
    QVERIFY(error.failed());
    QCOMPARE(int(error.kind), kind);
    QCOMPARE(error.text, cause);
}

void TestEngine::aLostServerIsReachedAgainAndNothingIsHalfSaved()
{
    SKIP_UNLESS_ON_SERVER();
    m_set->setSql(QStringLiteral("Select count(*) From Dept"));
    QVERIFY(m_set->open());
    // generation() identifies the current opening; it has to change once the connection is opened
    // again.
    const quint64 firstOpening = m_connection->generation();

    // The connection breaks inside a unit of work: its first write is not kept, and the unit ends.
    bool workRan = false;
    // The first write succeeds; then every other backend on the database is ended, so the second
    // write meets a lost connection and the commit is never reached.
    data::UnitOfWork unit(m_connection.get());
    const bool committed = [&] {
        if (!unit.exec(kAddTeam, {"A组"}))
            return false;
        endOtherConnections(databaseName(m_dir->dbPath()));
        workRan = true;
        return unit.exec(kAddTeam, {"B组"}) && unit.commit();
    }();
    QVERIFY(workRan);
    QVERIFY(!committed);
    QCOMPARE(unit.error().kind, data::ErrorKind::ConnectionLost);
    QVERIFY2(unit.error().text.contains(QStringLiteral("服务器无法连接")), qPrintable(unit.error().text));
    // The unit ends with no transaction and with the connection closed, and a separate count shows
    // that the first write was not kept.
    QVERIFY(!m_connection->inTransaction());
    QVERIFY(!m_connection->isOpen());
    QCOMPARE(testsupport::queryRows(m_dir->dbPath(), QStringLiteral("Select count(*) From Dept")).at(0).at(0), 0);

    // The next action connects again.
    m_set->setSql(QStringLiteral("Select count(*) From Dept"));
    // Opening the data set again reconnects by itself, and the new generation shows it is a fresh
    // connection.
    QVERIFY2(m_set->open(), qPrintable(m_set->lastError().text));
    QVERIFY(m_connection->generation() != firstOpening);
}

QTEST_GUILESS_MAIN(TestEngine)
#include "tst_engine.moc"
