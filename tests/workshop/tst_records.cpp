#include "data/DataModule.h"
#include "data/LoginIdentity.h"
#include "testsupport/BoxAnswerer.h"
#include "testsupport/TestProgramDir.h"
#include "workshop/Records.h"

#include <QTest>

#include <memory>

using testsupport::BoxAnswerer;
using testsupport::TestProgramDir;

// What the entry window cannot bring about by itself: a record that has gone or moved under the
// change, which a file meets only from another window and a server from another clerk.
class TestRecords : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void aRecordThatHasGone_data();
    void aRecordThatHasGone();
    void aDeleteMeetsAMoveInFlight();

private:
    QList<QVariantList> rows(const QString& sql) const { return testsupport::queryRows(m_dir->dbPath(), sql); }
    void exec(const QString& sql) const { testsupport::execSql(m_dir->dbPath(), sql); }
    qint64 addRecord(const QString& date) const;
    int changeLines() const { return rows(QStringLiteral("Select count(*) From ChangeLog")).at(0).at(0).toInt(); }

    std::unique_ptr<TestProgramDir> m_dir;
    std::unique_ptr<BoxAnswerer> m_boxes;
    std::unique_ptr<TDM> m_dm;
};

void TestRecords::init()
{
    m_dir = std::make_unique<TestProgramDir>();
    // Record entry is the operators' menu: on the server it has the operators' rights.
    m_dir->prepareDatabase(testsupport::Account::Operator);
    m_boxes = std::make_unique<BoxAnswerer>();
    m_dm = std::make_unique<TDM>();
    LoginUser = QStringLiteral("录入员");
}

void TestRecords::cleanup()
{
    m_dm.reset();
    QCOMPARE(m_boxes->unexpected(), 0);
    m_boxes.reset();
    m_dir.reset();
    LoginUser.clear();
}

qint64 TestRecords::addRecord(const QString& date) const
{
    testsupport::execSql(m_dir->dbPath(),
                         QStringLiteral("Insert Into Salary (DeptName,MachineId,WorkerName,KindId,KindName,Process,"
                                        "ProcessName,ProcessSize,ProductCount,ProcessDate) "
                                        "Values ('一组',5,'张三','A1','衬衫','工序1','裁剪',38,3,?)"),
                         {date});
    return rows(QStringLiteral("Select max(id) From Salary")).at(0).at(0).toLongLong();
}

void TestRecords::aRecordThatHasGone_data()
{
    QTest::addColumn<bool>("edit");
    QTest::addColumn<QString>("refusalOnServer");
    QTest::newRow("edit") << true << data::kChangedByOtherText;
    QTest::newRow("delete") << false << data::kDeletedByOtherText;
}

// A file has one program at a time: a record gone from it is simply not there to change. On a server
// another clerk took it away, and the clerk hears so. Neither writes a record or a line.
void TestRecords::aRecordThatHasGone()
{
    QFETCH(bool, edit);
    QFETCH(QString, refusalOnServer);
    const qint64 id = addRecord(QStringLiteral("2004-03-01"));
    exec(QStringLiteral("Delete From Salary"));
    const workshop::RecordFields fields{.team = QStringLiteral("一组"),
                                        .machine = 5,
                                        .worker = QStringLiteral("张三"),
                                        .kind = QStringLiteral("A1"),
                                        .kindName = QStringLiteral("衬衫"),
                                        .step = QStringLiteral("工序1"),
                                        .stepName = QStringLiteral("裁剪"),
                                        .size = 38,
                                        .count = 7,
                                        .date = QDate(2004, 3, 2)};
    const data::Outcome outcome = edit ? workshop::editRecord(DM->connection(), id, fields, QStringLiteral("1"))
                                       : workshop::deleteRecord(DM->connection(), id);
    QVERIFY(!DM->connection()->inTransaction());
    if (testsupport::onServer()) {
        QCOMPARE(outcome.error.kind, data::ErrorKind::Refused);
        QCOMPARE(outcome.error.text, refusalOnServer);
    } else {
        QVERIFY2(outcome.saved(), qPrintable(outcome.error.text));
    }
    QCOMPARE(outcome.changes, 0);
    QVERIFY(rows(QStringLiteral("Select id From Salary")).isEmpty());
    QCOMPARE(changeLines(), 0);
}

// Another clerk moves the record into another month while the delete waits for its row: the delete
// checked the month the record had, so it deletes nothing and says so.
void TestRecords::aDeleteMeetsAMoveInFlight()
{
    if (!testsupport::onServer())
        QSKIP("a database file has one program at a time");
    const qint64 id = addRecord(QStringLiteral("2004-04-02"));
    testsupport::HeldTransaction other(m_dir->dbPath());
    other.exec(QStringLiteral("Update Salary Set ProcessDate='2004-03-31' Where id=?"), {id});
    other.commitAfter(300);
    const data::Outcome outcome = workshop::deleteRecord(DM->connection(), id);
    other.waitForCommit();
    QCOMPARE(outcome.error.kind, data::ErrorKind::Refused);
    QCOMPARE(outcome.error.text, data::kChangedByOtherText);
    const QList<QVariantList> left = rows(QStringLiteral("Select ProcessDate From Salary"));
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.at(0).at(0).toDate(), QDate(2004, 3, 31));
    QCOMPARE(changeLines(), 0);
}

QTEST_MAIN(TestRecords)
#include "tst_records.moc"
