/*
 * Checks the program's statement helpers (OpenQuery, ExecQuery, IsInteger, WithRowVersion), the
 * unit of work and the engine version check, against a database made fresh in init() for each test
 * function and taken down in cleanup(). Each test runs either on a local SQLite file or on a
 * server; tests branch on testsupport::onServer() or skip with SKIP_ON_SERVER. A failing statement
 * is expected to show one message box, caught by a BoxAnswerer, whose text joins the statement,
 * its values and a cause; cleanup() fails a test that leaves a box no test took. OtherProgram
 * holds SQLite locks through a second handle, and OrdinaryUser sets aside superuser rights so that
 * file permissions apply.
 */
#include "data/DataModule.h"
#include "data/UnitOfWork.h"
#include "platform/DbFileBlock.h"
#include "platform/RegistryStore.h"
#include "testsupport/BoxAnswerer.h"
#include "testsupport/TestProgramDir.h"
#include "toolkit/Statements.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <thread>

#include <unistd.h>

using testsupport::BoxAnswerer;
using testsupport::TestProgramDir;

namespace {

// A short wait for another program's lock, so that a test of a lock that stays held ends soon.
constexpr int kTestBusyTimeout = 100;

// Another program working on the same database file, holding the locks a test asks for.
class OtherProgram {
public:
    // Opens read-write without SQLITE_OPEN_CREATE, so a missing file makes the open fail instead
    // of creating one. qFatal ends the whole run, because no lock test means anything without the
    // second handle.
    explicit OtherProgram(const QString& dbPath)
    {
        if (sqlite3_open_v2(QFile::encodeName(dbPath).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            qFatal("cannot open %s", qPrintable(dbPath));
    }
    // release() comes first because sqlite3_close refuses to close while an unfinalized statement
    // such as m_reading is still open.
    ~OtherProgram()
    {
        release();
        sqlite3_close(m_db);
    }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    // Reads the first team and stops there: others may still begin to write, not commit.
    bool holdReadLock()
    {
        // m_reading stays stepped onto its first row and is not finalized, so the read lock lasts
        // until release().
        return sqlite3_prepare_v2(m_db, "Select * From Dept", -1, &m_reading, nullptr) == SQLITE_OK &&
               sqlite3_step(m_reading) == SQLITE_ROW;
    }
    // Begins to write: others may read, not write.
    bool holdWriteLock() { return sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK; }
    // Others may neither read nor write.
    bool holdExclusiveLock() { return sqlite3_exec(m_db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK; }
    // This can run more than once, as the destructor does after a test's own call. Finalizing a
    // null statement does nothing, and ROLLBACK runs only while a transaction is open, which the
    // autocommit flag being off shows.
    void release()
    {
        sqlite3_finalize(m_reading);
        m_reading = nullptr;
        if (!sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }

private:
    sqlite3* m_db = nullptr;
    // Not null only between holdReadLock() and release().
    sqlite3_stmt* m_reading = nullptr;
};

// Builds the text a failure box is expected to show: a fixed heading, the statement with its
// values, a blank line, then the cause.
QString boxText(const QString& statement, const QString& cause)
{
    return QStringLiteral("操作数据表时出错, 执行语句为:\n\n") + statement + QStringLiteral("\n\n") + cause;
}

// Reads team names in id order through testsupport::queryRows on the file path rather than through
// the program's datasets, so a test can compare what is stored before and after a statement.
QStringList teamsIn(const QString& dbPath)
{
    QStringList names;
    for (const QVariantList& row :
         testsupport::queryRows(dbPath, QStringLiteral("Select DeptName From Dept Order by id")))
        names << row.first().toString();
    return names;
}

// The program as a user who may only read the database: the superuser writes any file whatever its
// permissions, so a test run as root takes another user's identity for the statement (the folder and
// the data source made readable to it) and takes its own back at the end.
class OrdinaryUser {
public:
    // Does nothing unless the effective user is root. The folder gets read and execute for others
    // so the lowered identity can enter it and read the registry store. The group is changed
    // before the user, because once the effective user is no longer root the group can no longer
    // be changed. m_switched is set only if both calls succeed.
    OrdinaryUser(const QString& folder, const QString& registry)
    {
        if (geteuid() != 0)
            return;
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                          QFile::ExeOther);
        QFile::setPermissions(registry, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        m_switched = setegid(65534) == 0 && seteuid(65534) == 0; // nobody, nogroup
    }
    // Changes the user back first: only with root's identity restored can the group be set back.
    // qFatal stops the run rather than let later tests run under the lowered identity.
    ~OrdinaryUser()
    {
        if (m_switched && (seteuid(0) != 0 || setegid(0) != 0))
            qFatal("could not take the superuser's identity back");
    }
    OrdinaryUser(const OrdinaryUser&) = delete;
    OrdinaryUser& operator=(const OrdinaryUser&) = delete;

private:
    bool m_switched = false;
};

} // namespace

class TestSql : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void isInteger_data();
    void isInteger();
    void rejectedStatementShowsItsTextAndClosesTheDataset();
    void valuesAreBoundNeverPasted();
    void execQueryLeavesTheDatasetClosed();
    void noDataSourceOrNoFileFailsThroughTheBox();
    void transactionStatementFailureIsReportedAndUndone_data();
    void transactionStatementFailureIsReportedAndUndone();
    void failureBoxNamesTheCause_data();
    void failureBoxNamesTheCause();
    void briefLockMakesAStatementWait();
    void engineVersionIsChecked_data();
    void engineVersionIsChecked();
    void sharedDatasetReplacesWhatEveryReaderSees();
    void rowVersionGuardsAWrite();

private:
    // The server half of failureBoxNamesTheCause. It takes the same row values, and its setup
    // keywords are those of the server rows.
    void serverFailureBoxNamesTheCause(const QString& setup, const QString& sql, const QVariantList& params,
                                       const QString& cause);

    // Made in init() in the order declared and let go in cleanup() in reverse, so boxes raised
    // while m_dm closes still reach m_boxes.
    std::unique_ptr<TestProgramDir> m_dir;
    std::unique_ptr<BoxAnswerer> m_boxes;
    std::unique_ptr<TDM> m_dm;
};

// The short busy timeout is set before anything else so that every connection made afterwards
// gives up on a held lock after kTestBusyTimeout. The database is prepared before m_dm is made.
void TestSql::init()
{
    data::Connection::setDefaultBusyTimeout(kTestBusyTimeout);
    m_dir = std::make_unique<TestProgramDir>();
    m_dir->prepareDatabase();
    m_boxes = std::make_unique<BoxAnswerer>();
    m_dm = std::make_unique<TDM>();
}

// m_dm goes first so that any box raised while it closes is counted by unexpected(). The standard
// busy timeout is put back so the short wait does not carry over to code run later in the same
// process.
void TestSql::cleanup()
{
    m_dm.reset();
    QCOMPARE(m_boxes->unexpected(), 0);
    m_boxes.reset();
    m_dir.reset();
    QVERIFY(DM == nullptr);
    data::Connection::setDefaultBusyTimeout(data::Connection::kStandardBusyTimeout);
}

// Worked cases: a decimal may have a sign and leading blanks but no trailing ones. Hex takes a $,
// 0x or X prefix. Decimals must fit 32 bits, so 2147483647 passes and 2147483648 fails. Hex allows
// up to eight significant digits, so $FFFFFFFF and $000FFFFFFFF pass and the nine-digit $1FFFFFFFF
// fails.
void TestSql::isInteger_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("integer");
    QTest::newRow("12") << "12" << true;
    QTest::newRow("leading space") << " 12" << true;
    QTest::newRow("-7") << "-7" << true;
    QTest::newRow("+7") << "+7" << true;
    QTest::newRow("0") << "0" << true;
    QTest::newRow("007") << "007" << true;
    QTest::newRow("$1A") << "$1A" << true;
    QTest::newRow("0x1A") << "0x1A" << true;
    QTest::newRow("X1a") << "X1a" << true;
    QTest::newRow("largest") << "2147483647" << true;
    QTest::newRow("smallest") << "-2147483648" << true;
    QTest::newRow("$FFFFFFFF") << "$FFFFFFFF" << true;
    QTest::newRow("hex 8 significant after zeros") << "$000FFFFFFFF" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("space") << " " << false;
    QTest::newRow("trailing space") << "12 " << false;
    QTest::newRow("1.5") << "1.5" << false;
    QTest::newRow("1,000") << "1,000" << false;
    QTest::newRow("largest plus one") << "2147483648" << false;
    QTest::newRow("smallest minus one") << "-2147483649" << false;
    QTest::newRow("lone minus") << "-" << false;
    QTest::newRow("lone dollar") << "$" << false;
    QTest::newRow("lone 0x") << "0x" << false;
    QTest::newRow("nine hex digits") << "$1FFFFFFFF" << false;
    QTest::newRow("sign before hex") << "-$1A" << false;
    QTest::newRow("letters") << "12a" << false;
    QTest::newRow("full-width digits") << QString::fromUtf8("１２") << false;
}

// Each row of isInteger_data runs this once, with the row's text and expected answer.
void TestSql::isInteger()
{
    QFETCH(QString, text);
    QFETCH(bool, integer);
    QCOMPARE(IsInteger(text), integer);
}

// The dataset is first made active, so the test shows that a failed open closes it rather than
// leaving the earlier Dept rows in place. In the box the bound value appears inline with its quote
// doubled, 'O''Brien', as shown text only.
void TestSql::rejectedStatementShowsItsTextAndClosesTheDataset()
{
    QVERIFY(OpenQuery(DM->DmQuery, QStringLiteral("Select * From Dept")));
    QVERIFY(DM->DmQuery->isActive());
    const QString bad = QStringLiteral("Select * From NoSuchTable Where \"User\"=?");
    QVERIFY(!OpenQuery(DM->DmQuery, bad, {QStringLiteral("O'Brien")}));
    const auto boxes = m_boxes->take();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, boxText(QStringLiteral("Select * From NoSuchTable Where \"User\"='O''Brien'"),
                                    QStringLiteral("数据库不能执行这条语句")));
    QCOMPARE(boxes[0].caption, QStringLiteral("蓝栎服装计件工资管理系统"));
    QCOMPARE(boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(boxes[0].icon, toolkit::MsgIcon::Stop);
    QVERIFY(!DM->DmQuery->isActive());
    QVERIFY(DM->DmQuery->eof());
    QCOMPARE(DM->DmQuery->recordCount(), 0);
}

// name holds a quote and an always-true clause. Had it been pasted into the statement, the second
// Select below would match every row instead of none.
void TestSql::valuesAreBoundNeverPasted()
{
    // A table every clerk's account may write on the server; its rows are no accounts.
    const QString name = QStringLiteral("x' or '1'='1");
    const QString insert = QStringLiteral("Insert Into Product (Kind,KindName) Values (?,?)");
    QVERIFY(ExecQuery(DM->UserQuery, insert, {name, QStringLiteral("p")}));
    QVERIFY(ExecQuery(DM->UserQuery, insert, {QStringLiteral("Anna"), QStringLiteral("q")}));
    // Stored as typed, found only as typed (without regard to letter case).
    QVERIFY(OpenQuery(DM->DmQuery, QStringLiteral("Select KindName From Product Where Kind=?"), {name.toUpper()}));
    QCOMPARE(DM->DmQuery->recordCount(), 1);
    QCOMPARE(DM->DmQuery->fieldByName(QStringLiteral("kindname")).asString(), QStringLiteral("p"));
    QVERIFY(OpenQuery(DM->DmQuery, QStringLiteral("Select * From Product Where Kind=?"),
                      {QStringLiteral("nobody' or '1'='1")}));
    QVERIFY(DM->DmQuery->eof());
    // The first row by Id holds the hostile name exactly as typed.
    QCOMPARE(testsupport::queryRows(m_dir->dbPath(), QStringLiteral("Select Kind From Product Order by Id"))
                 .first()
                 .first()
                 .toString(),
             name);
}

// A write guarded by a row version succeeds only if the row has not changed since it was read. On
// a local file rowVersionTerm adds nothing and WithRowVersion leaves the statement and its values
// alone. On the server the version read from the list is added as a third value.
void TestSql::rowVersionGuardsAWrite()
{
    const QString db = m_dir->dbPath();
    testsupport::execSql(db, QStringLiteral("Insert Into Dept (DeptName) Values ('一组')"));
    const QString list =
        QStringLiteral("Select *") + data::rowVersionTerm(CurrentDialect()) + QStringLiteral(" From Dept Order by id");
    const QString rename = QStringLiteral("Update Dept Set DeptName=? Where id=?");
    QVERIFY(OpenQuery(DM->DmQuery, list));
    // Taken from the current row of list, the single row just inserted.
    const QVariant seen = RowVersionOf(DM->DmQuery);
    QVariantList params{QStringLiteral("二组"), 1};
    const QString guarded = WithRowVersion(rename, &params, seen);
    if (!testsupport::onServer()) {
        // One program at a time: the statements stay exactly as they are.
        QCOMPARE(list, QStringLiteral("Select * From Dept Order by id"));
        QCOMPARE(DM->DmQuery->fieldCount(), 2);
        QVERIFY(!seen.isValid());
        QCOMPARE(guarded, rename);
        QCOMPARE(params, (QVariantList{QStringLiteral("二组"), 1}));
        return;
    }
    // The version is a column of the list, named as the statement spells it.
    QCOMPARE(DM->DmQuery->field(2).fieldName(), QLatin1String(data::kRowVersionField));
    QVERIFY(!seen.toString().isEmpty());
    // Two values in, one more for the version.
    QCOMPARE(params.size(), 3);

    // Another clerk's update, even one that writes the same value, makes a new version: the guarded
    // write changes nothing.
    testsupport::execSql(db, QStringLiteral("Update Dept Set DeptName=DeptName"));
    QVERIFY(ExecQuery(DM->DmQuery, guarded, params));
    QCOMPARE(DM->DmQuery->rowsAffected(), 0);
    QCOMPARE(testsupport::queryRows(db, QStringLiteral("Select DeptName From Dept")), QList<QVariantList>{{"一组"}});
    // With the version read now it writes.
    QVERIFY(OpenQuery(DM->DmQuery, list));
    QVERIFY(RowVersionOf(DM->DmQuery) != seen);
    params = {QStringLiteral("二组"), 1};
    QVERIFY(ExecQuery(DM->DmQuery, WithRowVersion(rename, &params, RowVersionOf(DM->DmQuery)), params));
    QCOMPARE(DM->DmQuery->rowsAffected(), 1);
    QCOMPARE(testsupport::queryRows(db, QStringLiteral("Select DeptName From Dept")), QList<QVariantList>{{"二组"}});
    // A version never read writes nothing rather than blindly.
    params = {QStringLiteral("三组"), 1};
    // An invalid QVariant stands for a version that was never read.
    QVERIFY(ExecQuery(DM->DmQuery, WithRowVersion(rename, &params, QVariant()), params));
    QCOMPARE(DM->DmQuery->rowsAffected(), 0);
}

// ExecQuery on a dataset that is open must close it, leave it at eof and still report the new
// row's id.
void TestSql::execQueryLeavesTheDatasetClosed()
{
    QVERIFY(OpenQuery(DM->DataAddQuery, QStringLiteral("Select  * From Salary")));
    QVERIFY(DM->DataAddQuery->isActive());
    QVERIFY(
        ExecQuery(DM->DataAddQuery,
                  QStringLiteral("Insert Into Salary (DeptName,MachineId,ProductCount,ProcessDate) Values (?,?,?,?)"),
                  {QStringLiteral("一组"), 5, 12, QDate(2004, 3, 9)}));
    QVERIFY(!DM->DataAddQuery->isActive());
    QVERIFY(DM->DataAddQuery->eof());
    QVERIFY(DM->DataAddQuery->lastInsertId() > 0);
    const auto rows =
        testsupport::queryRows(m_dir->dbPath(), QStringLiteral("Select MachineId, ProcessDate From Salary"));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0][0].toLongLong(), 5);
    // Stored as text in yyyy-MM-dd form, as the following refusal of a short date shows.
    QCOMPARE(rows[0][1].toString(), QStringLiteral("2004-03-09"));

    // A date that is not yyyy-MM-dd is refused by the database and reported. (The server reads
    // "2004-3-9" as a date, so it is given one that no engine reads.)
    QVERIFY(!ExecQuery(DM->DataAddQuery, QStringLiteral("Insert Into Salary (ProcessDate) Values (?)"),
                       {testsupport::onServer() ? QStringLiteral("2004-3-9x") : QStringLiteral("2004-3-9")}));
    // The refused insert raises exactly one box, taken here so cleanup() does not count it.
    QCOMPARE(m_boxes->take().size(), 1);
}

// The file is removed only after m_dm is let go and before a new one is made. The first failed
// open must name the native path and must not create the file. The second half keeps a database
// but removes the registry, and that must fail through one box too.
void TestSql::noDataSourceOrNoFileFailsThroughTheBox()
{
    SKIP_ON_SERVER("a database file that is not there");
    m_dm.reset();
    QFile::remove(m_dir->dbPath());
    m_dm = std::make_unique<TDM>();
    QVERIFY(!OpenQuery(DM->DmQuery, QStringLiteral("Select * From UserData")));
    QCOMPARE(m_boxes->takeTexts(),
             QStringList{boxText(QStringLiteral("Select * From UserData"),
                                 QStringLiteral("找不到数据库文件 ") + QDir::toNativeSeparators(m_dir->dbPath()))});
    QVERIFY(!QFile::exists(m_dir->dbPath())); // never created

    m_dm.reset();
    QFile::remove(m_dir->registryPath());
    m_dir->createDatabase();
    m_dm = std::make_unique<TDM>();
    QVERIFY(!ExecQuery(DM->DmQuery, QStringLiteral("Delete From Dept")));
    QCOMPARE(m_boxes->take().size(), 1);
}

// Under another program's read lock the update and insert run, and COMMIT fails because the reader
// blocks the write to the file. Under another program's write lock BEGIN IMMEDIATE fails, so no
// work runs. statement names the one the error must quote.
void TestSql::transactionStatementFailureIsReportedAndUndone_data()
{
    QTest::addColumn<QString>("lock");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<bool>("workRuns");
    QTest::newRow("COMMIT while another program reads") << "read"
                                                        << "COMMIT" << true;
    QTest::newRow("BEGIN while another program writes") << "write"
                                                        << "BEGIN IMMEDIATE" << false;
}

void TestSql::transactionStatementFailureIsReportedAndUndone()
{
    QFETCH(QString, lock);
    QFETCH(QString, statement);
    QFETCH(bool, workRuns);
    SKIP_ON_SERVER("another program's lock on the database file");
    testsupport::execSql(m_dir->dbPath(), QStringLiteral("Insert Into Dept (DeptName) Values ('一组')"));
    OtherProgram other(m_dir->dbPath());
    QVERIFY(lock == QLatin1String("read") ? other.holdReadLock() : other.holdWriteLock());

    bool ran = false;
    data::UnitOfWork unit(DM->connection());
    // Runs the work as calling code would, stopping at the first failed step. ran tells whether
    // the update got through.
    const bool committed = [&] {
        if (!unit.exec(QStringLiteral("Update Dept Set DeptName=? Where DeptName=?"),
                       {QStringLiteral("二组"), QStringLiteral("一组")}))
            return false;
        ran = true;
        return unit.exec(QStringLiteral("Insert Into Dept (DeptName) Values (?)"), {QStringLiteral("三组")}) &&
               unit.commit();
    }();
    QVERIFY(!committed);
    QCOMPARE(ran, workRuns);
    // Told with the transaction already ended, in the words of the failure box.
    QVERIFY(!DM->connection()->inTransaction());
    QCOMPARE(unit.error().text, boxText(statement, QStringLiteral("数据库正被其他程序使用，请稍后再试")));

    // Nothing of the work is left, and the connection is not caught in a transaction.
    other.release();
    QVERIFY(!DM->connection()->inTransaction());
    QCOMPARE(teamsIn(m_dir->dbPath()), QStringList{QStringLiteral("一组")});
    QVERIFY(ExecQuery(DM->DmQuery, QStringLiteral("Insert Into Dept (DeptName) Values (?)"), {QStringLiteral("四组")}));
    QCOMPARE(teamsIn(m_dir->dbPath()), (QStringList{"一组", "四组"}));
}

// setup names the preparation a row needs. An empty setup prepares nothing, and then the test also
// checks that Dept is unchanged.
void TestSql::failureBoxNamesTheCause_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("params");
    QTest::addColumn<QString>("cause"); // "<db>" stands for the database file's path

    const QString select = QStringLiteral("Select * From UserData");
    const QString insert = QStringLiteral("Insert Into Dept (DeptName) Values (?)");
    const QVariantList team{QStringLiteral("一组")};
    if (testsupport::onServer()) {
        // The server's causes; a cause that ends in "…" is followed by libpq's own words.
        QTest::newRow("server not reached") << "no server" << select << QVariantList() << "无法连接数据库服务器 …";
        QTest::newRow("password refused")
            << "wrong password" << select << QVariantList() << "数据库服务器拒绝了用户名或密码";
        QTest::newRow("connection lost") << "connection lost" << select << QVariantList()
                                         << "与数据库服务器的连接已断开，服务器无法连接";
        QTest::newRow("name taken") << "" << insert << QVariantList{QStringLiteral("原有")}
                                    << "数据表中已有相同的记录（名称已被占用）";
        QTest::newRow("server read-only") << "read-only" << insert << team << "数据库服务器现在只允许读取，不能写入";
        QTest::newRow("lock of another user") << "lock" << insert << team << "数据正被其他用户使用，请稍后再试";
        QTest::newRow("database of another program")
            << "foreign" << select << QVariantList() << "服务器上的这个数据库不是本系统的数据库（缺少数据表 UserData）";
    } else {
        const QString notOurs = QStringLiteral("数据库文件不是本系统的数据库");
        QTest::newRow("database file missing") << "no file" << select << QVariantList() << "找不到数据库文件 <db>";
        QTest::newRow("data source not registered")
            << "no data source" << select << QVariantList() << "数据源 Dorvik 没有注册，或者它的登记无法读取";
        QTest::newRow("registry store unreadable")
            << "store unreadable" << select << QVariantList() << "数据源 Dorvik 没有注册，或者它的登记无法读取";
        QTest::newRow("text file in place of the database") << "text file" << select << QVariantList() << notOurs;
        QTest::newRow("closing marker left at the head") << "marker" << select << QVariantList() << notOurs;
        QTest::newRow("closing marker on a read-only file")
            << "marker read-only" << select << QVariantList()
            << "数据库文件是只读的，程序不能打开它（上次关闭时留下的标记无法去掉）";
        QTest::newRow("database of another program")
            << "foreign" << select << QVariantList() << notOurs + QStringLiteral("（缺少数据表 UserData）");
        QTest::newRow("read-only") << "read-only" << insert << team << "数据库文件是只读的，不能写入";
        QTest::newRow("write lock of another program")
            << "write lock" << insert << team << "数据库正被其他程序使用，请稍后再试";
        QTest::newRow("exclusive lock of another program")
            << "exclusive lock" << select << QVariantList() << "数据库正被其他程序使用，请稍后再试";
    }
    // The same on either engine. The server reads "2004-3-9" as a date; "2004-3-9x" no engine does.
    QTest::newRow("date not yyyy-MM-dd") << ""
                                         << QStringLiteral("Insert Into Worker (WorkerName,EnterDate) Values (?,?)")
                                         << QVariantList{QStringLiteral("张三"), testsupport::onServer()
                                                                                     ? QStringLiteral("2004-3-9x")
                                                                                     : QStringLiteral("2004-3-9")}
                                         << "数据的格式不符合数据表的要求（日期应为 yyyy-MM-dd）";
    QTest::newRow("statement the database cannot run")
        << "" << QStringLiteral("Select NoSuchColumn From Dept") << QVariantList() << "数据库不能执行这条语句";
    QTest::newRow("a second statement after the first")
        << "" << QStringLiteral("Select * From Dept; Delete From Dept") << QVariantList()
        << "每次只能执行一条语句，这条语句后面还有别的内容";
    // The statement has two places to fill and only one value is given; the cause gives both
    // counts.
    QTest::newRow("fewer values than places") << "" << QStringLiteral("Select * From Dept Where id=? Or DeptName=?")
                                              << QVariantList{1} << "语句中有 2 处要填入数据，给出的数据却有 1 个";
}

void TestSql::failureBoxNamesTheCause()
{
    QFETCH(QString, setup);
    QFETCH(QString, sql);
    QFETCH(QVariantList, params);
    QFETCH(QString, cause);
    // This row exists before every case; the server row "name taken" inserts the same name.
    testsupport::execSql(m_dir->dbPath(), QStringLiteral("Insert Into Dept (DeptName) Values ('原有')"));
    if (testsupport::onServer()) {
        serverFailureBoxNamesTheCause(setup, sql, params, cause);
        return;
    }
    // Made for every row but holds a lock only for the two lock setups. Its destructor then lets
    // go after the checks below.
    OtherProgram other(m_dir->dbPath());
    std::unique_ptr<OrdinaryUser> reader;
    if (setup == QLatin1String("no file")) {
        QVERIFY(QFile::remove(m_dir->dbPath()));
    } else if (setup == QLatin1String("no data source")) {
        QVERIFY(QFile::remove(m_dir->registryPath()));
    } else if (setup == QLatin1String("store unreadable")) {
        QVERIFY(testsupport::writeFile(m_dir->registryPath(), "{ not a store"));
    } else if (setup == QLatin1String("text file")) {
        QVERIFY(testsupport::writeFile(m_dir->dbPath(), "Dorvik wages, kept by hand\n"));
    } else if (setup == QLatin1String("marker")) {
        QFile db(m_dir->dbPath());
        QVERIFY(db.open(QIODevice::ReadWrite));
        // The block is written at offset 0, over the start of the file, and all 16 bytes must be
        // written.
        QCOMPARE(db.write(platform::closingMarkerBlock()), 16);
    } else if (setup == QLatin1String("marker read-only")) {
        QFile db(m_dir->dbPath());
        QVERIFY(db.open(QIODevice::ReadWrite));
        QCOMPARE(db.write(platform::closingMarkerBlock()), 16);
        db.close();
        // The file is made read-only, and OrdinaryUser makes this hold for a root run too.
        QVERIFY(QFile::setPermissions(m_dir->dbPath(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        reader = std::make_unique<OrdinaryUser>(m_dir->path(), m_dir->registryPath());
    } else if (setup == QLatin1String("foreign")) {
        // SQLite takes a zero-length file as an empty database, so the file becomes a valid
        // database with a table of its own but no UserData.
        QVERIFY(testsupport::writeFile(m_dir->dbPath(), QByteArray())); // an empty database to SQLite
        testsupport::execSql(m_dir->dbPath(), QStringLiteral("Create Table Notes (id INTEGER PRIMARY KEY, text TEXT)"));
    } else if (setup == QLatin1String("read-only")) {
        // Makes the program's own connection refuse writes, so the later insert fails.
        QVERIFY(ExecQuery(DM->DmQuery, QStringLiteral("PRAGMA query_only = 1")));
    } else if (setup == QLatin1String("write lock")) {
        QVERIFY(other.holdWriteLock());
    } else if (setup == QLatin1String("exclusive lock")) {
        QVERIFY(other.holdExclusiveLock());
    }

    // Only rows without a setup read the table beforehand, because the other setups leave the file
    // missing, unreadable, locked or foreign.
    const QStringList before = setup.isEmpty() ? teamsIn(m_dir->dbPath()) : QStringList();
    const bool ok = sql.startsWith(QLatin1String("Select")) ? OpenQuery(DM->DmQuery, sql, params)
                                                            : ExecQuery(DM->DmQuery, sql, params);
    // The connection is closed, the identity given back and write permission restored before any
    // check. A failed QVERIFY returns at once, and these steps would otherwise be skipped, leaving
    // cleanup() with a read-only file or the lowered identity.
    DM->connection()->close();
    reader.reset();
    QFile::setPermissions(m_dir->dbPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    QVERIFY(!ok);
    QVERIFY(DM->DmQuery->lastError().failed());
    cause.replace(QStringLiteral("<db>"), QDir::toNativeSeparators(m_dir->dbPath()));
    // statementWithValues renders the statement with its values, as the box shows it.
    QCOMPARE(m_boxes->takeTexts(), QStringList{boxText(data::statementWithValues(sql, params), cause)});
    QVERIFY(!DM->DmQuery->isActive());
    if (!before.isEmpty())
        QCOMPARE(teamsIn(m_dir->dbPath()), before); // nothing of a refused text has run
}

void TestSql::serverFailureBoxNamesTheCause(const QString& setup, const QString& sql, const QVariantList& params,
                                            const QString& cause)
{
    const QString uri = m_dir->dbPath();
    const QString database = uri.section(QLatin1Char('/'), 3).section(QLatin1Char('?'), 0, 0);
    // For the same URI the text after host= up to any & gives /run/pg.
    const QString socket = uri.section(QStringLiteral("host="), 1).section(QLatin1Char('&'), 0, 0);
    // Rewrites the data source's DBQ value. It returns false if the key cannot be opened or
    // written.
    const auto pointDataSourceAt = [](const QString& value) {
        auto key = platform::RegistryStore::openKey(data::Connection::kDataSourceKey, true);
        return key && key->writeString(QStringLiteral("DBQ"), value);
    };
    // A second connection, standing for another user, with a dataset on it to hold the table lock.
    data::Connection otherUser;
    data::DataSet holder(QStringLiteral("holder"), &otherUser);
    if (setup == QLatin1String("no server")) {
        // Adds a folder under the real socket directory, so no server answers there.
        QVERIFY(pointDataSourceAt(
            QStringLiteral("postgresql:///%1?host=%2/nothing-here&user=dorvik").arg(database, socket)));
    } else if (setup == QLatin1String("wrong password")) {
        QVERIFY(pointDataSourceAt(QStringLiteral("postgresql://dorvik_pw:wrong@/%1?host=%2").arg(database, socket)));
    } else if (setup == QLatin1String("connection lost")) {
        // The query first makes the program's connection live. The admin connection then ends
        // every session on this database, so the next statement finds its connection gone.
        QVERIFY(OpenQuery(DM->DmQuery, QStringLiteral("Select count(*) From Dept")));
        testsupport::execSql(testsupport::serverAdminUri(),
                             QStringLiteral("Select pg_terminate_backend(pid) From pg_stat_activity Where datname=?"),
                             {database});
    } else if (setup == QLatin1String("read-only")) {
        QVERIFY(ExecQuery(DM->DmQuery, QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY")));
    } else if (setup == QLatin1String("lock")) {
        // The lock is held in an open transaction until the ROLLBACK near the end, so the
        // program's insert waits and then fails.
        QVERIFY(otherUser.begin());
        holder.setSql(QStringLiteral("Lock Table Dept In Exclusive Mode"));
        QVERIFY(holder.execSql());
    } else if (setup == QLatin1String("foreign")) {
        testsupport::execSql(uri, QStringLiteral("Drop Table UserData"));
    }

    const QStringList before = teamsIn(uri);
    const bool ok = sql.startsWith(QLatin1String("Select")) ? OpenQuery(DM->DmQuery, sql, params)
                                                            : ExecQuery(DM->DmQuery, sql, params);
    QVERIFY(!ok);
    QVERIFY(DM->DmQuery->lastError().failed());
    const QStringList texts = m_boxes->takeTexts();
    QCOMPARE(texts.size(), 1);
    const QString expected = boxText(data::statementWithValues(sql, params), cause);
    // chopped(1) drops the ellipsis, and only that prefix must match the box's start.
    if (cause.endsWith(QStringLiteral("…")))
        QVERIFY2(texts.first().startsWith(expected.chopped(1)), qPrintable(texts.first()));
    else
        QCOMPARE(texts.first(), expected);
    QVERIFY(!DM->DmQuery->isActive());
    if (otherUser.isOpen())
        QVERIFY(otherUser.execute(QStringLiteral("ROLLBACK")));
    QCOMPARE(teamsIn(uri), before); // nothing of a refused statement is kept
}

// The program's connection gets the standard busy timeout here in place of the short test one. The
// insert is expected to succeed only if that wait outlasts the writer's 200 ms hold.
void TestSql::briefLockMakesAStatementWait()
{
    SKIP_ON_SERVER("another program's lock on the database file");
    DM->connection()->setBusyTimeout(data::Connection::kStandardBusyTimeout);
    testsupport::execSql(m_dir->dbPath(), QStringLiteral("Insert Into Dept (DeptName) Values ('一组')"));
    // Another program writes for a moment, well within the wait, and then lets go.
    enum { Starting, Locked, Failed };
    std::atomic<int> state{Starting};
    std::thread writer([&state, path = m_dir->dbPath()] {
        OtherProgram other(path);
        state = other.holdWriteLock() ? Locked : Failed;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    });
    // The main thread spins until the writer reports either outcome, so the insert starts only
    // once the lock is held. If the lock failed, the wait still ends, and the check after join()
    // catches it.
    while (state == Starting)
        std::this_thread::yield();
    const bool written =
        ExecQuery(DM->DmQuery, QStringLiteral("Insert Into Dept (DeptName) Values (?)"), {QStringLiteral("二组")});
    writer.join();
    QCOMPARE(state.load(), int(Locked));
    QVERIFY(written);
    QCOMPARE(teamsIn(m_dir->dbPath()), (QStringList{"一组", "二组"}));
}

// Versions use SQLite's number form, major*1000000 + minor*1000 + patch, so 3039004 is 3.39.4. No
// problem is reported when the running library is as new as the built one or newer; an older one,
// even 3040000 against 3040001, is.
void TestSql::engineVersionIsChecked_data()
{
    QTest::addColumn<int>("running");
    QTest::addColumn<int>("built");
    QTest::addColumn<QString>("problem");
    // The row of -1 for both is expected to report no problem.
    QTest::newRow("the library of this build") << -1 << -1 << "";
    QTest::newRow("same version") << 3040001 << 3040001 << "";
    // A newer library reads and writes the same files; an older one may lack what the program uses.
    QTest::newRow("newer library") << 3041002 << 3040001 << "";
    QTest::newRow("newer major release") << 3045000 << 3040001 << "";
    QTest::newRow("older library") << 3039004 << 3040001
                                   << "本程序使用的 SQLite 数据库引擎是 3.39.4 版，比编译程序时的 3.40.1 "
                                      "版旧，程序不能启动。请重新安装本程序。";
    QTest::newRow("older patch level") << 3040000 << 3040001
                                       << "本程序使用的 SQLite 数据库引擎是 3.40.0 版，比编译程序时的 3.40.1 "
                                          "版旧，程序不能启动。请重新安装本程序。";
}

void TestSql::engineVersionIsChecked()
{
    QFETCH(int, running);
    QFETCH(int, built);
    QFETCH(QString, problem);
    QCOMPARE(data::engineVersionProblem(running, built), problem);
}

// Opening through DmSource's dataset must show in DmQuery, and reopening DmQuery must show through
// DmSource, so both name one shared dataset.
void TestSql::sharedDatasetReplacesWhatEveryReaderSees()
{
    testsupport::execSql(m_dir->dbPath(), QStringLiteral("Insert Into Dept (DeptName) Values ('一组')"));
    int changes = 0;
    // Used as the connection's context, so the lambda is disconnected when counting is destroyed
    // at the end of the test, before cleanup() closes the dataset and would signal into the dead
    // changes.
    QObject counting; // ends the count with the test: the closing in cleanup() signals too
    connect(DM->DmQuery, &data::DataSet::rowsChanged, &counting, [&changes] { ++changes; });
    QVERIFY(OpenQuery(DM->DmSource->dataSet(), QStringLiteral("Select * From Dept")));
    QCOMPARE(DM->DmQuery->fieldByName(QStringLiteral("deptname")).asString(), QStringLiteral("一组"));
    QVERIFY(OpenQuery(DM->DmQuery, QStringLiteral("Select count(*)  From Dept")));
    QCOMPARE(DM->DmSource->dataSet()->field(0).asInteger(), 1);
    QCOMPARE(DM->DmSource->dataSet()->findField(QStringLiteral("DeptName")), -1);
    // At least two, one for each open.
    QVERIFY(changes >= 2);
}

// The moc output is included because TestSql declares Q_OBJECT in this .cpp file.
QTEST_MAIN(TestSql)
#include "tst_sql.moc"
