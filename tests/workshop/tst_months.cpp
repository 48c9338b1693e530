/*
 * Each test starts from a freshly prepared database with a box answerer, a TDM data module and a
 * logged-in user, and cleanup fails the test if any message box came up that the answerer did not
 * expect. The first test seeds records on both sides of October 2026, closes that month through a
 * mid-month date, checks the MonthClose row and the totals in the change line, then reopens it
 * through a different date. The second test asks to reopen a month that was never closed.
 */
#include "data/DataModule.h"
#include "data/LoginIdentity.h"
#include "testsupport/BoxAnswerer.h"
#include "testsupport/TestProgramDir.h"
#include "workshop/Months.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

using testsupport::BoxAnswerer;
using testsupport::TestProgramDir;

// Closing and reopening a month, for what the month window does not reach: any day names its month,
// and a reopening that finds the month open (another clerk opened it) writes nothing.
class TestMonths : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void anyDayClosesAndReopensItsMonth();
    void reopeningAnOpenMonthIsRefused();

private:
    // Reads through the test support helper at the database path, apart from the connection the
    // workshop calls use.
    QList<QVariantList> rows(const QString& sql) const { return testsupport::queryRows(m_dir->dbPath(), sql); }
    void addRecord(const QString& date) const;

    std::unique_ptr<TestProgramDir> m_dir;
    std::unique_ptr<BoxAnswerer> m_boxes;
    std::unique_ptr<TDM> m_dm;
};

void TestMonths::init()
{
    m_dir = std::make_unique<TestProgramDir>();
    m_dir->prepareDatabase();
    m_boxes = std::make_unique<BoxAnswerer>();
    m_dm = std::make_unique<TDM>();
    LoginUser = QStringLiteral("王会计");
}

void TestMonths::cleanup()
{
    // The data module is released before the count check, so a box raised while it shuts down
    // still counts as unexpected.
    m_dm.reset();
    QCOMPARE(m_boxes->unexpected(), 0);
    m_boxes.reset();
    m_dir.reset();
    LoginUser.clear();
}

void TestMonths::addRecord(const QString& date) const
{
    // Every record is 10 pieces at 1.5, so each adds 15 to the month's wages.
    testsupport::execSql(m_dir->dbPath(),
                         QStringLiteral("Insert Into Salary (DeptName,MachineId,WorkerName,KindId,KindName,Process,"
                                        "ProcessName,ProcessSize,ProductCount,ProcessPrice,ProcessDate) "
                                        "Values ('一组',5,'张三','A1','衬衫','工序1','裁剪',38,10,1.5,?)"),
                         {date});
}

// A day in the middle of the month closes the whole month: its records from the first day to the
// last, and none of the months beside it.
void TestMonths::anyDayClosesAndReopensItsMonth()
{
    // Only 10-01, 10-17 and 10-31 fall in October, so the close counts 3 records and 3 × 15 = 45
    // wages.
    for (const char* date : {"2026-09-30", "2026-10-01", "2026-10-17", "2026-10-31", "2026-11-01"})
        addRecord(QLatin1String(date));
    const data::Outcome closed = workshop::closeMonth(DM->connection(), QDate(2026, 10, 17));
    QVERIFY2(closed.saved(), qPrintable(closed.error.text));
    QCOMPARE(closed.key, QVariant(QStringLiteral("2026-10")));
    QCOMPARE(rows(QStringLiteral("Select Month, ClosedBy From MonthClose")),
             (QList<QVariantList>{{QStringLiteral("2026-10"), QStringLiteral("王会计")}}));
    const QJsonObject line =
        QJsonDocument::fromJson(rows(QStringLiteral("Select NewValues From ChangeLog")).at(0).at(0).toString().toUtf8())
            .object();
    QCOMPARE(line.value(QStringLiteral("Records")).toInt(), 3);
    QCOMPARE(line.value(QStringLiteral("Wages")).toDouble(), 45.0);

    // The last day of the month names the same key, 2026-10, as the day used to close it.
    const data::Outcome reopened = workshop::reopenMonth(DM->connection(), QDate(2026, 10, 31), QStringLiteral("误结"));
    QVERIFY2(reopened.saved(), qPrintable(reopened.error.text));
    QVERIFY(rows(QStringLiteral("Select Month From MonthClose")).isEmpty());
    QCOMPARE(rows(QStringLiteral("Select RowKey, Note From ChangeLog Order By Id")).value(1),
             (QVariantList{QStringLiteral("2026-10"), QStringLiteral("误结")}));
}

void TestMonths::reopeningAnOpenMonthIsRefused()
{
    // Nothing was closed here, so 2026-10 is open.
    const data::Outcome outcome =
        workshop::reopenMonth(DM->connection(), QDate(2026, 10, 1), QStringLiteral("工价有误"));
    QCOMPARE(outcome.error.kind, data::ErrorKind::Refused);
    QCOMPARE(outcome.error.text, workshop::kMonthNotClosedText);
    QVERIFY(!DM->connection()->inTransaction());
    QVERIFY(rows(QStringLiteral("Select Id From ChangeLog")).isEmpty());
}

QTEST_MAIN(TestMonths)
#include "tst_months.moc"
