/*
 * Tests the query window's last page, which lists style steps whose recorded pieces exceed the
 * style's piece count, one row per worker on such a step. init fills the database with three
 * styles and eight records across February, March and April 2004, then shows a new window, and
 * cleanup frees the window and the fixture. The tests check where the page sits among the tabs and
 * which grid each page shows, the rows found for one month or for all months, and, on the file
 * engine only, that the month query finds its records through the date index.
 */
#include "masterdata/MasterFixture.h"
#include "reports/Query.h"
#include "toolkit/DataGrid.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

using namespace masterfixture;

// The query window's page of steps recorded past their style's piece count.
class TestOverClaimPage : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void lastPageShowsItsOwnGrid();
    void rows_data();
    void rows();
    void monthFindsItsRecordsThroughTheDateIndex();

private:
    // ProductCount is the count the page compares each step's recorded pieces against.
    void addStyle(const QString& kind, int count) const
    {
        env->exec(QStringLiteral("INSERT INTO Product (Kind, Process, KindName, ProductCount, ProductDate) "
                                 "VALUES (?, 2, ?, ?, '2004-01-01')"),
                  {kind, kind + QStringLiteral("名"), count});
    }
    // Machine, step name and size are the same in every record, and no price is set, so rows
    // differ only by team, worker, style, step, pieces and date.
    void addRecord(const QString& team, const QString& worker, const QString& kind, int step, int count,
                   const QString& date) const
    {
        env->exec(
            QStringLiteral("INSERT INTO Salary (DeptName, MachineId, WorkerName, KindId, KindName, Process, "
                           "ProcessName, ProcessSize, ProductCount, ProcessDate) VALUES (?,1,?,?,?,?,'步',0,?,?)"),
            {team, worker, kind, kind + QStringLiteral("名"), QStringLiteral("工序%1").arg(step), count, date});
    }
    // Each grid row is joined with single spaces so that it compares as one string with the rows
    // in rows_data.
    QStringList shownRows() const
    {
        QStringList rows;
        for (const QStringList& row : gridRows(form->OverClaimGrid))
            rows << row.join(QLatin1Char(' '));
        return rows;
    }

    std::unique_ptr<Env> env;
    QPointer<TQueryForm> form;
};

void TestOverClaimPage::init()
{
    // The query window is the operators' menu: on the server it has the operators' rights.
    env = std::make_unique<Env>(testsupport::Account::Operator);
    addStyle(QStringLiteral("A1"), 100);
    addStyle(QStringLiteral("B2"), 50);
    addStyle(QStringLiteral("C3"), 0); // no limit
    const QString one = QStringLiteral("一组");
    const QString two = QStringLiteral("二组");
    addRecord(one, QStringLiteral("张三"), QStringLiteral("A1"), 1, 60, QStringLiteral("2004-03-01"));
    addRecord(one, QStringLiteral("李四"), QStringLiteral("A1"), 1, 40, QStringLiteral("2004-03-15"));
    addRecord(one, QStringLiteral("李四"), QStringLiteral("A1"), 1, 10, QStringLiteral("2004-03-31"));
    addRecord(one, QStringLiteral("张三"), QStringLiteral("A1"), 2, 40, QStringLiteral("2004-03-02"));
    addRecord(two, QStringLiteral("王五"), QStringLiteral("B2"), 1, 80, QStringLiteral("2004-03-03"));
    addRecord(one, QStringLiteral("张三"), QStringLiteral("C3"), 1, 999, QStringLiteral("2004-03-04"));
    addRecord(one, QStringLiteral("李四"), QStringLiteral("A1"), 2, 70, QStringLiteral("2004-04-01"));
    addRecord(two, QStringLiteral("王五"), QStringLiteral("B2"), 1, 5, QStringLiteral("2004-02-29"));
    form = new TQueryForm;
    form->show();
}

void TestOverClaimPage::cleanup()
{
    // form is a QPointer, so if the window has already freed itself the pointer is null and the
    // delete does nothing.
    delete form;
    // The fixture goes before the checks, so that a failed check leaves no answerer behind.
    const int unexpected = env->boxes.unexpected();
    const QStringList left = env->boxes.takeTexts();
    env.reset();
    QCOMPARE(unexpected, 0);
    QCOMPARE(left, QStringList());
}

// The new last page shows only its grid; the other pages hide it again.
void TestOverClaimPage::lastPageShowsItsOwnGrid()
{
    // Seven pages: the summary is at index 5 and the over-claim page is the last one, at index 6.
    QCOMPARE(form->RzPage->count(), 7);
    QCOMPARE(form->RzPage->indexOf(form->SalaryMonth_Sheet), 5);
    QCOMPARE(form->RzPage->indexOf(form->OverClaimSheet), 6);
    QCOMPARE(form->RzPage->tabText(6), QStringLiteral("超产品件数"));
    QStringList titles;
    for (int c = 0; c < form->OverClaimGrid->gridColumnCount(); ++c)
        titles << form->OverClaimGrid->gridColumn(c).title;
    QCOMPARE(titles, (QStringList{"款式号", "款式名称", "工序号", "产品件数", "已录入", "超出", "员工名称", "班组",
                                  "该员工件数"}));

    // The visibility of the detail, summary and over-claim grids, in that order.
    const auto shown = [this] {
        return QList<bool>{form->SalaryGrid->isVisible(), form->SalaryMonthGrid->isVisible(),
                           form->OverClaimGrid->isVisible()};
    };
    QCOMPARE(shown(), (QList<bool>{true, false, false}));
    form->RzPage->setCurrentIndex(6);
    QCOMPARE(shown(), (QList<bool>{false, false, true}));
    // The page opens on the current month.
    QCOMPARE(TQueryForm::chosenMonth(form->year_edit_o, form->month_edit_o),
             QDate(QDate::currentDate().year(), QDate::currentDate().month(), 1));
    form->RzPage->setCurrentIndex(5);
    QCOMPARE(shown(), (QList<bool>{false, true, false}));
    form->RzPage->setCurrentIndex(6);
    form->RzPage->setCurrentIndex(0);
    QCOMPARE(shown(), (QList<bool>{true, false, false}));
}

void TestOverClaimPage::rows_data()
{
    QTest::addColumn<bool>("allMonths");
    QTest::addColumn<int>("month");
    // March alone: A1 工序1 has 60+40+10 = 110 of 100, an excess of 10; B2 工序1 has 80 of 50, an
    // excess of 30; A1 工序2 has 40, which stays under 100.
    QTest::addColumn<QStringList>("expected");
    // Largest excess first; a step's workers by their pieces. Only the month's records count.
    QTest::newRow("2004-03") << false << 3
                             << QStringList{"B2 B2名 工序1 50 80 30 王五 二组 80",
                                            "A1 A1名 工序1 100 110 10 张三 一组 60",
                                            "A1 A1名 工序1 100 110 10 李四 一组 50"};
    // April's only record is 70 pieces of A1 工序2, under its 100, so nothing is listed.
    QTest::newRow("2004-04, under the count") << false << 4 << QStringList{};
    // Over all months, February's 5 pieces raise B2 to 85, an excess of 35, and April's 70 plus
    // March's 40 bring A1 工序2 to 110. C3's 999 pieces never appear because its count is 0.
    QTest::newRow("all months") << true << 4
                                << QStringList{
                                       "B2 B2名 工序1 50 85 35 王五 二组 85", "A1 A1名 工序1 100 110 10 张三 一组 60",
                                       "A1 A1名 工序1 100 110 10 李四 一组 50", "A1 A1名 工序2 100 110 10 李四 一组 70",
                                       "A1 A1名 工序2 100 110 10 张三 一组 40"};
}

void TestOverClaimPage::rows()
{
    QFETCH(bool, allMonths);
    QFETCH(int, month);
    QFETCH(QStringList, expected);
    form->RzPage->setCurrentIndex(6);
    form->year_edit_o->setValue(2004);
    form->month_edit_o->setValue(month);
    // Checking all months disables the month edit; the "all months" row sets month 4 and still
    // gets February and March records.
    form->AllMonths_Check->setChecked(allMonths);
    QCOMPARE(form->month_edit_o->isEnabled(), !allMonths);
    click(form->OverClaim_search);
    QCOMPARE(shownRows(), expected);
}

void TestOverClaimPage::monthFindsItsRecordsThroughTheDateIndex()
{
    SKIP_ON_SERVER("the file engine's query plans");
    QStringList steps;
    // The month query is bound to the first day of the month and the first day of the next; the
    // last column of each plan row holds that step's text.
    for (const QVariantList& row :
         env->rows(QStringLiteral("EXPLAIN QUERY PLAN ") + querysql::overClaim(data::Dialect::Sqlite, true),
                   {QStringLiteral("2004-03-01"), QStringLiteral("2004-04-01")}))
        steps << row.last().toString();
    QVERIFY2(steps.join(';').contains(QStringLiteral("INDEX Salary_ProcessDate")), qPrintable(steps.join("; ")));
}

QTEST_MAIN(TestOverClaimPage)
#include "tst_overclaimpage.moc"
