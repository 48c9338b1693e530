/*
 * Tests data::UnitOfWork on a fresh program folder's database. Each test gets a new folder, box
 * answerer and data module from init, and cleanup takes them down in reverse order. The tests run
 * statements through a unit on the data module's connection. teams() and the ChangeLog checks read
 * the database file through testsupport instead, outside that connection, so they show what has
 * been committed. The tests cover commit, failure, closed months, change lines, a unit dropped or
 * refused, a stale row version and a unit nested in another.
 */
#include "data/DataModule.h"
#include "data/LoginIdentity.h"
#include "data/Schema.h"
#include "data/Sql.h"
#include "data/UnitOfWork.h"
#include "testsupport/BoxAnswerer.h"
#include "testsupport/TestProgramDir.h"

#include <QTest>

#include <memory>

using testsupport::BoxAnswerer;
using testsupport::TestProgramDir;

namespace {

// One positional parameter, the team's name; lastInsertId() after it gives the new Dept row's Id.
const QString kAddTeam = QStringLiteral("Insert Into Dept (DeptName) Values (?)");
// Parameters in order: the new name, then the row's Id.
const QString kRenameTeam = QStringLiteral("Update Dept Set DeptName=? Where Id=?");
// The trigger head handed to addRefusingTrigger: only an insert of '二组' fires it, so the first
// insert of a test still succeeds and the second fails.
const QString kRefuseSecondTeam = QStringLiteral("BEFORE INSERT ON Dept WHEN NEW.DeptName='二组'");

} // namespace

// One change from BEGIN to COMMIT: all of it or nothing, its failure told with the transaction
// already ended, its months checked in one order, its change lines written with it.
class TestUnitOfWork : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void commitsAllOfIt();
    void aFailureEndsTheTransactionAtOnce();
    void aClosedMonthIsRefused_data();
    void aClosedMonthIsRefused();
    void changeLineAndRowValuesGoWithTheChange();
    void aUnitThatIsNotCommittedLeavesNothing();
    void aStaleVersionWritesNothingWhereOthersWrite();
    void anInnerUnitJoinsTheOuterTransaction();

private:
    QStringList teams() const;
    data::Connection* connection() const { return DM->connection(); }

    std::unique_ptr<TestProgramDir> m_dir;
    std::unique_ptr<BoxAnswerer> m_boxes;
    std::unique_ptr<TDM> m_dm;
};

// The folder's database is prepared before the data module is made, and LoginUser is set last;
// cleanup clears it again so no test inherits a user.
void TestUnitOfWork::init()
{
    m_dir = std::make_unique<TestProgramDir>();
    m_dir->prepareDatabase();
    m_boxes = std::make_unique<BoxAnswerer>();
    m_dm = std::make_unique<TDM>();
    LoginUser = QStringLiteral("张会计");
}

// The data module goes first, so any message box raised while it closes is answered and counted
// before unexpected() is read.
void TestUnitOfWork::cleanup()
{
    m_dm.reset();
    QCOMPARE(m_boxes->unexpected(), 0);
    m_boxes.reset();
    m_dir.reset();
    LoginUser.clear();
}

// Team names in Id order, i.e. in the order they were inserted, as committed so far.
QStringList TestUnitOfWork::teams() const
{
    QStringList names;
    for (const QVariantList& row :
         testsupport::queryRows(m_dir->dbPath(), QStringLiteral("Select DeptName From Dept Order by Id")))
        names << row.first().toString();
    return names;
}

// changes() counts the unit's statements, here the two inserts.
void TestUnitOfWork::commitsAllOfIt()
{
    data::UnitOfWork unit(connection());
    QVERIFY(unit.exec(kAddTeam, {QStringLiteral("一组")}));
    QVERIFY(unit.exec(kAddTeam, {QStringLiteral("二组")}));
    QVERIFY(connection()->inTransaction());
    QCOMPARE(teams(), QStringList()); // nothing seen outside before the commit
    QVERIFY(unit.commit());
    QVERIFY(!connection()->inTransaction());
    QVERIFY(unit.notice().isEmpty());
    QCOMPARE(unit.changes(), 2);
    QCOMPARE(teams(), (QStringList{"一组", "二组"}));
}

// The trigger makes the second insert fail inside the open transaction, and exec itself ends it
// before returning false. The error text begins with the statement's own error text for that SQL
// and parameter.
void TestUnitOfWork::aFailureEndsTheTransactionAtOnce()
{
    testsupport::addRefusingTrigger(m_dir->dbPath(), kRefuseSecondTeam);
    data::UnitOfWork unit(connection());
    QVERIFY(unit.exec(kAddTeam, {QStringLiteral("一组")}));
    QVERIFY(!unit.exec(kAddTeam, {QStringLiteral("二组")}));
    // Told while the unit still lives, and nothing is open or held by then.
    QVERIFY(!connection()->inTransaction());
    QVERIFY(unit.failed());
    QVERIFY2(unit.error().text.startsWith(StatementErrorText(kAddTeam, {QStringLiteral("二组")}, QString())),
             qPrintable(unit.error().text));
    QCOMPARE(teams(), QStringList());
    // Every later step fails at once and begins nothing.
    QVERIFY(!unit.exec(kAddTeam, {QStringLiteral("三组")}));
    QVERIFY(!unit.commit());
    QVERIFY(!connection()->inTransaction());
    QCOMPARE(teams(), QStringList());
}

// March 2026 is the one closed month, since the test inserts '2026-03' into MonthClose. A list
// with any day in it is refused even when its other days are open, and an invalid date counts as
// open.
void TestUnitOfWork::aClosedMonthIsRefused_data()
{
    QTest::addColumn<QList<QDate>>("days");
    QTest::addColumn<bool>("open");
    QTest::newRow("an open month") << QList<QDate>{QDate(2026, 4, 30)} << true;
    QTest::newRow("the closed month") << QList<QDate>{QDate(2026, 3, 9)} << false;
    QTest::newRow("an edit that leaves the closed month")
        << QList<QDate>{QDate(2026, 4, 2), QDate(2026, 3, 31)} << false;
    QTest::newRow("no valid day") << QList<QDate>{QDate()} << true;
}

// holdOpenMonths is called after an insert: when it refuses, it ends the transaction too, so the
// insert is gone and the error is Refused with kMonthClosedText.
void TestUnitOfWork::aClosedMonthIsRefused()
{
    QFETCH(QList<QDate>, days);
    QFETCH(bool, open);
    testsupport::execSql(
        m_dir->dbPath(),
        QStringLiteral("Insert Into MonthClose (Month,ClosedBy,ClosedAt) Values ('2026-03','boss','x')"));
    data::UnitOfWork unit(connection());
    QVERIFY(unit.exec(kAddTeam, {QStringLiteral("一组")}));
    QCOMPARE(unit.holdOpenMonths(days, data::MonthHold::Entry), open);
    if (open) {
        QVERIFY(unit.commit());
        QCOMPARE(teams(), QStringList{QStringLiteral("一组")});
        return;
    }
    QCOMPARE(unit.error().kind, data::ErrorKind::Refused);
    QCOMPARE(unit.error().text, kMonthClosedText);
    QVERIFY(!connection()->inTransaction());
    QCOMPARE(teams(), QStringList());
}

// rowValues succeeds but writes an empty string when no row has the key, overwriting the caller's
// text. changes() is 2: the insert plus the change line. An empty QString logged as old values is
// stored as NULL.
void TestUnitOfWork::changeLineAndRowValuesGoWithTheChange()
{
    data::UnitOfWork unit(connection());
    QVERIFY(unit.exec(kAddTeam, {QStringLiteral("一组")}));
    const qint64 id = unit.lastInsertId();
    QString after;
    QVERIFY(unit.rowValues(QStringLiteral("Dept"), QStringLiteral("Id"), id, &after));
    QCOMPARE(after, ValuesText(data::tableColumns(QStringLiteral("Dept")), {id, QStringLiteral("一组")}));
    QString none = QStringLiteral("stale");
    QVERIFY(unit.rowValues(QStringLiteral("Dept"), QStringLiteral("Id"), id + 1, &none));
    QVERIFY(none.isEmpty());
    QVERIFY(unit.log({change::kAddTeam, QStringLiteral("Dept"), id, QString(), after, QString()}));
    QVERIFY(unit.commit());
    QCOMPARE(unit.changes(), 2);
    const auto lines = testsupport::queryRows(
        m_dir->dbPath(), QStringLiteral("Select UserName,ChangeKind,RowKey,OldValues,NewValues From ChangeLog"));
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines[0][0].toString(), testsupport::changeAuthor());
    QCOMPARE(lines[0][1].toString(), change::kAddTeam);
    QCOMPARE(lines[0][2].toString(), QString::number(id));
    QVERIFY(lines[0][3].isNull());
    QCOMPARE(lines[0][4].toString(), after);
}

// A unit destroyed without commit rolls back both its row and its change line.
void TestUnitOfWork::aUnitThatIsNotCommittedLeavesNothing()
{
    {
        data::UnitOfWork unit(connection());
        QVERIFY(unit.exec(kAddTeam, {QStringLiteral("一组")}));
        QVERIFY(unit.log({change::kAddTeam, QStringLiteral("Dept"), 1, QString(), QString(), QString()}));
    }
    QVERIFY(!connection()->inTransaction());
    QCOMPARE(teams(), QStringList());
    QVERIFY(testsupport::queryRows(m_dir->dbPath(), QStringLiteral("Select Id From ChangeLog")).isEmpty());
    // A refusal of the caller's own ends it the same way.
    data::UnitOfWork refused(connection());
    QVERIFY(refused.exec(kAddTeam, {QStringLiteral("二组")}));
    QVERIFY(!refused.refuse(data::kChangedByOtherText));
    QVERIFY(!connection()->inTransaction());
    QCOMPARE(refused.error().kind, data::ErrorKind::Refused);
    QCOMPARE(teams(), QStringList());
}

// The version is read by the list, then the row is renamed directly in the file, so the version
// the unit passes is stale. With other clerks writing, the guarded update matches no row and the
// other rename stays.
void TestUnitOfWork::aStaleVersionWritesNothingWhereOthersWrite()
{
    testsupport::execSql(m_dir->dbPath(), kAddTeam, {QStringLiteral("一组")});
    const QString read =
        QStringLiteral("Select Id") + data::rowVersionTerm(connection()->dialect()) + QStringLiteral(" From Dept");
    data::DataSet list(QStringLiteral("List"), connection());
    list.setSql(read);
    QVERIFY(list.open());
    const QVariant id = list.fieldByName(QStringLiteral("Id")).value();
    const QVariant version = list.fieldByName(QLatin1String(data::kRowVersionField)).value();
    list.close();
    // Another clerk renames the team after the list read it.
    testsupport::execSql(m_dir->dbPath(), kRenameTeam, {QStringLiteral("二组"), id});

    data::UnitOfWork unit(connection());
    QVERIFY(unit.execAtVersion(kRenameTeam, {QStringLiteral("三组"), id}, version));
    // A file has one program at a time: the version is not asked and the write goes through.
    QCOMPARE(unit.rowsAffected(), unit.otherClerksWrite() ? 0 : 1);
    QVERIFY(unit.commit());
    QCOMPARE(teams(), QStringList{unit.otherClerksWrite() ? QStringLiteral("二组") : QStringLiteral("三组")});
}

// The inner unit's commit leaves the transaction open, and the outer unit's refuse then rolls back
// both inserts, the inner one included.
void TestUnitOfWork::anInnerUnitJoinsTheOuterTransaction()
{
    data::UnitOfWork outer(connection());
    QVERIFY(outer.exec(kAddTeam, {QStringLiteral("一组")}));
    {
        data::UnitOfWork inner(connection());
        QVERIFY(inner.exec(kAddTeam, {QStringLiteral("二组")}));
        QVERIFY(inner.commit());
        QVERIFY(connection()->inTransaction()); // the outer one commits, or not
    }
    QVERIFY(connection()->inTransaction());
    QVERIFY(!outer.refuse(QStringLiteral("对不起，不保存!")));
    QCOMPARE(teams(), QStringList());
}

QTEST_MAIN(TestUnitOfWork)
#include "tst_unitofwork.moc"
