/*
 * Checks backup, restore and migration between a file database and a PostgreSQL test cluster
 * reached through the socket folder in DORVIK_TEST_PG_SOCKET. The helpers in the anonymous
 * namespace create a throwaway server database for each test, run statements over libpq, and turn
 * file and server tables into plain row lists (Dump and the history lists) that can be compared. A
 * typical test fills a file, copies it to the backup path, points the ODBC data source at the
 * server through the registry, and drives TMainForm's backup or restore click. It then compares
 * the server and the files with their earlier state. init builds the program folder, the
 * message-box answerer and the server database before each test, and cleanup takes them down again
 * and fails the test if a box appeared that no test expected.
 */
#include "data/Backup.h"
#include "data/ClientName.h"
#include "data/Connection.h"
#include "data/DataModule.h"
#include "data/PgEngine.h"
#include "data/Schema.h"
#include "data/ServerLogin.h"
#include "platform/RegistryStore.h"
#include "shell/Login.h"
#include "shell/MAIN.h"
#include "testsupport/BoxAnswerer.h"
#include "testsupport/ChangeTime.h"
#include "testsupport/OneUnit.h"
#include "testsupport/ServerAccounts.h"
#include "testsupport/StallingProxy.h"
#include "testsupport/TestProgramDir.h"
#include "toolkit/Statements.h"
#include "toolkit/WaitWindow.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>

#include <libpq-fe.h>

#include <memory>
#include <stdexcept>

namespace {

// The business tables that fileDump and serverDump walk; the history tables come from
// data::historyTableNames instead, so the two kinds are compared apart.
const QStringList kTables = {"UserData", "Dept", "Worker", "Product", "Process", "Salary"};

// The test cluster's socket folder; empty when the tests run without a server.
QString socketFolder()
{
    // Unset gives an empty string, and initTestCase turns that into a skip of the whole case.
    return qEnvironmentVariable("DORVIK_TEST_PG_SOCKET");
}

QString uriOf(const QString& database)
{
    return QStringLiteral("postgresql:///%1?host=%2&user=dorvik").arg(database, socketFolder());
}

using PgConn = std::unique_ptr<PGconn, void (*)(PGconn*)>;
using PgResult = std::unique_ptr<PGresult, void (*)(PGresult*)>;

// Each call opens its own connection, and the PgConn deleter closes it on return. It throws
// std::runtime_error when the connection fails or the statement ends in any status but command-OK
// or tuples-OK, so a bad statement stops the test at the call site. The returned result stays
// usable after PQfinish, because libpq results are independent of their connection.
PgResult runOn(const QString& uri, const QString& sql)
{
    PgConn conn(PQconnectdb(uri.toUtf8().constData()), PQfinish);
    if (PQstatus(conn.get()) != CONNECTION_OK)
        throw std::runtime_error("cannot connect: " + std::string(PQerrorMessage(conn.get())));
    // Server notices are swallowed, so statements such as DROP ... IF EXISTS or trigger setup
    // print nothing on stderr.
    PQsetNoticeProcessor(
        conn.get(), [](void*, const char*) {}, nullptr);
    PgResult result(PQexec(conn.get(), sql.toUtf8().constData()), PQclear);
    const ExecStatusType status = PQresultStatus(result.get());
    // Both statuses are accepted because callers pass commands (CREATE, INSERT) as well as
    // queries. With several statements in one string, the status of the last one decides.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error("statement failed: " + std::string(PQresultErrorMessage(result.get())));
    return result;
}

// A database of its own on the test cluster, dropped with the object.
class ServerDb {
public:
    // A random 32-bit suffix keeps each test's database apart from any other. It is created while
    // connected to the maintenance database "postgres", because the new database does not exist
    // yet.
    ServerDb() : m_name(QStringLiteral("dorvik_copy_%1").arg(QRandomGenerator::global()->generate()))
    {
        runOn(uriOf(QStringLiteral("postgres")), QStringLiteral("CREATE DATABASE ") + m_name);
    }
    ~ServerDb()
    {
        try {
            // FORCE ends sessions still attached, such as one left behind a stalled proxy, so the
            // drop can go through. Errors are swallowed because a destructor must not throw.
            runOn(uriOf(QStringLiteral("postgres")), QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(m_name));
        } catch (const std::exception&) {
        }
    }
    // A copy would drop the same database twice.
    ServerDb(const ServerDb&) = delete;
    ServerDb& operator=(const ServerDb&) = delete;

    QString uri() const { return uriOf(m_name); }
    // The same database through a proxy on the loopback address.
    QString uriThrough(quint16 port) const
    {
        // Uses TCP on the loopback address so that a StallingProxy listening on `port` sits
        // between the program and the server.
        return QStringLiteral("postgresql://127.0.0.1:%1/%2?user=dorvik").arg(port).arg(m_name);
    }
    void exec(const QString& sql) const { runOn(uri(), sql); }
    // Builds the tables from the program's own Postgres schema text, so the server has exactly the
    // columns, keys and indexes the program expects.
    void createSchema() const { exec(data::schemaText(data::Dialect::Postgres)); }

private:
    QString m_name;
};

using Dump = QMap<QString, QList<QStringList>>;

// Every row of every table of a file database, in key order: each value with its storage type, so
// that a key, a number that turned into text or an integer that turned into a REAL shows.
Dump fileDump(const QString& path)
{
    // Maps each table name to its rows. Each value is written as "typeName:value", so an integer 2
    // and a text "2" differ. A double is printed with 17 significant digits, which round-trips it
    // exactly, so any change in the stored binary value shows.
    Dump dump;
    // "ORDER BY 1" sorts by the first column, the key, so row order does not depend on how the
    // rows were inserted.
    for (const QString& table : kTables)
        for (const QVariantList& row :
             testsupport::queryRows(path, QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(table))) {
            QStringList values;
            for (const QVariant& v : row)
                values << (v.isNull() ? QStringLiteral("NULL")
                                      : QStringLiteral("%1:%2").arg(QString::fromLatin1(v.typeName()),
                                                                    v.typeId() == QMetaType::Double
                                                                        ? QString::number(v.toDouble(), 'g', 17)
                                                                        : v.toString()));
            dump[table] << values;
        }
    return dump;
}

// The same for the server, every value in the server's text form.
Dump serverDump(const QString& uri)
{
    // Holds no type names, only the server's text form, so a serverDump is only ever compared with
    // another serverDump.
    Dump dump;
    for (const QString& table : kTables) {
        // runOn throws if a table is missing, so this works only on a server that has every table
        // in kTables.
        const PgResult result = runOn(uri, QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(table));
        for (int r = 0; r < PQntuples(result.get()); ++r) {
            QStringList values;
            for (int c = 0; c < PQnfields(result.get()); ++c)
                values << (PQgetisnull(result.get(), r, c) ? QStringLiteral("NULL")
                                                           : QString::fromUtf8(PQgetvalue(result.get(), r, c)));
            dump[table] << values;
        }
    }
    return dump;
}

// Reads row 0, column 0 of the result. Each query passed here is an aggregate or a lookup by key
// and yields one row.
QString serverValue(const QString& uri, const QString& sql)
{
    const PgResult result = runOn(uri, sql);
    return QString::fromUtf8(PQgetvalue(result.get(), 0, 0));
}

// Rows in every table with keys that do not start at 1 and leave gaps, NULLs, a quote, letter
// case, control characters, a leap day and prices that a binary number carries only nearly.
void fillFile(const QString& path)
{
    using testsupport::execSql;
    // Values passed with ? carry the quote and control characters as bound parameters rather than
    // SQL text. Here 'O''Neil' becomes the User of Id 8, and that row has a NULL password.
    execSql(path,
            "INSERT INTO UserData (Id, \"User\", Password, Role) VALUES (3, 'Dorvik2', 'pw', '系统管理员'), "
            "(8, ?, NULL, '操作员')",
            {QStringLiteral("O'Neil")});
    // Dept keys are 2, 7 and 9. fileToServerToFileKeepsEveryRow later expects the next Dept key to
    // be 10, one past the highest key restored.
    execSql(path, "INSERT INTO Dept (id, DeptName) VALUES (2, '缝纫一组'), (7, ?), (9, 'AbC')",
            {QStringLiteral("O'Brien's Team")});
    // The bound name mixes a tab, a backslash and a newline, which must survive the text forms
    // used on the way to the server and back.
    execSql(path,
            "INSERT INTO Worker (id, WorkerName, DeptId, MachineId, EnterDate) VALUES "
            "(4, '张三', 2, 'A01', '2023-05-06'), (11, ?, 7, NULL, NULL)",
            {QStringLiteral("Tab\there\\back\nline")});
    // Kind holds 'A1' and 'b2'. One restore case drops Product_Kind and changes row 6 to 'a1',
    // which clashes with 'A1' only when letter case is ignored. 2024-02-29 is the leap day.
    execSql(path, "INSERT INTO Product (Id, Kind, Process, KindName, ProductCount, ProductDate) VALUES "
                  "(5, 'A1', 2, '衬衫', 100, '2024-02-29'), (6, 'b2', 1, NULL, NULL, NULL)");
    // 0.125 is exact in binary, while 2.675 and 0.1 are not. Row 12 (the second row by key) is the
    // one whose price is read back from the server as "2.675".
    execSql(path,
            "INSERT INTO Process (Id, Process, ProcessName, ProductId, Price, Productsize) VALUES "
            "(3, '工序1', '上领', 'A1', 0.125, 'L'), (12, '工序2', ?, 'A1', 2.675, NULL), "
            "(13, '工序1', '锁边', 'b2', 0.1, 'M')",
            {QStringLiteral("O'x")});
    // Salary keys 21 and 30, so the next key after a restore is 31. Row 21 carries the leap day
    // that the server must treat as a real date.
    execSql(path, "INSERT INTO Salary (id, DeptName, MachineId, WorkerName, KindId, KindName, Process, ProcessName, "
                  "ProcessSize, ProductCount, ProcessPrice, ProcessDate) VALUES "
                  "(21, '缝纫一组', 3, '张三', 'A1', '衬衫', '工序1', '上领', 1.5, 10, 0.125, '2024-02-29'), "
                  "(30, 'AbC', NULL, 'abc', 'b2', NULL, '工序1', '锁边', 1, 7, NULL, '2023-12-31')");
}

// The closed months and the change record in a file: keys with gaps, a NULL, a tab, a quote.
void fillHistory(const QString& path)
{
    using testsupport::execSql;
    // MonthClose keys 4 and 6, and ChangeLog keys 5 and 9. After these rows are restored or
    // migrated, the restore's own line is expected to get ChangeLog key 10.
    execSql(path,
            "INSERT INTO MonthClose (Id, Month, ClosedBy, ClosedAt) VALUES "
            "(4, '2023-12', '张三', '2024-01-02 08:00:00'), (6, '2024-01', ?, '2024-02-03 09:30:00')",
            {QStringLiteral("O'Neil")});
    execSql(path,
            "INSERT INTO ChangeLog (Id, ChangedAt, UserName, Host, ChangeKind, TableName, RowKey, OldValues, "
            "NewValues, Note) VALUES (5, '2024-01-05 10:00:00', 'Dorvik2', 'pc1', '新增班组', 'Dept', '9', NULL, "
            "'{\"id\":9,\"DeptName\":\"AbC\"}', NULL), "
            "(9, '2024-02-03 09:30:00', ?, 'pc2', '月度结账', 'MonthClose', '2024-01', NULL, NULL, ?)",
            {QStringLiteral("O'Neil"), QStringLiteral("Tab\there")});
}

// The rows of the history tables, in key order, each value as text ("NULL" for none); on a file or
// the server alike.
QList<QStringList> historyOfFile(const QString& path)
{
    // Each row starts with its table name, so MonthClose and ChangeLog rows can share one list and
    // still be told apart. The tests below read the first rows as MonthClose's, ahead of the
    // ChangeLog lines.
    QList<QStringList> rows;
    for (const QString& table : data::historyTableNames())
        for (const QVariantList& row :
             testsupport::queryRows(path, QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(table))) {
            QStringList values{table};
            for (const QVariant& v : row)
                values << (v.isNull() ? QStringLiteral("NULL") : v.toString());
            rows << values;
        }
    return rows;
}

// Same shape as historyOfFile, so the two lists compare directly. It throws if a history table is
// missing on the server.
QList<QStringList> historyOfServer(const QString& uri)
{
    QList<QStringList> rows;
    for (const QString& table : data::historyTableNames()) {
        const PgResult result = runOn(uri, QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(table));
        for (int r = 0; r < PQntuples(result.get()); ++r) {
            QStringList values{table};
            for (int c = 0; c < PQnfields(result.get()); ++c)
                values << (PQgetisnull(result.get(), r, c) ? QStringLiteral("NULL")
                                                           : QString::fromUtf8(PQgetvalue(result.get(), r, c)));
            rows << values;
        }
    }
    return rows;
}

} // namespace

// Backup, restore and migration when the data source names a server: the rows travel between a
// file database and the server whole, or not at all.
class TestServerBackup : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before any test.
    void initTestCase();
    void init();
    void cleanup();

    // Each data-driven test below has a matching _data slot that QTest runs first to supply its
    // rows.
    void fileToServerToFileKeepsEveryRow();
    void restoreFailingHalfWayLeavesTheServer_data();
    void restoreFailingHalfWayLeavesTheServer();
    void migrateLoadsOnlyADatabaseWithoutRows_data();
    void migrateLoadsOnlyADatabaseWithoutRows();
    void historyTravelsWithTheRows_data();
    void historyTravelsWithTheRows();
    void restoreAsksThenKeepsTheChangeRecord();
    void cancelledWhileTheLinkStalls_data();
    void cancelledWhileTheLinkStalls();
    void restoreWhoseCommitAnswerIsLost_data();
    void restoreWhoseCommitAnswerIsLost();
    void accountsStayWithTheServer();
    void migrateKeepsTheServersAccounts();

private:
    // The backup path that DataBackupClick writes and DataGiveBackClick reads in these tests. The
    // tests create its folder themselves before copying into it.
    QString backupFile() const { return m_dir->file(QStringLiteral("backup/DorvikSalary.mdb")); }
    void useServer(const QString& uri) const;
    // Takes every recorded box and returns the text only when exactly one box was shown and it had
    // the Stop icon. Otherwise it returns a marker that no expected text matches, so the failing
    // check shows it.
    QString singleStop();
    // The next box is the question before a restore, answered so; its text goes to m_question.
    void answerRestoreQuestion(QMessageBox::StandardButton answer = QMessageBox::Yes);

    // The text of the last restore question, kept so tests can check what the user was told. It is
    // cleared each time a question is expected.
    QString m_question;
    // The program folder holding the file database and the backup folder. It is rebuilt for every
    // test.
    std::unique_ptr<testsupport::TestProgramDir> m_dir;
    // Answers message boxes. cleanup requires that none appeared outside an expectation.
    std::unique_ptr<testsupport::BoxAnswerer> m_boxes;
    // A fresh server database for each test; resetting it drops the database.
    std::unique_ptr<ServerDb> m_server;
    // The main window under test. cleanup resets it first, before the login and the server
    // database go.
    std::unique_ptr<TMainForm> m_form;
};

void TestServerBackup::initTestCase()
{
    // QSKIP in initTestCase skips every test slot of the case, not only this one.
    if (socketFolder().isEmpty())
        QSKIP("no test server (DORVIK_TEST_PG_SOCKET)");
}

void TestServerBackup::init()
{
    // The order matters only for teardown, which cleanup runs in reverse.
    m_dir = std::make_unique<testsupport::TestProgramDir>();
    m_boxes = std::make_unique<testsupport::BoxAnswerer>();
    m_server = std::make_unique<ServerDb>();
    // Global signed-in user and role that the program reads. An administrator is set here;
    // accountsStayWithTheServer replaces the user.
    LoginUser = QStringLiteral("Dorvik");
    LoginRole = QStringLiteral("系统管理员");
}

void TestServerBackup::cleanup()
{
    // The form goes first, then the server login and the user globals, so the next test starts
    // signed out.
    m_form.reset();
    data::clearServerLogin();
    LoginUser.clear();
    LoginRole.clear();
    // Fails the test when a box appeared that no expectation covered.
    QCOMPARE(m_boxes->unexpected(), 0);
    m_boxes.reset();
    m_server.reset();
    m_dir.reset();
    // Puts the network bounds back to their defaults, because restoreWhoseCommitAnswerIsLost
    // shortens them.
    data::PgEngine::setNetworkBounds(data::NetworkBounds{});
}

// The data source names the server, as a program set up for it has it.
void TestServerBackup::useServer(const QString& uri) const
{
    // Writes the DBQ value of the Dorvik data source, which is where the program looks for its
    // database. A server URI there makes TMainForm open the server instead of a file.
    auto key = platform::RegistryStore::openKey(QStringLiteral("Software\\ODBC\\ODBC.INI\\Dorvik"), true);
    // QVERIFY inside a helper returns only from the helper. A failed write marks the test failed,
    // but the caller goes on.
    QVERIFY(key && key->writeString(QStringLiteral("DBQ"), uri));
}

void TestServerBackup::answerRestoreQuestion(QMessageBox::StandardButton answer)
{
    // Clearing first keeps a question from an earlier restore from satisfying a later check.
    m_question.clear();
    m_boxes->expect(
        QStringLiteral("the question before the restore"),
        [this](const toolkit::MessageRequest& request) {
            // The text is recorded before the checks, so even a box that does not match leaves its
            // text for the test to print.
            m_question = request.text;
            // The box counts as the expected one only if it is a Question box with Yes and No
            // whose text starts with the restore warning. BoxAnswerer then presses `answer`.
            return request.icon == toolkit::MsgIcon::Question &&
                   request.buttons == (QMessageBox::Yes | QMessageBox::No) &&
                   request.text.startsWith(QStringLiteral("恢复数据库将用备份文件替换数据库中的全部数据。"));
        },
        answer);
}

QString TestServerBackup::singleStop()
{
    const auto boxes = m_boxes->take();
    // Taking the boxes empties the record, so the check in cleanup does not count them again.
    if (boxes.size() != 1 || boxes.first().icon != toolkit::MsgIcon::Stop)
        return QStringLiteral("<not one stop box>");
    return boxes.first().text;
}

void TestServerBackup::fileToServerToFileKeepsEveryRow()
{
    m_dir->createDatabase();
    fillFile(m_dir->dbPath());
    // The typed dump taken before anything leaves the file; the round trip through the server must
    // reproduce it exactly.
    const Dump original = fileDump(m_dir->dbPath());
    QVERIFY(QDir().mkpath(QFileInfo(backupFile()).absolutePath()));
    // The backup path now holds a copy of the filled file, which the restore reads.
    QVERIFY(QFile::copy(m_dir->dbPath(), backupFile()));
    m_server->createSchema();
    // These rows get keys 1 and 2 on the server, and the restore must remove them.
    m_server->exec(QStringLiteral("INSERT INTO Dept (DeptName) VALUES ('replaced'), ('gone')"));
    useServer(m_server->uri());
    m_form = std::make_unique<TMainForm>();

    // The index definitions are captured before the restore and compared after it, so the restore
    // must leave the server's indexes exactly as they were.
    const QString indexesSql = QStringLiteral("SELECT indexname, indexdef FROM pg_indexes WHERE schemaname = 'public'");
    const QString serverIndexes =
        serverValue(m_server->uri(), "SELECT string_agg(d, ';' ORDER BY d) FROM (" + indexesSql + ") AS x(n, d)");

    answerRestoreQuestion();
    // DataGiveBackClick is the restore. It reads backupFile() into the server named in DBQ.
    m_form->DataGiveBackClick();
    QCOMPARE(m_boxes->takeTexts(), QStringList{QStringLiteral("数据恢复成功......")});
    QCOMPARE(serverValue(m_server->uri(), "SELECT string_agg(d, ';' ORDER BY d) FROM (" + indexesSql + ") AS x(n, d)"),
             serverIndexes);
    // On the server: exact prices, real dates, the rows before the restore gone.
    const Dump onServer = serverDump(m_server->uri());
    // The restored Dept rows keep their keys 2, 7 and 9 and the quote; the two rows from before
    // the restore are gone.
    QCOMPARE(onServer.value("Dept"), (QList<QStringList>{{"2", "缝纫一组"}, {"7", "O'Brien's Team"}, {"9", "AbC"}}));
    // Row index 1 of Process is key 12, and column 4 is Price. The server shows "2.675", not the
    // 17-digit form of the nearest double, so the price went in as the decimal text.
    QCOMPARE(onServer.value("Process").at(1).at(4), QStringLiteral("2.675"));
    // Row index 0 of Salary is key 21, and column 10 is ProcessPrice.
    QCOMPARE(onServer.value("Salary").at(0).at(10), QStringLiteral("0.125"));
    // Date arithmetic works only on a date column. The leap day 2024-02-29 plus one day gives
    // 2024-03-01.
    QCOMPARE(serverValue(m_server->uri(), "SELECT ProcessDate + 1 FROM Salary WHERE id = 21"),
             QStringLiteral("2024-03-01"));

    // Removing the file first means the check at the next comparison cannot pass on the copy made
    // earlier.
    QVERIFY(QFile::remove(backupFile()));
    m_form->DataBackupClick();
    QCOMPARE(m_boxes->takeTexts(), QStringList{QStringLiteral("数据备份成功......")});
    // File to server to file gives back the same typed dump, so no key, number or date changed its
    // storage type on the way.
    QCOMPARE(fileDump(backupFile()), original);
    // Readable by its owner only.
    QCOMPARE(QFileInfo(backupFile()).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
             QFile::Permissions());
    const QString schemaSql = QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY name");
    // The backup's sqlite_master must match the program's own database, so the file carries the
    // same tables, indexes and their SQL.
    QCOMPARE(testsupport::queryRows(backupFile(), schemaSql), testsupport::queryRows(m_dir->dbPath(), schemaSql));
    // Hidden files are listed too, so no temporary file may be left beside the backup.
    QCOMPARE(QDir(QFileInfo(backupFile()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("DorvikSalary.mdb")});

    // New records get keys past the restored ones.
    QVERIFY(ExecQuery(DM->DmQuery, QStringLiteral("Insert Into Dept (DeptName) Values (?)"), {QStringLiteral("新组")}));
    QVERIFY(
        ExecQuery(DM->DmQuery, QStringLiteral("Insert Into Salary (WorkerName) Values (?)"), {QStringLiteral("李四")}));
    // 10 and 31 are one past the highest restored keys, 9 and 30. The restore moved the server's
    // key sequences past the loaded rows.
    QCOMPARE(serverValue(m_server->uri(), "SELECT id FROM Dept WHERE DeptName = '新组'"), QStringLiteral("10"));
    QCOMPARE(serverValue(m_server->uri(), "SELECT id FROM Salary WHERE WorkerName = '李四'"), QStringLiteral("31"));
}

void TestServerBackup::restoreFailingHalfWayLeavesTheServer_data()
{
    // faults are statements run on the file before it is copied to the backup path. serverFault is
    // SQL run on the server. reason holds the pieces the Stop text must contain.
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<QString>("serverFault");
    QTest::addColumn<QStringList>("reason");
    // A file made before style numbers were unique may hold one twice.
    QTest::newRow("style number twice, in another letter case")
        << QStringList{"DROP INDEX Product_Kind", "UPDATE Product SET Kind = 'a1' WHERE Id = 6"} << QString()
        << QStringList{"Product", "已有相同的记录", "(kind)=(A1)"};
    // 1e12 does not fit the server's Price column, so loading Process fails.
    QTest::newRow("price past the server's column") << QStringList{"UPDATE Process SET Price = 1e12 WHERE Id = 13"}
                                                    << QString() << QStringList{"Process", "数据不符合数据表的要求"};
    // The trigger ends the restore's own server session at the first Salary insert, partway
    // through the load.
    QTest::newRow("server gone while the records load")
        << QStringList{}
        << QStringLiteral("CREATE FUNCTION cut_off() RETURNS trigger LANGUAGE plpgsql AS "
                          "$$ BEGIN PERFORM pg_terminate_backend(pg_backend_pid()); RETURN NEW; END $$; "
                          "CREATE TRIGGER cut_off BEFORE INSERT ON Salary FOR EACH ROW EXECUTE FUNCTION cut_off()")
        << QStringList{"连接已断开"};
    // The last statement: the lines of the record are carried by then.
    QTest::newRow("the restore's own line refused")
        << QStringList{}
        << QStringLiteral("CREATE FUNCTION no_restore_line() RETURNS trigger LANGUAGE plpgsql AS "
                          "$$ BEGIN IF NEW.ChangeKind = '恢复数据库' THEN RAISE EXCEPTION 'refused'; END IF; "
                          "RETURN NEW; END $$; CREATE TRIGGER no_restore_line BEFORE INSERT ON ChangeLog "
                          "FOR EACH ROW EXECUTE FUNCTION no_restore_line()")
        << QStringList{"ChangeLog"};
}

void TestServerBackup::restoreFailingHalfWayLeavesTheServer()
{
    QFETCH(QStringList, faults);
    QFETCH(QString, serverFault);
    QFETCH(QStringList, reason);
    m_dir->createDatabase();
    fillFile(m_dir->dbPath());
    fillHistory(m_dir->dbPath());
    // Applied to the file before the copy, so the backup carries them.
    for (const QString& fault : faults)
        testsupport::execSql(m_dir->dbPath(), fault);
    QVERIFY(QDir().mkpath(QFileInfo(backupFile()).absolutePath()));
    QVERIFY(QFile::copy(m_dir->dbPath(), backupFile()));
    m_server->createSchema();
    // Trigger cases set up the server before the program connects.
    if (!serverFault.isEmpty())
        m_server->exec(serverFault);
    useServer(m_server->uri());
    m_form = std::make_unique<TMainForm>();
    // Rows made through the program get Dept keys 1 and 2, plus one change line, so there is
    // server state that a partial restore would disturb.
    for (const QString& team : {QStringLiteral("一组"), QStringLiteral("二组")})
        QVERIFY(ExecQuery(DM->DmQuery, QStringLiteral("Insert Into Dept (DeptName) Values (?)"), {team}));
    QVERIFY(testsupport::inOneUnit([](data::UnitOfWork& unit) {
        return unit.log(ChangeLine{change::kAddTeam, QStringLiteral("Dept"), 2, {}, {}, QStringLiteral("前")});
    }));
    const Dump before = serverDump(m_server->uri());
    const QList<QStringList> historyBefore = historyOfServer(m_server->uri());
    // One history row: the logged line. MonthClose is still empty.
    QCOMPARE(historyBefore.size(), 1);

    answerRestoreQuestion();
    m_form->DataGiveBackClick();
    // Exactly one Stop box is expected. Its text must start with the failure prefix, contain each
    // reason part, and end with the no-change sentence.
    const QString text = singleStop();
    QVERIFY2(text.startsWith(QStringLiteral("数据恢复失败：")), qPrintable(text));
    for (const QString& part : reason)
        QVERIFY2(text.contains(part), qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral("数据库没有做任何改动。")), qPrintable(text));
    // Rows and history are both identical to the state before the failed restore.
    QCOMPARE(serverDump(m_server->uri()), before);
    QCOMPARE(historyOfServer(m_server->uri()), historyBefore);
    // The key sequences are as they were too.
    QVERIFY(ExecQuery(DM->DmQuery, QStringLiteral("Insert Into Dept (DeptName) Values (?)"), {QStringLiteral("三组")}));
    // Key 3 follows the two teams added before, so the failed restore did not move the Dept
    // sequence either, even in cases where rows had already been sent.
    QCOMPARE(serverValue(m_server->uri(), "SELECT id FROM Dept WHERE DeptName = '三组'"), QStringLiteral("3"));
}

void TestServerBackup::migrateLoadsOnlyADatabaseWithoutRows_data()
{
    // serverHolds picks the server's state before migrating. exitCode is what the program must
    // return: 0 only where the server holds no rows.
    QTest::addColumn<QString>("serverHolds");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("no tables") << "nothing" << 0;
    QTest::newRow("the program's tables without rows") << "tables" << 0;
    QTest::newRow("the tables of an earlier version") << "tables without history" << 0;
    QTest::newRow("a record") << "a record" << 1;
    QTest::newRow("a line of the change record") << "a line" << 1;
    QTest::newRow("another program's tables") << "other tables" << 1;
}

void TestServerBackup::migrateLoadsOnlyADatabaseWithoutRows()
{
    QFETCH(QString, serverHolds);
    QFETCH(int, exitCode);
    // The built program runs as a separate process with --migrate. The test is skipped when
    // DORVIK_BUILD_DIR has no such binary.
    const QString program = qEnvironmentVariable("DORVIK_BUILD_DIR") + QStringLiteral("/Dorvik");
    if (!QFile::exists(program))
        QSKIP("the program is not built");
    m_dir->createDatabase();
    fillFile(m_dir->dbPath());
    fillHistory(m_dir->dbPath());
    // Every case but an empty server and a foreign one gets the program's tables first, and the
    // later branches add to or take from them.
    if (serverHolds != QLatin1String("nothing") && serverHolds != QLatin1String("other tables"))
        m_server->createSchema();
    if (serverHolds == QLatin1String("a record"))
        m_server->exec(QStringLiteral("INSERT INTO Salary (WorkerName) VALUES ('王五')"));
    if (serverHolds == QLatin1String("a line"))
        m_server->exec(QStringLiteral("INSERT INTO ChangeLog (ChangeKind) VALUES ('新增班组')"));
    // Without MonthClose and ChangeLog, the server looks like one made by a version without the
    // history tables.
    if (serverHolds == QLatin1String("tables without history"))
        m_server->exec(QStringLiteral("DROP TABLE ChangeLog; DROP TABLE MonthClose"));
    if (serverHolds == QLatin1String("other tables"))
        m_server->exec(QStringLiteral("CREATE TABLE notes (id integer, note text)"));
    // hasTables marks the cases where both dumps work. historyOfServer would throw on the dropped
    // history tables, and serverDump on a server without the program's tables.
    const bool hasTables = serverHolds == QLatin1String("tables") || serverHolds == QLatin1String("a record") ||
                           serverHolds == QLatin1String("a line");
    const Dump before = hasTables ? serverDump(m_server->uri()) : Dump();
    const QList<QStringList> historyBefore = hasTables ? historyOfServer(m_server->uri()) : QList<QStringList>();

    QProcess migrate;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With the display variables gone, the migration has to finish without opening a window.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    migrate.setProcessEnvironment(env);
    migrate.start(program, {QStringLiteral("--migrate"), m_dir->dbPath(), m_server->uri()});
    // At most 60 seconds for the migration; a hang fails here instead of blocking the run.
    QVERIFY(migrate.waitForFinished(60000));
    const QString out = QString::fromUtf8(migrate.readAllStandardOutput());
    const QString err = QString::fromUtf8(migrate.readAllStandardError());
    QCOMPARE(migrate.exitCode(), exitCode);
    if (exitCode == 0) {
        QVERIFY2(err.isEmpty(), qPrintable(err));
        // The counts follow fillFile and fillHistory: 2 users, 3 teams, 3 processes, 2 records, 2
        // closed months and 2 change lines.
        for (const char* line : {"UserData: 2 rows", "Dept: 3 rows", "Process: 3 rows", "Salary: 2 rows",
                                 "MonthClose: 2 rows", "ChangeLog: 2 rows"})
            QVERIFY2(out.contains(QLatin1String(line)), qPrintable(out));
        // The history arrives with its keys and values unchanged.
        QCOMPARE(historyOfServer(m_server->uri()), historyOfFile(m_dir->dbPath()));
        // Back into a file through a backup of that server: the same rows as the file migrated.
        useServer(m_server->uri());
        // Backs up the migrated server straight through data::backupDatabase, without the main
        // window.
        data::Connection connection;
        QVERIFY(data::backupDatabase(connection, backupFile()).ok);
        // The file that comes back equals the migrated one, types included.
        QCOMPARE(fileDump(backupFile()), fileDump(m_dir->dbPath()));
        QCOMPARE(historyOfFile(backupFile()), historyOfFile(m_dir->dbPath()));
    } else {
        QVERIFY2(out.isEmpty(), qPrintable(out));
        // A table with rows is named in the message; a server with only foreign tables gets the
        // not-this-program message.
        const QString reason = serverHolds == QLatin1String("a record") ? QStringLiteral("数据表 Salary 中已有数据")
                               : serverHolds == QLatin1String("a line") ? QStringLiteral("数据表 ChangeLog 中已有数据")
                                                                        : QStringLiteral("不是本系统的数据库");
        QVERIFY2(err.contains(reason), qPrintable(err));
        if (hasTables) {
            QCOMPARE(serverDump(m_server->uri()), before);
            QCOMPARE(historyOfServer(m_server->uri()), historyBefore);
        } else
            QCOMPARE(serverValue(m_server->uri(), "SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"),
                     QStringLiteral("1"));
    }
}

void TestServerBackup::historyTravelsWithTheRows_data()
{
    // olderFile drops the history tables from the file, as a file from a version without them
    // would look.
    QTest::addColumn<bool>("olderFile");
    QTest::newRow("file with the history tables") << false;
    QTest::newRow("file of an earlier version") << true;
}

void TestServerBackup::historyTravelsWithTheRows()
{
    QFETCH(bool, olderFile);
    m_dir->createDatabase();
    fillFile(m_dir->dbPath());
    fillHistory(m_dir->dbPath());
    // The file's history is read before the drop. An older file has none.
    const QList<QStringList> fileHistory = olderFile ? QList<QStringList>() : historyOfFile(m_dir->dbPath());
    if (olderFile) {
        testsupport::execSql(m_dir->dbPath(), QStringLiteral("DROP TABLE ChangeLog"));
        testsupport::execSql(m_dir->dbPath(), QStringLiteral("DROP TABLE MonthClose"));
    }
    QVERIFY(QDir().mkpath(QFileInfo(backupFile()).absolutePath()));
    QVERIFY(QFile::copy(m_dir->dbPath(), backupFile()));
    m_server->createSchema();
    // The server holds one month, 2025-05, closed after the backup, and one ChangeLog line whose
    // note the restore must keep.
    m_server->exec(QStringLiteral("INSERT INTO MonthClose (Month, ClosedBy, ClosedAt) VALUES ('2025-05', 'x', 'y');"
                                  "INSERT INTO ChangeLog (ChangeKind, Note) VALUES ('反结账', 'kept')"));
    // mid(1) skips the server's single MonthClose row and leaves its one ChangeLog line, which
    // gets key 1.
    const QList<QStringList> serverLine = historyOfServer(m_server->uri()).mid(1);
    QCOMPARE(serverLine.size(), 1);
    useServer(m_server->uri());
    m_form = std::make_unique<TMainForm>();

    // Restore: the file's closed months replace the server's; the server's line stays, the file's join
    // it, and the restore's line follows them.
    answerRestoreQuestion();
    m_form->DataGiveBackClick();
    QCOMPARE(m_boxes->takeTexts(), QStringList{QStringLiteral("数据恢复成功......")});
    // The question warns that 2025-05, closed after the backup, will be reopened.
    QVERIFY2(m_question.contains(QStringLiteral("备份之后结账的月份将重新打开：2025-05")), qPrintable(m_question));
    QList<QStringList> onServer = historyOfServer(m_server->uri());
    // The file's first two history rows are its MonthClose rows (keys 4 and 6), and the rest are
    // its ChangeLog lines. An older file has neither.
    const QList<QStringList> fileMonths = fileHistory.mid(0, olderFile ? 0 : 2);
    const QList<QStringList> fileLines = fileHistory.mid(fileMonths.size());
    // The server ends with the file's rows, the server's kept line and the restore's own line.
    QCOMPARE(onServer.size(), fileHistory.size() + 2);
    // Order by table and key: the file's months, then the server's line (key 1, below the file's
    // keys 5 and 9), then the file's lines, then the restore line.
    QCOMPARE(onServer.mid(0, fileMonths.size()), fileMonths);
    QCOMPARE(onServer.mid(fileMonths.size(), 1), serverLine);
    QCOMPARE(onServer.mid(fileMonths.size() + 1, fileLines.size()), fileLines);
    const QStringList restoreLine = onServer.last();
    QCOMPARE(restoreLine.at(0), QStringLiteral("ChangeLog"));
    // Column 1 is the key. 10 is one past the file's highest ChangeLog key, 9. With an older file
    // only the server's line, key 1, precedes it, so the key is 2.
    QCOMPARE(restoreLine.at(1), olderFile ? QStringLiteral("2") : QStringLiteral("10")); // past the loaded keys
    QCOMPARE(restoreLine.at(5), change::kRestore);
    // Column 10 is Note. It names the backup file with the platform's separators.
    QVERIFY2(restoreLine.at(10).contains(QDir::toNativeSeparators(backupFile())), qPrintable(restoreLine.at(10)));
    // Because != binds tighter than &&, the second clause must appear with a file that has history
    // and must be absent with an older file, which has no months of its own to close again.
    QVERIFY2(restoreLine.at(10).contains(QStringLiteral("重新打开备份之后结账的月份：2025-05")) &&
                 restoreLine.at(10).contains(QStringLiteral("重新结账备份之后反结账的月份：2023-12、2024-01")) !=
                     olderFile,
             qPrintable(restoreLine.at(10)));
    QVERIFY(QFile::remove(backupFile()));

    // Backup: the server's record goes into the file whole, and its keys go on from there.
    m_form->DataBackupClick();
    QCOMPARE(m_boxes->takeTexts(), QStringList{QStringLiteral("数据备份成功......")});
    // The backup takes the server's history whole, the restore line included.
    QCOMPARE(historyOfFile(backupFile()), onServer);
    // Adding a line to the backup file shows that its ChangeLog key continues from the restore
    // line's key.
    testsupport::execSql(backupFile(), QStringLiteral("INSERT INTO ChangeLog (ChangeKind) VALUES ('新增班组')"));
    QCOMPARE(testsupport::queryRows(backupFile(), QStringLiteral("SELECT max(Id) FROM ChangeLog")).at(0).at(0).toInt(),
             restoreLine.at(1).toInt() + 1);
    // The next line on the server continues past the restore's.
    QVERIFY(testsupport::inOneUnit([](data::UnitOfWork& unit) {
        return unit.log(ChangeLine{change::kAddTeam, QStringLiteral("Dept"), 2, {}, {}, QString()});
    }));
    QCOMPARE(historyOfServer(m_server->uri()).last().at(1), QString::number(restoreLine.at(1).toInt() + 1));
}

void TestServerBackup::restoreAsksThenKeepsTheChangeRecord()
{
    m_server->createSchema();
    useServer(m_server->uri());
    m_form = std::make_unique<TMainForm>();
    // Adds a Salary record dated 2024-02-10 through the program's query, without a change line.
    const auto addRecord = [](const QString& worker) {
        QVERIFY(ExecQuery(DM->DmQuery, QStringLiteral("Insert Into Salary (WorkerName, ProcessDate) Values (?,?)"),
                          {worker, QDate(2024, 2, 10)}));
    };
    // Closing inserts a MonthClose row and reopening deletes it. Each goes in one unit with its
    // change line. inOneUnit reports whether the unit succeeded.
    const auto setMonth = [](const QString& month, bool closed) {
        QVERIFY(testsupport::inOneUnit([&](data::UnitOfWork& unit) {
            return (closed
                        ? ExecQuery(DM->DmQuery,
                                    QStringLiteral("Insert Into MonthClose (Month, ClosedBy, ClosedAt) Values (?,?,?)"),
                                    {month, QStringLiteral("Dorvik"), QStringLiteral("2024-04-01 08:00:00")})
                        : unit.exec(QStringLiteral("Delete From MonthClose Where Month=?"), {month})) &&
                   unit.log(ChangeLine{closed ? change::kCloseMonth : change::kReopenMonth,
                                       QStringLiteral("MonthClose"),
                                       month,
                                       {},
                                       {},
                                       QString()});
        }));
    };
    // The backup made below holds records 1 and 2 and the closed month 2024-01.
    addRecord(QStringLiteral("张三"));
    addRecord(QStringLiteral("李四"));
    setMonth(QStringLiteral("2024-01"), true);
    m_form->DataBackupClick();
    QCOMPARE(m_boxes->takeTexts(), QStringList{QStringLiteral("数据备份成功......")});
    // Since the backup: a record added, one deleted, 2024-02 closed and 2024-01 reopened.
    addRecord(QStringLiteral("王五"));
    // Deletes record 2 and logs the deletion in the same unit.
    QVERIFY(testsupport::inOneUnit([](data::UnitOfWork& unit) {
        return unit.exec(QStringLiteral("Delete From Salary Where id=?"), {2}) &&
               unit.log(ChangeLine{change::kDeleteRecord, QStringLiteral("Salary"), 2, {}, {}, QString()});
    }));
    setMonth(QStringLiteral("2024-02"), true);
    setMonth(QStringLiteral("2024-01"), false);

    // Another clerk is connected on another PC.
    const QByteArray otherName = data::applicationName(QStringLiteral("张三"), QStringLiteral("车间PC"));
    // The keys and values arrays end with nullptr, as PQconnectdbParams requires. An expand_dbname
    // of 0 takes dbname literally.
    const char* keys[] = {"dbname", "host", "user", "application_name", nullptr};
    const QByteArray dbName = m_server->uri().section(QLatin1Char('/'), 3).section(QLatin1Char('?'), 0, 0).toUtf8();
    const QByteArray host = socketFolder().toUtf8();
    const char* values[] = {dbName.constData(), host.constData(), "dorvik", otherName.constData(), nullptr};
    PgConn other(PQconnectdbParams(keys, values, 0), PQfinish);
    QCOMPARE(PQstatus(other.get()), CONNECTION_OK);

    // Snapshots for the "No" answer, which must change nothing.
    const Dump before = serverDump(m_server->uri());
    const QList<QStringList> historyBefore = historyOfServer(m_server->uri());
    answerRestoreQuestion(QMessageBox::No);
    m_form->DataGiveBackClick();
    // The question lists the backup time taken from the file's modification time, one record
    // added, one changed or deleted, the two months turned back, and three changes in all,
    // matching the three lines logged since the backup.
    for (const QString& part :
         {QStringLiteral("备份时间：") +
              QFileInfo(backupFile()).lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
          QStringLiteral("备份之后新增的计件记录 1 条"), QStringLiteral("备份之后修改或删除的计件记录 1 条"),
          QStringLiteral("备份之后结账的月份将重新打开：2024-02"),
          QStringLiteral("备份之后反结账的月份将重新结账：2024-01"), QStringLiteral("备份之后的全部修改共 3 项"),
          QStringLiteral("以下用户正在使用数据库"), QStringLiteral("张三（计算机：车间PC）")})
        QVERIFY2(m_question.contains(part), qPrintable(part + QStringLiteral(" in ") + m_question));
    // "否" changes nothing.
    QCOMPARE(serverDump(m_server->uri()), before);
    QCOMPARE(historyOfServer(m_server->uri()), historyBefore);

    // The server keeps its own time zone; the restore's line carries the server's time in it.
    testsupport::setServerTimeZone(m_server->uri(), QStringLiteral("Asia/Shanghai"));
    answerRestoreQuestion();
    // One second of slack on each side, because the stored time may be cut to whole seconds.
    const QDateTime restoreStart = QDateTime::currentDateTime().addSecs(-1);
    m_form->DataGiveBackClick();
    const QDateTime restoreEnd = QDateTime::currentDateTime().addSecs(1);
    QCOMPARE(m_boxes->takeTexts(), QStringList{QStringLiteral("数据恢复成功......")});
    // Salary is back to records 1 and 2: record 3, added after the backup, is gone and record 2
    // has returned.
    QCOMPARE(serverValue(m_server->uri(), "SELECT string_agg(id::text, ',' ORDER BY id) FROM Salary"),
             QStringLiteral("1,2"));
    // Months are back to the backup's: 2024-01 closed again, 2024-02 open.
    QCOMPARE(serverValue(m_server->uri(), "SELECT string_agg(Month, ',' ORDER BY Month) FROM MonthClose"),
             QStringLiteral("2024-01"));
    // Every line stays as it was; the restore's line follows and names the months it turned back.
    const QList<QStringList> lines = historyOfServer(m_server->uri()).mid(1);
    const QList<QStringList> linesBefore = historyBefore.mid(1);
    QCOMPARE(lines.size(), linesBefore.size() + 1);
    QCOMPARE(lines.mid(0, linesBefore.size()), linesBefore);
    const QStringList restoreLine = lines.last();
    QCOMPARE(restoreLine.at(1).toInt(), linesBefore.last().at(1).toInt() + 1);
    // Column 3 is UserName, the signed-in user Dorvik.
    QCOMPARE(restoreLine.at(3), QStringLiteral("Dorvik"));
    QCOMPARE(restoreLine.at(5), change::kRestore);
    // Column 2 is ChangedAt; changeTime turns its text into a QDateTime for the window check.
    const QDateTime restoredAt = testsupport::changeTime(restoreLine.at(2));
    QVERIFY2(restoredAt >= restoreStart && restoredAt <= restoreEnd && restoreLine.at(2).endsWith(QLatin1String("+08")),
             qPrintable(restoreLine.at(2)));
    // The note ends with the two month clauses, reopen first and re-close second, each after a
    // full-width semicolon.
    QVERIFY2(restoreLine.at(10).endsWith(QStringLiteral("；重新打开备份之后结账的月份：2024-02"
                                                        "；重新结账备份之后反结账的月份：2024-01")),
             qPrintable(restoreLine.at(10)));
    // New numbers go on past every one given out before.
    QVERIFY(testsupport::inOneUnit([](data::UnitOfWork& unit) {
        return unit.log(ChangeLine{change::kAddTeam, QStringLiteral("Dept"), 1, {}, {}, QString()});
    }));
    // The next change line continues after the restore line's key.
    QCOMPARE(historyOfServer(m_server->uri()).last().at(1), QString::number(restoreLine.at(1).toInt() + 1));
    addRecord(QStringLiteral("赵六"));
    // Record 3 went to the record added after the backup and the restore removed it, yet the next
    // key is 4, so no key is given out twice.
    QCOMPARE(serverValue(m_server->uri(), "SELECT id FROM Salary WHERE WorkerName = '赵六'"), QStringLiteral("4"));
}

void TestServerBackup::cancelledWhileTheLinkStalls_data()
{
    // restore picks the work: backup or restore. stall picks whether the proxy holds the link.
    QTest::addColumn<bool>("restore");
    QTest::addColumn<bool>("stall");
    QTest::newRow("backup") << false << true;
    QTest::newRow("restore") << true << true;
    // The server takes the rows as fast as they come: the cancel is found between them, or the
    // server carries it out.
    QTest::newRow("restore over a sound link") << true << false;
}

// The link stalls under a backup (as the snapshot's copy of a table starts) or under a restore (in
// the middle of the rows sent, more than the sockets hold), or a restore runs long on a sound link:
// the window's event loop keeps running, the waiting window appears, and its 取消 ends the work
// within seconds with nothing changed: the earlier backup file as it was and nothing beside it, or
// the server's rows as they were.
void TestServerBackup::cancelledWhileTheLinkStalls()
{
    QFETCH(bool, restore);
    QFETCH(bool, stall);
    m_dir->createDatabase();
    fillFile(m_dir->dbPath());
    fillHistory(m_dir->dbPath());
    // Rows of some twenty megabytes, each with the text the stall waits for.
    testsupport::execSql(m_dir->dbPath(),
                         QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n WHERE i < "
                                        "100000), t(x) AS (SELECT printf('%.45c', 'x')) "
                                        "INSERT INTO Salary (id, WorkerName, DeptName, KindName, ProcessName, KindId) "
                                        "SELECT i, 'stall-mark', x, x, x, x FROM n, t"));
    QVERIFY(QDir().mkpath(QFileInfo(backupFile()).absolutePath()));
    QVERIFY(QFile::copy(m_dir->dbPath(), backupFile()));
    // The old backup's bytes are kept so the test can prove a cancelled backup leaves them as they
    // were.
    QFile old(backupFile());
    QVERIFY(old.open(QIODevice::ReadOnly));
    const QByteArray oldBackup = old.readAll();
    old.close();
    m_server->createSchema();
    // Server rows that a cancelled restore must leave in place.
    m_server->exec(QStringLiteral("INSERT INTO Dept (DeptName) VALUES ('一组'), ('二组');"
                                  "INSERT INTO Salary (WorkerName, ProcessDate) VALUES ('张三', '2024-02-10')"));
    const Dump before = serverDump(m_server->uri());
    const QList<QStringList> historyBefore = historyOfServer(m_server->uri());

    // The proxy accepts TCP on a loopback port and forwards to the cluster's socket, where it can
    // hold or cut the link.
    testsupport::StallingProxy proxy(socketFolder() + QStringLiteral("/.s.PGSQL.5432"));
    useServer(m_server->uriThrough(proxy.port()));
    // Provides the waiting window while statements run. It is kept for the whole test so window()
    // can be polled.
    const toolkit::WindowStatementWait waiting; // as the program installs it
    m_form = std::make_unique<TMainForm>();
    // A restore stalls once the client sends a record's text; a backup stalls when the client
    // sends the Salary query.
    if (stall)
        proxy.stallWhenClientSends(restore ? "stall-mark" : "FROM Salary ORDER BY");

    // Every 20 ms the ticker counts ticks until the waiting window exists, then clicks its Cancel
    // once and notes the time. Ticks before the window prove the event loop ran during the work.
    QElapsedTimer clock;
    int ticksBeforeWindow = 0;
    qint64 cancelledAt = -1;
    QTimer ticker;
    ticker.setInterval(20);
    connect(&ticker, &QTimer::timeout, this, [&] {
        if (!waiting.window()) {
            ++ticksBeforeWindow;
        } else if (cancelledAt < 0) {
            QTest::mouseClick(waiting.window()->CancelButton, Qt::LeftButton);
            cancelledAt = clock.elapsed();
        }
    });
    clock.start();
    ticker.start();
    if (restore) {
        answerRestoreQuestion();
        m_form->DataGiveBackClick();
    } else {
        m_form->DataBackupClick();
    }
    ticker.stop();
    // The proxy stalled only in the rows that asked for it; over a sound link the cancel has to
    // land anyway.
    QCOMPARE(proxy.stalled(), stall);
    QVERIFY2(cancelledAt >= 0, "the waiting window did not show");
    // The event loop ran before the waiting window too (how often depends on the machine's load).
    QVERIFY2(ticksBeforeWindow > 0, qPrintable(QString::number(ticksBeforeWindow)));
    // The work must stop within 5 seconds of the click.
    QVERIFY2(clock.elapsed() - cancelledAt < 5000, qPrintable(QString::number(clock.elapsed() - cancelledAt)));
    QCOMPARE(singleStop(), restore ? QStringLiteral("数据恢复失败：对不起，操作已被取消!\n\n数据库没有做任何改动。")
                                   : QStringLiteral("数据备份失败：对不起，操作已被取消!\n\n原有的备份文件没有改动。"));

    // The folder holds only the old backup, byte for byte as it was.
    QCOMPARE(QDir(QFileInfo(backupFile()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("DorvikSalary.mdb")});
    QVERIFY(old.open(QIODevice::ReadOnly));
    QVERIFY(old.readAll() == oldBackup);
    // Once the link carries again, the stalled session ends and its transaction with it.
    proxy.resume();
    QTRY_COMPARE_WITH_TIMEOUT(serverValue(m_server->uri(), "SELECT count(*) FROM pg_locks WHERE locktype = 'relation' "
                                                           "AND mode = 'AccessExclusiveLock'"),
                              QStringLiteral("0"), 20000);
    // Server rows and history are as they were before the cancelled work.
    QCOMPARE(serverDump(m_server->uri()), before);
    QCOMPARE(historyOfServer(m_server->uri()), historyBefore);
}

void TestServerBackup::restoreWhoseCommitAnswerIsLost_data()
{
    // link picks what happens to the COMMIT: its answer is lost, the link is cut before it
    // arrives, or the link stalls and the user cancels.
    QTest::addColumn<QString>("link");
    QTest::newRow("answer lost, the restore landed") << QStringLiteral("answer lost");
    QTest::newRow("link cut before the COMMIT reached the server") << QStringLiteral("cut");
    QTest::newRow("cancelled while the link stalls under the COMMIT") << QStringLiteral("cancelled");
}

// The link fails just as the restore's COMMIT waits for its answer, and a new connection finds out
// what became of the restore: one that landed is done (its line in the change record, the program
// reading the restored rows); one that did not leaves the server as it was; and where nobody can
// tell, the user's cancel included, the clerk is never told that nothing changed.
void TestServerBackup::restoreWhoseCommitAnswerIsLost()
{
    QFETCH(QString, link);
    // Short bounds, so that asking through a stalled link gives up soon.
    data::NetworkBounds bounds;
    // Two-second connection bounds, so the program's check through the stalled link gives up soon.
    // cleanup resets them.
    bounds.connectSeconds = 2;
    data::PgEngine::setNetworkBounds(bounds);
    m_dir->createDatabase();
    fillFile(m_dir->dbPath());
    fillHistory(m_dir->dbPath());
    QVERIFY(QDir().mkpath(QFileInfo(backupFile()).absolutePath()));
    QVERIFY(QFile::copy(m_dir->dbPath(), backupFile()));
    m_server->createSchema();
    m_server->exec(QStringLiteral("INSERT INTO Dept (DeptName) VALUES ('一组');"
                                  "INSERT INTO Salary (WorkerName, ProcessDate) VALUES ('张三', '2024-02-10')"));
    const Dump before = serverDump(m_server->uri());
    const QList<QStringList> historyBefore = historyOfServer(m_server->uri());

    testsupport::StallingProxy proxy(socketFolder() + QStringLiteral("/.s.PGSQL.5432"));
    useServer(m_server->uriThrough(proxy.port()));
    const toolkit::WindowStatementWait waiting; // as the program installs it
    m_form = std::make_unique<TMainForm>();
    // The COMMIT as a simple query carries it, with its closing zero: the temporary table's
    // "ON COMMIT DROP" is not taken for it.
    const QByteArray commit("COMMIT", 7);
    bool cancelled = false;
    QTimer ticker;
    if (link == QLatin1String("answer lost")) {
        // The COMMIT reaches the server, but its reply never reaches the program.
        proxy.dropAnswerTo(commit);
    } else if (link == QLatin1String("cut")) {
        proxy.cutWhenClientSends(commit);
    } else {
        // Stall on the COMMIT and click Cancel only once the proxy reports the stall and the
        // waiting window is up.
        proxy.stallWhenClientSends(commit);
        ticker.setInterval(20);
        connect(&ticker, &QTimer::timeout, this, [&] {
            if (!cancelled && proxy.stalled() && waiting.window()) {
                QTest::mouseClick(waiting.window()->CancelButton, Qt::LeftButton);
                cancelled = true;
            }
        });
        ticker.start();
    }
    answerRestoreQuestion();
    m_form->DataGiveBackClick();
    ticker.stop();

    if (link == QLatin1String("answer lost")) {
        // One answer was dropped. The program still reports success, having checked the server
        // again over a new connection.
        QCOMPARE(proxy.droppedAnswers(), 1);
        QCOMPARE(m_boxes->takeTexts(), QStringList{QStringLiteral("数据恢复成功......")});
        // The file's Salary keys 21 and 30 are on the server, and the last history line is the
        // restore's.
        QCOMPARE(serverValue(m_server->uri(), "SELECT string_agg(id::text, ',' ORDER BY id) FROM Salary"),
                 QStringLiteral("21,30"));
        QCOMPARE(historyOfServer(m_server->uri()).last().at(5), change::kRestore);
        // The program connects again and goes on past the restored keys.
        QVERIFY(
            ExecQuery(DM->DmQuery, QStringLiteral("Insert Into Dept (DeptName) Values (?)"), {QStringLiteral("三组")}));
        // The program connects again and gives Dept key 10, one past the restored 9.
        QCOMPARE(serverValue(m_server->uri(), "SELECT id FROM Dept WHERE DeptName = '三组'"), QStringLiteral("10"));
        return;
    }
    const QString text = singleStop();
    if (link == QLatin1String("cut")) {
        QVERIFY2(text.startsWith(QStringLiteral("数据恢复失败：")) &&
                     text.endsWith(QStringLiteral("数据库没有做任何改动。")),
                 qPrintable(text));
        // The COMMIT never arrived, so rows and history are unchanged and the user is told so.
        QCOMPARE(serverDump(m_server->uri()), before);
        QCOMPARE(historyOfServer(m_server->uri()), historyBefore);
        return;
    }
    // The cancel happened while the COMMIT's fate was unknown, so the text tells the user to look
    // for the restore line in the change record instead of saying nothing changed.
    QVERIFY(cancelled);
    QCOMPARE(text, QStringLiteral("对不起，与数据库服务器的连接在恢复时断开，无法查明数据是否已经恢复!"
                                  "请在网络恢复后查看：修改记录中有这次恢复数据库的记录，数据就已经恢复。"));
    // Lets the stalled session go on once the checks are done.
    proxy.resume();
}

// A server whose accounts are its roles: an administrator's backup holds every row and the accounts
// without any password; only the tables' owner restores, and the accounts stay as the server has them.
void TestServerBackup::accountsStayWithTheServer()
{
    // ownRoleName gives the role names used in this test for each account label.
    const QString admin = testsupport::ownRoleName(QStringLiteral("管理员"));
    const QString clerk = testsupport::ownRoleName(QStringLiteral("小李"));
    const QString newClerk = testsupport::ownRoleName(QStringLiteral("小王"));
    const QString ghost = testsupport::ownRoleName(QStringLiteral("ghost"));
    // UserData keeps each account's name, password and role. accountsSql lists them in key order.
    const QString addAccount = QStringLiteral("INSERT INTO UserData (\"User\", Password, Role) VALUES (?, ?, ?)");
    const QString accountsSql = QStringLiteral("SELECT \"User\", Password, Role FROM UserData ORDER BY Id");
    // A server database whose accounts are server roles, with admin signed up under the given
    // password.
    testsupport::ServerAccountsDatabase db(admin, QStringLiteral("Adm1n-pw"));
    testsupport::execSql(db.uri(), addAccount, {clerk, QStringLiteral("l1"), QStringLiteral("普通操作员")});
    testsupport::execSql(db.uri(), QStringLiteral("INSERT INTO Dept (DeptName) VALUES ('一组')"));
    useServer(db.uri());
    // The program signs in to the server as admin, and LoginUser matches.
    data::setServerLogin(admin, QStringLiteral("Adm1n-pw"));
    LoginUser = admin;
    m_form = std::make_unique<TMainForm>();

    m_form->DataBackupClick();
    QCOMPARE(m_boxes->takeTexts(), QStringList{QStringLiteral("数据备份成功......")});
    // Both accounts reach the backup with a NULL password.
    QCOMPARE(testsupport::queryRows(backupFile(), accountsSql),
             (QList<QVariantList>{{admin, QVariant(), QStringLiteral("系统管理员")},
                                  {clerk, QVariant(), QStringLiteral("普通操作员")}}));
    QCOMPARE(testsupport::queryRows(backupFile(), QStringLiteral("SELECT DeptName FROM Dept")),
             (QList<QVariantList>{{QStringLiteral("一组")}}));

    // Since the backup: a team added, an account gone, another added. The backup file holds an
    // account that the server never had.
    testsupport::execSql(db.uri(), QStringLiteral("INSERT INTO Dept (DeptName) VALUES ('二组')"));
    testsupport::execSql(db.uri(), QStringLiteral("DELETE FROM UserData WHERE \"User\" = ?"), {clerk});
    testsupport::execSql(db.uri(), addAccount, {newClerk, QStringLiteral("w1"), QStringLiteral("普通操作员")});
    testsupport::execSql(backupFile(), addAccount, {ghost, QStringLiteral("g1"), QStringLiteral("系统管理员")});
    const Dump before = serverDump(db.uri());
    const QList<QVariantList> accountsBefore = testsupport::queryRows(db.uri(), accountsSql);

    // An administrator who is not the owner is refused before anything happens.
    m_form->DataGiveBackClick();
    QCOMPARE(singleStop(), data::kOwnerOnlyRestoreText);
    QCOMPARE(serverDump(db.uri()), before);

    // The owner's restore: the rows of the backup, the accounts of the server.
    m_form.reset();
    data::clearServerLogin();
    LoginUser = QStringLiteral("dorvik");
    m_form = std::make_unique<TMainForm>();
    answerRestoreQuestion();
    m_form->DataGiveBackClick();
    QCOMPARE(m_boxes->takeTexts(), QStringList{QStringLiteral("数据恢复成功......")});
    // Dept is back to the backup's single row.
    QCOMPARE(serverDump(db.uri()).value(QStringLiteral("Dept")), (QList<QStringList>{{"1", "一组"}}));
    // UserData is as the server had it before the restore, not as in the backup.
    QCOMPARE(testsupport::queryRows(db.uri(), accountsSql), accountsBefore);
    // The server's roles are admin and newClerk, sorted to match uniqueKeys' order.
    QStringList accounts{admin, newClerk};
    accounts.sort();
    QCOMPARE(db.accounts().uniqueKeys(), accounts);
    // ghost, present only in the backup file, never became a server role; the count comes back as
    // a 64-bit integer.
    QCOMPARE(
        testsupport::queryRows(db.uri(), QStringLiteral("SELECT count(*) FROM pg_roles WHERE rolname = ?"), {ghost}),
        (QList<QVariantList>{{0LL}}));
}

// A file loaded into a server whose accounts are its roles: every row but the file's user list;
// the server keeps its accounts.
void TestServerBackup::migrateKeepsTheServersAccounts()
{
    const QString admin = testsupport::ownRoleName(QStringLiteral("管理员"));
    testsupport::ServerAccountsDatabase db(admin, QStringLiteral("Adm1n-pw"));
    m_dir->createDatabase();
    fillFile(m_dir->dbPath());
    fillHistory(m_dir->dbPath());
    QStringList loaded;
    // The callback is called with each table loaded and a count. UserData is never among them,
    // while Salary is.
    const data::CopyOutcome migrated =
        data::migrateToServer(m_dir->dbPath(), db.uri(), [&loaded](const QString& table, qint64) { loaded << table; });
    QVERIFY2(migrated.ok, qPrintable(migrated.message));
    QVERIFY(!loaded.contains(QStringLiteral("UserData")));
    QVERIFY(loaded.contains(QStringLiteral("Salary")));
    // UserData holds only the server's own admin, with a NULL password.
    QCOMPARE(testsupport::queryRows(db.uri(), QStringLiteral("SELECT \"User\", Password, Role FROM UserData")),
             (QList<QVariantList>{{admin, QVariant(), QStringLiteral("系统管理员")}}));
    // The server's roles are unchanged: admin alone.
    QCOMPARE(db.accounts().uniqueKeys(), QStringList{admin});
    QCOMPARE(historyOfServer(db.uri()), historyOfFile(m_dir->dbPath()));
    // Back into a file: the same rows as the file migrated, but for the accounts.
    useServer(db.uri());
    data::Connection connection;
    QVERIFY(data::backupDatabase(connection, backupFile()).ok);
    // UserData is removed from both dumps before comparing, because the server kept its own
    // accounts; every other table must match exactly.
    Dump copied = fileDump(backupFile());
    Dump original = fileDump(m_dir->dbPath());
    copied.remove(QStringLiteral("UserData"));
    original.remove(QStringLiteral("UserData"));
    QCOMPARE(copied, original);
}

// Builds the application object and runs every slot in declaration order. The moc include is
// needed because Q_OBJECT appears in a .cpp file.
QTEST_MAIN(TestServerBackup)
#include "tst_serverbackup.moc"
