/*
 * Tests the product window, which has a style tab that adds, edits, deletes and searches styles
 * and a step tab that edits step names and prices and applies them to a month's piece records.
 * Each test inserts rows into Product, Process and Salary through env, opens a TProduceForm,
 * drives it as a user would (pick, fillStyle, typeIntoCell, click), and then compares whole
 * tables, change lines and the message boxes that env recorded. init installs the static
 * TPricePreviewForm::Answerer. For each preview the window shows, the Answerer copies what is
 * displayed into previewsShown and answers it from previewAnswers in queue order, after running
 * whilePreviewOpen when a test has set it. cleanup empties these members and env, and then fails
 * the test if any box, preview or answer was left over. A test must therefore queue exactly the
 * answers its clicks will use.
 */
#include "data/ClientName.h"
#include "data/LoginIdentity.h"
#include "data/UnitOfWork.h"
#include "masterdata/MasterFixture.h"
#include "piecework/PricePreview.h"
#include "piecework/Produce.h"
#include "toolkit/DisplayMask.h"
#include "toolkit/Statements.h"

#include <QAbstractItemModelTester>
#include <QDateEdit>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace masterfixture;

namespace {
// The exact texts the window is expected to show; boxes are compared whole, so any change of
// wording in the window has to be made here as well. This one is the refusal for an empty or
// all-blank style number, on add and on edit.
const QString kKindEmpty = QStringLiteral("对不起，款式号不能为空!");
// Expected for a step count that is blank, a fraction such as "1.5", or has a trailing blank such
// as "3 ". A leading blank (" 2") is accepted, as addStoresStyleWithSteps shows.
const QString kStepsNotInteger = QStringLiteral("对不起，工序数不能为空并且必须为整数!");
// Expected for "1000": 999 steps is the largest accepted count.
const QString kTooManySteps = QStringLiteral("对不起，工序数不能超过999!");
// Expected when the piece count is not a whole number, such as "十". An empty count is accepted and
// stored as 0.
const QString kCountNotInteger = QStringLiteral("对不起，产品件数必须为整数!");
// Expected when the number is already taken, also in another letter case: "a1" is refused while
// "A1" exists.
const QString kKindRepeated = QStringLiteral("对不起，款式号不能有重复!");
// Expected for "编辑" with no chosen style, and also when the chosen style was deleted by another
// clerk before the save.
const QString kPickToEdit = QStringLiteral("对不起，请选择所要修改的产品款式号!");
const QString kPickToDelete = QStringLiteral("对不起，请选择所要删除的产品款式号!");
// Shown by a double click on the style list when no style is there to choose.
const QString kPickFirst = QStringLiteral("对不起，请先选择产品款式号!");
// The two trailing spaces are part of the question and are compared exactly.
const QString kAskDelete = QStringLiteral("是否确定要删除此数据?  ");
const QString kAskBulk = QStringLiteral("是否确定要批量更新所有款式工序价格?");
// Only the start of a failure box is fixed. failureLeavesEveryTableAsBefore checks this prefix
// followed by the start of the statement that failed.
const QString kStatementFailed = QStringLiteral("操作数据表时出错, 执行语句为:\n\n");
// Shown when a style or step row no longer holds what the window read, whether it was renamed,
// renumbered or re-priced meanwhile.
const QString kChangedByOther = QStringLiteral("该记录已被其他用户修改，请刷新后重试!");
const QString kDeletedByOther = QStringLiteral("该记录已被其他用户删除!");
// Shown when a step save or a bulk update targets a month that has a MonthClose row.
const QString kMonthClosed = QStringLiteral("对不起，该月份已结账，不能修改!");

// Another clerk's statements on style A1 and its steps.
const QStringList kRenumberA1{"UPDATE Product SET Kind='A9' WHERE Kind='A1'",
                              "UPDATE Process SET ProductId='A9' WHERE ProductId='A1'"};
// The steps are deleted before the style, so at no moment does a step exist without its style.
// kRenumberA1 moves the style and its steps together to A9.
const QStringList kDeleteA1{"DELETE FROM Process WHERE ProductId='A1'", "DELETE FROM Product WHERE Kind='A1'"};

// The question asked before a step save. yearMonth is given as month.toString("yyyy年MM月"), for
// example "2004年03月", with a two-digit month.
QString askSave(const QString& yearMonth)
{
    return QStringLiteral("是否确定要更新此款式") + yearMonth + QStringLiteral("的工序价格?  ");
}

// The refusal for a bad step price. label is the step's label as shown in the grid, for example
// "工序2".
QString badPrice(const QString& label)
{
    return QStringLiteral("对不起，") + label + QStringLiteral("的价格必须是不小于0的数字，最多三位小数!");
}

// An ISO date string in the month of the given date. For example, day(QDate(2004, 3, 20), 1) gives
// "2004-03-01". Callers pass days inside the month, using daysInMonth for the last one.
QString day(const QDate& month, int dayOfMonth)
{
    return QDate(month.year(), month.month(), dayOfMonth).toString(QStringLiteral("yyyy-MM-dd"));
}

// Column indexes of the style grid. Column 0 holds the hidden id, so ColKind starts at 1.
enum { ColKind = 1, ColSteps, ColName, ColCount, ColDate };
// Column indexes of the step grid. Columns 3 and 4 (Productsize, Productid) and column 0 (id) are
// hidden, so the price sits at 5.
enum { StepLabel = 1, StepName, StepPrice = 5 };
} // namespace

// Each slot runs between init and cleanup on a fresh Env. form is a QPointer, so a window that
// deletes itself leaves it null rather than dangling.
class TestProduce : public QObject {
    Q_OBJECT

private slots:
    // Env is created here with its default account and database, empty for every test.
    void init()
    {
        env = std::make_unique<Env>();
        // The price preview is answered from previewAnswers (true: 确定) by clicking its buttons; one
        // that no test expected is cancelled and fails the test.
        TPricePreviewForm::Answerer = [this](TPricePreviewForm* preview) {
            // The grid rows are filled in below. The two totals are the label texts as displayed,
            // prefix included.
            PreviewShown shown{preview->windowTitle(),
                               preview->RecordsLabel->text(),
                               {},
                               {preview->TotalBeforeLabel->text(), preview->TotalAfterLabel->text()}};
            // Every cell is copied as displayed text, so tests compare against formatted strings
            // such as yuan amounts, not against raw numbers.
            for (int row = 0; row < preview->PreviewGrid->rowCount(); ++row) {
                QStringList cells;
                for (int column = 0; column < preview->PreviewGrid->columnCount(); ++column)
                    cells << preview->PreviewGrid->item(row, column)->text();
                shown.rows << cells;
            }
            previewsShown << shown;
            // A preview that no test queued an answer for is counted and then cancelled, so it
            // writes nothing. cleanup fails the test on that count.
            if (previewAnswers.isEmpty()) {
                ++unexpectedPreviews;
                click(preview->cmdcancel);
                return;
            }
            // This hook runs after the preview has been captured and before it is answered. It
            // lets a test commit another clerk's change while the preview is open.
            if (whilePreviewOpen)
                whilePreviewOpen();
            // Answers are taken in queue order: true clicks "确定" (cmdok) and false clicks
            // cmdcancel.
            click(previewAnswers.takeFirst() ? preview->cmdok : preview->cmdcancel);
        };
    }
    // Every member is emptied with std::exchange before any check. A failed QCOMPARE returns from
    // cleanup, and the next test must not inherit answers, counts or a hook.
    void cleanup()
    {
        TPricePreviewForm::Answerer = nullptr;
        whilePreviewOpen = nullptr;
        const int unexpected = std::exchange(unexpectedPreviews, 0);
        const QList<bool> unused = std::exchange(previewAnswers, {});
        previewsShown.clear();
        // Deleting through the QPointer is a no-op when the window has already gone. The check
        // that follows expects the window's global ProduceForm to be cleared once it is destroyed.
        delete form;
        QCOMPARE(ProduceForm, nullptr);
        QCOMPARE(env->boxes.unexpected(), 0);
        QCOMPARE(env->boxes.takeTexts(), QStringList());
        // env is reset before the preview checks, so the fixture is torn down even when one of
        // those checks fails and returns.
        env.reset();
        QCOMPARE(unexpected, 0);
        QCOMPARE(unused, QList<bool>());
    }

    void opensWithBothTabs();
    void enterMovesThroughStyleFields();
    void addStoresStyleWithSteps_data();
    void addStoresStyleWithSteps();
    void addRefusals_data();
    void addRefusals();
    void editKeepsOrRemakesSteps_data();
    void editKeepsOrRemakesSteps();
    void editRefusals_data();
    void editRefusals();
    void numberChangeCarriesStepsAndRecords();
    void deleteAsksAndTakesSteps();
    void chosenStyleRuleAcrossTabs();
    void search_data();
    void search();
    void stepGridEditsInPlace();
    void monthReadsTwoDigits();
    void saveAppliesToChosenMonthOnly();
    void badPriceIsRefused_data();
    void badPriceIsRefused();
    void namesOverTheLimitAreRefused();
    void bulkUpdateAppliesCurrentMonthToAllStyles();
    void failureLeavesEveryTableAsBefore_data();
    void failureLeavesEveryTableAsBefore();
    void openFromEntry();
    void applicationWaitsForEntryInFlight();
    void entryDuringApplicationsIsNeverPassedOver();
    void styleEditMeetsOtherClerk_data();
    void styleEditMeetsOtherClerk();
    void stepSaveMeetsOtherClerk_data();
    void stepSaveMeetsOtherClerk();
    void styleDeleteMeetsOtherClerk_data();
    void styleDeleteMeetsOtherClerk();
    void closedMonthKeepsItsPrices_data();
    void closedMonthKeepsItsPrices();
    void priceApplicationIsRecordedPerStyle();
    void stepSaveIsRecorded();
    void styleChangesAreRecorded();
    void previewShowsWhatIsApplied_data();
    void previewShowsWhatIsApplied();
    void previewCancelChangesNothing_data();
    void previewCancelChangesNothing();
    void changeAfterPreviewIsRefused_data();
    void changeAfterPreviewIsRefused();
    void entryDuringPreviewIsApplied_data();
    void entryDuringPreviewIsApplied();
    void previewCountsOnlyChangedPrices();
    void appliedPricesStayUntilCommit();
    void bulkWithoutRecordsShowsNoPreview();
    void bulkWithNamesOnlyCarriesThemWithoutPreview();
    void saveWithoutRecordsStoresStepsWithoutPreview();

private:
    TProduceForm* open()
    {
        form = new TProduceForm;
        form->show();
        return form;
    }
    // Inserts a style with the steps 工序1 to 工序n. With priced set, step i is named 步骤i and priced i
    // × 0.125, so the prices are 0.125, 0.25, 0.375 and so on. Returns the largest Product Id,
    // which is the new row's Id when Ids grow.
    qlonglong addStyle(const QString& kind, int steps, bool priced = false,
                       const QString& name = QStringLiteral("衬衫"), int count = 100,
                       const QString& date = QStringLiteral("2004-03-01")) const
    {
        env->exec(QStringLiteral("INSERT INTO Product (Kind, Process, KindName, ProductCount, ProductDate) "
                                 "VALUES (?,?,?,?,?)"),
                  {kind, steps, name, count, date});
        // Unpriced steps get NULL names and prices. Tests compare these as empty QVariants, as in
        // {"工序1", {}, {}}.
        for (int i = 1; i <= steps; ++i)
            env->exec(QStringLiteral("INSERT INTO Process (Process, ProcessName, ProductId, Price) VALUES (?,?,?,?)"),
                      {QStringLiteral("工序%1").arg(i), priced ? QVariant(QStringLiteral("步骤%1").arg(i)) : QVariant(),
                       kind, priced ? QVariant(i * 0.125) : QVariant()});
        return env->rows(QStringLiteral("SELECT max(Id) FROM Product")).at(0).at(0).toLongLong();
    }
    // A record of 10 pieces with the name 旧名 and no price. This shows whether a later action
    // carried a style's name, number or price into it.
    void addRecord(const QString& kind, int step, const QString& date) const
    {
        // The step is given by its number and turned into the label 工序n. addPricedRecord takes the
        // whole label instead.
        env->exec(QStringLiteral("INSERT INTO Salary (DeptName, WorkerName, KindId, KindName, Process, ProductCount, "
                                 "ProcessDate) VALUES ('一组', '张三', ?, '旧名', ?, 10, ?)"),
                  {kind, QStringLiteral("工序%1").arg(step), date});
    }
    // A record with its quantity and stored price.
    void addPricedRecord(const QString& kind, const QString& step, const QString& date, int count,
                         const QVariant& price) const
    {
        // The step label is given whole, so a record can name a step its style lacks, such as 工序7.
        env->exec(QStringLiteral("INSERT INTO Salary (DeptName, WorkerName, KindId, KindName, Process, ProductCount, "
                                 "ProcessPrice, ProcessDate) VALUES ('一组', '张三', ?, '旧名', ?, ?, ?, ?)"),
                  {kind, step, count, price, date});
    }
    void addWorkerRecord(const QString& kind, const QString& step, const QString& dept, int machine,
                         const QString& worker, int count, const QVariant& price, const QString& date) const
    {
        // Team, place and worker are set per record, because the preview groups wages by all
        // three.
        env->exec(QStringLiteral("INSERT INTO Salary (DeptName, MachineId, WorkerName, KindId, KindName, Process, "
                                 "ProductCount, ProcessPrice, ProcessDate) VALUES (?, ?, ?, ?, '旧名', ?, ?, ?, ?)"),
                  {dept, machine, worker, kind, step, count, price, date});
    }
    // Styles A1 (3 steps) and B2 (2 steps) priced at 0.125 a step number, and a month of records:
    // 张三 in two teams, a record already priced, unpriced ones, a step outside its style, a worker
    // without A1, a record that already holds its step's price, a record of the month before.
    void addPreviewFixture(const QDate& month) const
    {
        // A1's step prices are 0.125, 0.25 and 0.375; B2's are 0.125 and 0.25.
        addStyle(QStringLiteral("A1"), 3, true);
        addStyle(QStringLiteral("B2"), 2, true);
        // 张三 in 一组 at place 1: 10 pieces at 9.0 on step 1. Applied, the price becomes 0.125 in a
        // bulk update or the typed price in a save.
        addWorkerRecord(QStringLiteral("A1"), QStringLiteral("工序1"), QStringLiteral("一组"), 1,
                        QStringLiteral("张三"), 10, 9.0, day(month, 1));
        addWorkerRecord(QStringLiteral("A1"), QStringLiteral("工序2"), QStringLiteral("一组"), 1,
                        QStringLiteral("张三"), 10, QVariant(), day(month, 2));
        // The same worker in 二组 at place 2. He is keyed apart from his 一组 row in wages and in the
        // preview.
        addWorkerRecord(QStringLiteral("A1"), QStringLiteral("工序3"), QStringLiteral("二组"), 2,
                        QStringLiteral("张三"), 4, 0.5, day(month, 2));
        // 工序7 is not a step of A1: this record keeps its 2.0 in every case.
        addWorkerRecord(QStringLiteral("A1"), QStringLiteral("工序7"), QStringLiteral("一组"), 3,
                        QStringLiteral("李四"), 5, 2.0, day(month, 3));
        addWorkerRecord(QStringLiteral("B2"), QStringLiteral("工序1"), QStringLiteral("一组"), 3,
                        QStringLiteral("李四"), 3, QVariant(), day(month, 3));
        addWorkerRecord(QStringLiteral("B2"), QStringLiteral("工序2"), QStringLiteral("二组"), 4,
                        QStringLiteral("王五"), 6, 0.1, day(month, 4));
        // Already at its step's price of 0.375: this is the one record the preview reports as
        // unchanged.
        addWorkerRecord(QStringLiteral("A1"), QStringLiteral("工序3"), QStringLiteral("一组"), 5,
                        QStringLiteral("赵六"), 2, 0.375, day(month, 4));
        // The last day of the previous month, just outside the half-open range the application
        // works on.
        const QDate last = month.addMonths(-1);
        addWorkerRecord(QStringLiteral("A1"), QStringLiteral("工序1"), QStringLiteral("一组"), 1,
                        QStringLiteral("张三"), 100, 1.0, day(last, last.daysInMonth()));
    }
    // Each worker's wage of the month as the database holds it, by "team/place/worker".
    QHash<QString, double> wages(const QDate& month) const
    {
        // The key is "team/place/worker", the same form the preview rows take once split on '/'.
        QHash<QString, double> byWorker;
        // The range is half-open: from the first of the month up to, but not including, the first
        // of the next month.
        const auto rows = env->rows(QStringLiteral("SELECT DeptName, MachineId, WorkerName, "
                                                   "SUM(ProductCount*ProcessPrice) FROM Salary WHERE ProcessDate>=? "
                                                   "AND ProcessDate<? GROUP BY WorkerName, DeptName, MachineId"),
                                    {day(month, 1), day(month.addMonths(1), 1)});
        for (const QVariantList& row : rows)
            byWorker.insert(row.at(0).toString() + QLatin1Char('/') + row.at(1).toString() + QLatin1Char('/') +
                                row.at(2).toString(),
                            row.at(3).isNull() ? 0.0 : row.at(3).toDouble());
        return byWorker;
    }
    void closeMonth(const QDate& anyDay) const
    {
        // A MonthClose row keyed "yyyy-MM" marks the month as closed. The closer and time are
        // fixed values that no check reads.
        env->exec(QStringLiteral("INSERT INTO MonthClose (Month, ClosedBy, ClosedAt) VALUES (?, '管理员', "
                                 "'2004-05-01 08:00:00')"),
                  {anyDay.toString(QStringLiteral("yyyy-MM"))});
    }
    QList<QVariantList> changeLines() const
    {
        // Change lines in the order they were written, with the same columns line() builds.
        return env->rows(QStringLiteral("SELECT UserName, Host, ChangeKind, TableName, RowKey, OldValues, NewValues, "
                                        "Note FROM ChangeLog ORDER BY Id"));
    }
    QVariantList line(const QString& kind, const QString& table, const QString& key, const QVariant& before,
                      const QVariant& after, const QVariant& note = QVariant()) const
    {
        // The expected change line. Author and host come from the test support and this machine,
        // so only kind, table, key, values and note vary per test.
        return {testsupport::changeAuthor(), data::thisHostName(), kind, table, key, before, after, note};
    }
    // Quantity, price and amount of a month's records, as the wage summary reads them.
    QList<QVariantList> amounts(const QDate& anyDay) const
    {
        // The amount is computed by the database, so a comparison covers what a wage summary would
        // read.
        return env->rows(QStringLiteral("SELECT id, ProductCount, ProcessPrice, ProductCount*ProcessPrice FROM Salary "
                                        "WHERE ProcessDate>=? AND ProcessDate<? ORDER BY id"),
                         {day(anyDay, 1), day(anyDay.addMonths(1), 1)});
    }
    // Every table the window writes, whole, values with their types.
    QList<QList<QVariantList>> tables() const
    {
        // A whole-table snapshot of the three tables the window writes, ordered by their first
        // column. Equal snapshots before and after an action mean the action wrote nothing.
        QList<QList<QVariantList>> all;
        for (const char* table : {"Product", "Process", "Salary"})
            all << env->rows(QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(QLatin1String(table)));
        return all;
    }
    QList<QVariantList> stepRows(const QString& kind) const
    {
        // Steps are ordered by Id, which follows the order in which they were inserted.
        return env->rows(
            QStringLiteral("SELECT Process, ProcessName, Price FROM Process WHERE ProductId=? ORDER BY Id"), {kind});
    }
    // Name, price and the price's storage type of a style's records, by date then step. The type is
    // told as SQLite names it; the server's exact decimal stands for "real".
    QList<QVariantList> records(const QString& kind) const
    {
        // typeof is SQLite's. On the server a non-null price is reported as "real", so one
        // expected list serves both engines.
        const QString type = testsupport::onServer()
                                 ? QStringLiteral("CASE WHEN ProcessPrice IS NULL THEN 'null' ELSE 'real' END")
                                 : QStringLiteral("typeof(ProcessPrice)");
        return env->rows(QStringLiteral("SELECT ProcessDate, Process, ProcessName, ProcessPrice, %1 "
                                        "FROM Salary WHERE KindId=? ORDER BY ProcessDate, Process")
                             .arg(type),
                         {kind});
    }
    void pick(const QString& kind)
    {
        // A failed QVERIFY2 returns from pick only. The caller goes on, but the test is already
        // marked failed.
        const int row = int(gridColumn(form->ProductGrid, ColKind).indexOf(kind));
        QVERIFY2(row >= 0, qPrintable(kind));
        // The press lands on the number cell, as a user's click would.
        pressRow(form->ProductGrid, row, Qt::LeftButton, ColKind);
    }
    void openSteps(const QString& kind)
    {
        pick(kind);
        // The tab change is refused when no style is chosen, as chosenStyleRuleAcrossTabs shows,
        // so the compare confirms the pick took effect.
        form->RzPage->setCurrentWidget(form->ProcessSheet);
        QCOMPARE(form->RzPage->currentWidget(), form->ProcessSheet);
    }
    void fillStyle(const QString& kind, const QString& steps, const QString& name = QStringLiteral("衬衫"),
                   const QString& count = QStringLiteral("100"))
    {
        // Texts are set directly, without key events, so no Enter handling or focus movement
        // happens.
        form->Kind_Edit->setText(kind);
        form->Process_Edit->setText(steps);
        form->KindName_Edit->setText(name);
        form->ProductCount_Edit->setText(count);
    }
    // Types text into a cell of the step grid and presses Enter, as a user does.
    void typeIntoCell(int row, int column, const QString& text)
    {
        // Making a cell current is expected to open its editor. Selecting all and inserting
        // replaces the old text, and Return posts the cell.
        const QModelIndex index = form->ProcessGrid->model()->index(row, column);
        form->ProcessGrid->setCurrentIndex(index);
        auto* editor = qobject_cast<QLineEdit*>(form->ProcessGrid->indexWidget(index));
        QVERIFY2(editor, "no cell editor open");
        editor->selectAll();
        editor->insert(text);
        QTest::keyClick(editor, Qt::Key_Return);
    }
    void setMonth(int year, int month)
    {
        // The year is set before the month.
        form->year_edit_s->setValue(year);
        form->month_edit_s->setValue(month);
    }

    // Runs the other clerk's statements: at once, or (held) in a transaction that commits while
    // the window's next action runs, given as act.
    void otherClerk(const QStringList& statements, bool held, const std::function<void()>& act) const
    {
        // Not held: the other clerk's statements are committed before the window acts.
        if (!held) {
            for (const QString& sql : statements)
                env->exec(sql);
            act();
            return;
        }
        // Held: the statements run in a transaction of their own that is still open when act
        // starts. commitAfter(400) commits it while the window's action runs, so the window meets
        // uncommitted changes and has to wait for them. waitForCommit keeps the test from going on
        // before the commit.
        testsupport::HeldTransaction transaction(env->db());
        for (const QString& sql : statements)
            transaction.exec(sql);
        transaction.commitAfter(400);
        act();
        transaction.waitForCommit();
    }

    // What a price preview showed: caption, record line, grid rows, the month's totals.
    struct PreviewShown {
        QString caption;
        QString records;
        QList<QStringList> rows;
        // The before and after month totals, as the two labels show them.
        QStringList totals;
    };
    // Answers for the previews the next clicks will open, consumed by the Answerer. Entries left
    // over fail the test in cleanup.
    QList<bool> previewAnswers;
    // What each preview showed, in the order the previews were opened.
    QList<PreviewShown> previewsShown;
    int unexpectedPreviews = 0;
    // When set, runs while a preview is open, before it is answered.
    std::function<void()> whilePreviewOpen;

    std::unique_ptr<Env> env;
    QPointer<TProduceForm> form;
};

void TestProduce::opensWithBothTabs()
{
    // B2 is added second but has the larger number, so it heads a list ordered by number
    // descending.
    addStyle(QStringLiteral("A1"), 3, false, QStringLiteral("衬衫"), 150, QStringLiteral("2004-03-05"));
    addStyle(QStringLiteral("B2"), 15, false, QStringLiteral("长裤"), 0, QStringLiteral("2004-04-01"));
    open();
    // The testers check the two grid models' consistency for as long as the test runs. A fault is
    // reported as a QtTest failure.
    QAbstractItemModelTester styleTester(form->ProductGrid->model(),
                                         QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester stepTester(form->ProcessGrid->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);

    // The open window registers itself in the global ProduceForm.
    QCOMPARE(ProduceForm, form.data());
    QCOMPARE(form->windowTitle(), QStringLiteral("产品工序"));
    QCOMPARE(form->size(), QSize(711, 435));
    QCOMPARE(form->RzPage->count(), 2);
    QCOMPARE(form->RzPage->tabText(0), QStringLiteral("产品款式"));
    QCOMPARE(form->RzPage->tabText(1), QStringLiteral("产品工序"));
    QCOMPARE(form->RzPage->currentWidget(), form->ProductSheet);
    QVERIFY(!form->OpenedFromEntry);
    QVERIFY(!form->SelectedId.isValid());

    // Style tab: the list, newest style number first, with its columns.
    QCOMPARE(form->ProductGrid->dataSource(), DM->ProduceSource);
    // Whole rows are selected and cells are never edited in place on the style tab.
    QCOMPARE(form->ProductGrid->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(form->ProductGrid->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(form->ProductGrid->width(), 457);
    // Column 0, the id, is hidden, so titles and rows are read from column 1.
    QVERIFY(form->ProductGrid->isColumnHidden(0));
    QStringList titles;
    for (int c = 1; c < form->ProductGrid->gridColumnCount(); ++c)
        titles << form->ProductGrid->model()->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(titles, (QStringList{"款式号", "工序数", "款式名称", "件数", "加工日期"}));
    // mid(1) drops the hidden id cell. A piece count of 0 is shown as "0", not blank.
    QCOMPARE(gridRows(form->ProductGrid).at(0).mid(1), (QStringList{"B2", "15", "长裤", "0", "2004-04-01"}));
    QCOMPARE(gridColumn(form->ProductGrid, ColKind), (QStringList{"B2", "A1"}));

    const QList<QPair<const char*, const char*>> labels{
        {"Label1", "款式号："},   {"Label2", "工序数："},   {"Label3", "款式名称："}, {"Label4", "产品件数："},
        {"Label5", "加工日期："}, {"Label6", "工序月份："}, {"Label7", "年"},         {"Label8", "月"}};
    for (const auto& [name, text] : labels)
        QCOMPARE(form->findChild<QLabel*>(QLatin1String(name))->text(), QString::fromUtf8(text));
    for (const char* name : {"Kind_Edit", "Process_Edit", "KindName_Edit", "ProductCount_Edit", "Searchtxt"})
        QCOMPARE(form->findChild<QLineEdit*>(QLatin1String(name))->text(), QString());
    QCOMPARE(form->ProductPicker->date(), QDate::currentDate());
    QCOMPARE(form->ProductPicker->displayFormat(), QStringLiteral("yyyy-MM-dd"));
    QVERIFY(form->ProductPicker->calendarPopup());
    const QList<QPair<const char*, const char*>> buttons{{"cmdadd", "新增"},          {"cmddelete", "删除"},
                                                         {"cmdedit", "编辑"},         {"cmdexit", "退出"},
                                                         {"cmdsearch", "查询"},       {"Button1", "批量更新工序单价"},
                                                         {"Process_cmdsave", "保存"}, {"process_cmdexit", "退出"}};
    for (const auto& [name, text] : buttons) {
        auto* button = form->findChild<QPushButton*>(QLatin1String(name));
        QVERIFY2(button, name);
        QCOMPARE(button->text(), QString::fromUtf8(text));
        // Every button is enabled except cmdedit, which waits for a chosen style.
        QCOMPARE(button->isEnabled(), QLatin1String(name) != QLatin1String("cmdedit"));
    }
    QCOMPARE(form->ProgressBar->minimum(), 0);
    QCOMPARE(form->ProgressBar->maximum(), 100);
    QCOMPARE(form->ProgressBar->value(), 0);

    // Follows the tab chain from Kind_Edit for 13 stops through the style tab's widgets.
    // nextTabStop is applied to the last widget found.
    QList<QWidget*> order{form->Kind_Edit};
    while (order.size() < 13)
        order << nextTabStop(order.last());
    QCOMPARE(order, (QList<QWidget*>{form->Kind_Edit, form->Process_Edit, form->KindName_Edit, form->ProductCount_Edit,
                                     form->ProductPicker, form->cmdadd, form->cmddelete, form->cmdedit, form->cmdexit,
                                     form->Searchtxt, form->cmdsearch, form->ProductGrid, form->Button1}));

    // Step tab: the grid's columns, the month fields as designed.
    QCOMPARE(form->ProcessGrid->dataSource(), DM->ProcessSource);
    QCOMPARE(form->ProcessGrid->height(), 273);
    QStringList stepTitles;
    QList<int> hidden;
    for (int c = 0; c < form->ProcessGrid->gridColumnCount(); ++c) {
        // The field name is paired with its title, so a hidden column shows an empty title after
        // "=".
        stepTitles << form->ProcessGrid->gridColumn(c).fieldName + QLatin1Char('=') +
                          form->ProcessGrid->model()->headerData(c, Qt::Horizontal).toString();
        if (form->ProcessGrid->isColumnHidden(c))
            hidden << c;
    }
    QCOMPARE(stepTitles, (QStringList{"id=", "Process=工序号", "ProcessName=工序名称",
                                      "Productsize=", "Productid=", "Price=价格(元)"}));
    QCOMPARE(hidden, (QList<int>{0, 3, 4}));
    QCOMPARE(form->year_edit_s->minimum(), 2003);
    QCOMPARE(form->year_edit_s->maximum(), 9999);
    // The year starts at its minimum, 2003, and the month shows "01" in two digits.
    QCOMPARE(form->year_edit_s->value(), 2003);
    QCOMPARE(form->month_edit_s->minimum(), 1);
    QCOMPARE(form->month_edit_s->maximum(), 12);
    QCOMPARE(form->month_edit_s->text(), QStringLiteral("01"));
}

void TestProduce::enterMovesThroughStyleFields()
{
    open();
    // The window must be active for focus and key clicks to reach its widgets.
    QApplication::setActiveWindow(form);
    QVERIFY(QTest::qWaitForWindowActive(form));
    form->Kind_Edit->setFocus();
    const QList<QWidget*> path{form->Process_Edit, form->KindName_Edit, form->ProductCount_Edit};
    for (QWidget* next : path) {
        // Return on the focused field moves focus to the next field: Kind_Edit, then Process_Edit,
        // KindName_Edit and ProductCount_Edit.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), next);
    }
}

void TestProduce::addStoresStyleWithSteps_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("count");
    QTest::addColumn<int>("storedSteps");
    QTest::addColumn<int>("storedCount");
    QTest::newRow("three steps") << "A1"
                                 << "3"
                                 << "衬衫"
                                 << "150" << 3 << 150;
    QTest::newRow("no steps") << "A1"
                              << "0"
                              << "衬衫"
                              << "150" << 0 << 150;
    // An empty piece count is stored as 0.
    QTest::newRow("empty piece count stores 0") << "A1"
                                                << "2"
                                                << "衬衫"
                                                << "" << 2 << 0;
    // Quotes in the number and the name are stored as typed. A leading blank in the step count is
    // accepted, and a negative piece count is stored as is.
    QTest::newRow("quotes as typed") << "O'1"
                                     << " 2"
                                     << "Tom's \"衬衫\""
                                     << "-5" << 2 << -5;
    // "$3" is read as 3 steps and "0x10" as 16 pieces, so both hexadecimal prefixes are accepted.
    // An empty name is stored as an empty string.
    QTest::newRow("hexadecimal count") << "A1"
                                       << "$3"
                                       << ""
                                       << "0x10" << 3 << 16;
}

void TestProduce::addStoresStyleWithSteps()
{
    QFETCH(QString, kind);
    QFETCH(QString, steps);
    QFETCH(QString, name);
    QFETCH(QString, count);
    QFETCH(int, storedSteps);
    QFETCH(int, storedCount);
    // Z9 already exists, to show that the add creates steps for the new style only and leaves Z9's
    // one step alone.
    addStyle(QStringLiteral("Z9"), 1);
    open();
    fillStyle(kind, steps, name, count);
    // The picker's date is stored as the style's date, "2004-03-07".
    form->ProductPicker->setDate(QDate(2004, 3, 7));
    click(form->cmdadd);

    QCOMPARE(env->rows(QStringLiteral("SELECT Kind, Process, KindName, ProductCount, ProductDate FROM Product "
                                      "WHERE Kind<>'Z9'")),
             (QList<QVariantList>{{kind, storedSteps, name, storedCount, QStringLiteral("2004-03-07")}}));
    QList<QVariantList> expectedSteps;
    // New steps are labelled 工序1 to 工序n, with no name and no price.
    for (int i = 1; i <= storedSteps; ++i)
        expectedSteps << QVariantList{QStringLiteral("工序%1").arg(i), QVariant(), QVariant()};
    QCOMPARE(stepRows(kind), expectedSteps);
    QCOMPARE(stepRows(QStringLiteral("Z9")).size(), 1);
    // A successful add clears the four fields and sets the date back to today.
    for (QLineEdit* edit : {form->Kind_Edit, form->Process_Edit, form->KindName_Edit, form->ProductCount_Edit})
        QCOMPARE(edit->text(), QString());
    QCOMPARE(form->ProductPicker->date(), QDate::currentDate());
    QVERIFY(gridColumn(form->ProductGrid, ColKind).contains(kind));

    // The number is found as typed: adding it again is refused.
    fillStyle(kind, QStringLiteral("1"));
    // The refusal names the number as stored, even when it was typed with quotes, and the steps
    // already stored are left as they are.
    click(form->cmdadd);
    QCOMPARE(env->boxes.takeTexts(), QStringList{kKindRepeated});
    QCOMPARE(stepRows(kind).size(), storedSteps);
}

void TestProduce::addRefusals_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("message");
    // The name of the widget expected to hold focus after the refusal. Empty means focus is not
    // checked.
    QTest::addColumn<QString>("focus");
    QTest::newRow("empty number") << ""
                                  << "3"
                                  << "1" << kKindEmpty << "Kind_Edit";
    QTest::newRow("blank number") << "  "
                                  << "3"
                                  << "1" << kKindEmpty << "Kind_Edit";
    QTest::newRow("empty steps") << "B1"
                                 << " "
                                 << "1" << kStepsNotInteger << "Process_Edit";
    QTest::newRow("fraction steps") << "B1"
                                    << "1.5"
                                    << "1" << kStepsNotInteger << "Process_Edit";
    // A trailing blank is refused even though a leading one is accepted.
    QTest::newRow("trailing blank") << "B1"
                                    << "3 "
                                    << "1" << kStepsNotInteger << "Process_Edit";
    QTest::newRow("too many steps") << "B1"
                                    << "1000"
                                    << "1" << kTooManySteps << "Process_Edit";
    QTest::newRow("piece count not a number") << "B1"
                                              << "3"
                                              << "十" << kCountNotInteger << "ProductCount_Edit";
    QTest::newRow("number taken") << "A1"
                                  << "3"
                                  << "1" << kKindRepeated << "";
    QTest::newRow("number taken, other case") << "a1"
                                              << "3"
                                              << "1" << kKindRepeated << "";
    // Fifty characters is the limit, so fifty-one are refused.
    QTest::newRow("number of 51 characters") << QString(51, QLatin1Char('B')) << "3"
                                             << "1" << QStringLiteral("对不起，款式号不能超过50个字!") << "Kind_Edit";
}

void TestProduce::addRefusals()
{
    QFETCH(QString, kind);
    QFETCH(QString, steps);
    QFETCH(QString, count);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    // A1 exists with 2 steps, for the two "number taken" rows.
    addStyle(QStringLiteral("A1"), 2);
    open();
    // The window must be active so that focus can be read after the refusal.
    QApplication::setActiveWindow(form);
    const auto before = tables();
    fillStyle(kind, steps, QStringLiteral("名"), count);
    click(form->cmdadd);

    // Exactly one box: a stop icon, an Ok button only, and the program's caption.
    const auto boxes = env->boxes.take();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).text, message);
    QCOMPARE(boxes.at(0).caption, QStringLiteral("蓝栎服装计件工资管理系统"));
    QCOMPARE(boxes.at(0).buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(boxes.at(0).icon, toolkit::MsgIcon::Stop);
    // Nothing is written and the typed fields stay, so the clerk can correct them.
    QCOMPARE(tables(), before);
    QCOMPARE(form->Kind_Edit->text(), kind);
    QCOMPARE(form->Process_Edit->text(), steps);
    QCOMPARE(form->ProductCount_Edit->text(), count);
    if (!focus.isEmpty())
        QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    QCOMPARE(gridColumn(form->ProductGrid, ColKind), QStringList{"A1"});
}

void TestProduce::editKeepsOrRemakesSteps_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QList<QVariantList>>("expectedSteps");
    QTest::addColumn<int>("storedCount");
    // kept matches what addStyle(…, true) stores for three steps: 步骤i at 0.125, 0.25 and 0.375.
    const QList<QVariantList> kept{{"工序1", "步骤1", 0.125}, {"工序2", "步骤2", 0.25}, {"工序3", "步骤3", 0.375}};
    const QList<QVariantList> fourEmpty{{"工序1", {}, {}}, {"工序2", {}, {}}, {"工序3", {}, {}}, {"工序4", {}, {}}};
    QTest::newRow("same count keeps names and prices") << "3"
                                                       << "80" << kept << 80;
    // Changing the step count discards every step and makes new empty ones, even the steps that
    // already existed.
    QTest::newRow("3 to 4 remakes them empty") << "4"
                                               << "80" << fourEmpty << 80;
    QTest::newRow("3 to 0 removes them") << "0"
                                         << "80" << QList<QVariantList>{} << 80;
    QTest::newRow("empty piece count stores 0") << "3"
                                                << "" << kept << 0;
}

void TestProduce::editKeepsOrRemakesSteps()
{
    QFETCH(QString, steps);
    QFETCH(QString, count);
    QFETCH(QList<QVariantList>, expectedSteps);
    QFETCH(int, storedCount);
    // The Id is kept to check that the same Product row is updated, not replaced.
    const qlonglong id = addStyle(QStringLiteral("A1"), 3, true);
    addStyle(QStringLiteral("B1"), 2, true);
    // Two A1 records in different months, plus one B1 record that must stay as it is.
    addRecord(QStringLiteral("A1"), 1, QStringLiteral("2004-02-03"));
    addRecord(QStringLiteral("A1"), 2, QStringLiteral("2005-07-30"));
    addRecord(QStringLiteral("B1"), 1, QStringLiteral("2004-02-03"));
    open();
    // Picking a row fills every style field from it and enables "编辑".
    pick(QStringLiteral("A1"));
    QCOMPARE(form->Kind_Edit->text(), QStringLiteral("A1"));
    QCOMPARE(form->Process_Edit->text(), QStringLiteral("3"));
    QCOMPARE(form->KindName_Edit->text(), QStringLiteral("衬衫"));
    QCOMPARE(form->ProductCount_Edit->text(), QStringLiteral("100"));
    QCOMPARE(form->ProductPicker->date(), QDate(2004, 3, 1));
    QVERIFY(form->cmdedit->isEnabled());

    // A quote in the new name must reach Product and Salary unchanged.
    fillStyle(QStringLiteral("A1"), steps, QStringLiteral("新'衬衫"), count);
    form->ProductPicker->setDate(QDate(2005, 1, 2));
    click(form->cmdedit);

    QCOMPARE(env->rows(QStringLiteral("SELECT Kind, Process, KindName, ProductCount, ProductDate FROM Product "
                                      "WHERE Id=?"),
                       {id}),
             (QList<QVariantList>{{"A1", steps.toInt(), "新'衬衫", storedCount, "2005-01-02"}}));
    QCOMPARE(stepRows(QStringLiteral("A1")), expectedSteps);
    QCOMPARE(stepRows(QStringLiteral("B1")).size(), 2);
    // The style name reaches the style's records of every month, and no other style's.
    QCOMPARE(env->rows(QStringLiteral("SELECT KindId, KindName FROM Salary ORDER BY id")),
             (QList<QVariantList>{{"A1", "新'衬衫"}, {"A1", "新'衬衫"}, {"B1", "旧名"}}));
    // A successful edit clears the fields and disables "编辑", but SelectedId still holds the edited
    // row's Id.
    QCOMPARE(form->Kind_Edit->text(), QString());
    QCOMPARE(form->ProductPicker->date(), QDate::currentDate());
    QVERIFY(!form->cmdedit->isEnabled());
    QCOMPARE(form->SelectedId.toLongLong(), id);
    // B1 comes first in the list, ordered by number descending.
    QCOMPARE(gridColumn(form->ProductGrid, ColName), (QStringList{"衬衫", "新'衬衫"}));
}

void TestProduce::editRefusals_data()
{
    // false: the choice is dropped by a round trip through the step tab before the save.
    QTest::addColumn<bool>("picked");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("message");
    QTest::newRow("no style chosen") << false << "A1"
                                     << "3" << kPickToEdit;
    QTest::newRow("empty number") << true << ""
                                  << "3" << kKindEmpty;
    QTest::newRow("bad steps") << true << "A1"
                               << "x" << kStepsNotInteger;
    QTest::newRow("other style's number") << true << "B1"
                                          << "3" << kKindRepeated;
    QTest::newRow("other style's number, other case") << true << "b1"
                                                      << "3" << kKindRepeated;
}

void TestProduce::editRefusals()
{
    QFETCH(bool, picked);
    QFETCH(QString, kind);
    QFETCH(QString, steps);
    QFETCH(QString, message);
    addStyle(QStringLiteral("A1"), 3, true);
    addStyle(QStringLiteral("B1"), 2);
    open();
    pick(QStringLiteral("A1"));
    if (!picked) {
        // Entering the style tab from the step tab forgets the chosen style; "编辑" stays enabled.
        form->RzPage->setCurrentWidget(form->ProcessSheet);
        form->RzPage->setCurrentWidget(form->ProductSheet);
    }
    const auto before = tables();
    fillStyle(kind, steps);
    click(form->cmdedit);

    // One box only. Nothing is written, the typed number stays, and "编辑" stays enabled for another
    // try.
    QCOMPARE(env->boxes.takeTexts(), QStringList{message});
    QCOMPARE(tables(), before);
    QCOMPARE(form->Kind_Edit->text(), kind);
    QVERIFY(form->cmdedit->isEnabled());
}

void TestProduce::numberChangeCarriesStepsAndRecords()
{
    addStyle(QStringLiteral("A1"), 3, true);
    addStyle(QStringLiteral("B1"), 2, true);
    addRecord(QStringLiteral("A1"), 1, QStringLiteral("2004-02-03"));
    addRecord(QStringLiteral("A1"), 3, QStringLiteral("2004-03-03"));
    addRecord(QStringLiteral("B1"), 1, QStringLiteral("2004-03-03"));
    open();

    // Same step count: the steps keep their names and prices under the new number.
    pick(QStringLiteral("A1"));
    // A new number with a quote and the same step count of 3.
    fillStyle(QStringLiteral("C'1"), QStringLiteral("3"), QStringLiteral("外套"));
    click(form->cmdedit);
    // No step is left under the old number: all three moved to C'1 with their names and prices.
    QCOMPARE(stepRows(QStringLiteral("A1")), QList<QVariantList>{});
    QCOMPARE(stepRows(QStringLiteral("C'1")),
             (QList<QVariantList>{{"工序1", "步骤1", 0.125}, {"工序2", "步骤2", 0.25}, {"工序3", "步骤3", 0.375}}));
    // Both A1 records, from February and March, take the new number and name. B1's record keeps
    // 旧名.
    QCOMPARE(env->rows(QStringLiteral("SELECT KindId, KindName FROM Salary ORDER BY id")),
             (QList<QVariantList>{{"C'1", "外套"}, {"C'1", "外套"}, {"B1", "旧名"}}));
    QCOMPARE(stepRows(QStringLiteral("B1")).size(), 2);

    // The chosen style follows its new number: its steps show on the step tab.
    form->RzPage->setCurrentWidget(form->ProcessSheet);
    QCOMPARE(gridColumn(form->ProcessGrid, StepLabel), (QStringList{"工序1", "工序2", "工序3"}));
    form->RzPage->setCurrentWidget(form->ProductSheet);

    // Another number and another count: the steps are remade under the new number only.
    pick(QStringLiteral("C'1"));
    // A new number and a new count at once: two empty steps are made under D1, and none remain
    // under C'1.
    fillStyle(QStringLiteral("D1"), QStringLiteral("2"), QStringLiteral("外套"));
    click(form->cmdedit);
    QCOMPARE(stepRows(QStringLiteral("C'1")), QList<QVariantList>{});
    QCOMPARE(stepRows(QStringLiteral("D1")), (QList<QVariantList>{{"工序1", {}, {}}, {"工序2", {}, {}}}));
    // Both records followed the style to D1.
    QCOMPARE(env->rows(QStringLiteral("SELECT count(*) FROM Salary WHERE KindId='D1'")).at(0).at(0).toInt(), 2);
    // D1's 2 steps plus B1's 2 give 4 rows in Process, so no step was left behind anywhere.
    QCOMPARE(env->rows(QStringLiteral("SELECT count(*) FROM Process")).at(0).at(0).toInt(), 4);
}

void TestProduce::deleteAsksAndTakesSteps()
{
    addStyle(QStringLiteral("A1"), 3);
    addStyle(QStringLiteral("B1"), 2);
    addRecord(QStringLiteral("A1"), 1, QStringLiteral("2004-03-03"));
    open();
    // Without a chosen style the delete is refused before any question is asked.
    click(form->cmddelete);
    QCOMPARE(env->boxes.takeTexts(), QStringList{kPickToDelete});

    pick(QStringLiteral("A1"));
    const auto before = tables();
    // The answer is queued before the click, because the question is asked during the click.
    env->boxes.queueAnswer(QMessageBox::No);
    click(form->cmddelete);
    const auto question = env->boxes.take();
    QCOMPARE(question.size(), 1);
    QCOMPARE(question.at(0).text, kAskDelete);
    QCOMPARE(question.at(0).caption, QStringLiteral("提示"));
    QCOMPARE(question.at(0).buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(question.at(0).icon, toolkit::MsgIcon::Question);
    // "No" writes nothing and keeps the chosen style's fields.
    QCOMPARE(tables(), before);
    QCOMPARE(form->Kind_Edit->text(), QStringLiteral("A1"));

    env->boxes.queueAnswer(QMessageBox::Yes);
    click(form->cmddelete);
    QCOMPARE(env->boxes.takeTexts(), QStringList{kAskDelete});
    // Only B1 remains in Product, A1's steps are gone, and the Salary record stays: deleting a
    // style removes its steps but none of its records.
    QCOMPARE(env->rows(QStringLiteral("SELECT Kind FROM Product")), QList<QVariantList>{{"B1"}});
    QCOMPARE(stepRows(QStringLiteral("A1")), QList<QVariantList>{});
    QCOMPARE(stepRows(QStringLiteral("B1")).size(), 2);
    QCOMPARE(env->rows(QStringLiteral("SELECT count(*) FROM Salary")).at(0).at(0).toInt(), 1);
    QCOMPARE(gridColumn(form->ProductGrid, ColKind), QStringList{"B1"});
    QCOMPARE(form->Kind_Edit->text(), QString());
    QVERIFY(form->cmdedit->isEnabled()); // delete leaves the button and the choice as they were

    // The gone style is still the chosen one: a new style under its number keeps its steps.
    fillStyle(QStringLiteral("A1"), QStringLiteral("2"));
    click(form->cmdadd);
    env->boxes.queueAnswer(QMessageBox::Yes);
    // Answered Yes, the question is asked, yet B1 and the new A1 both stay listed and the new A1
    // keeps its two steps.
    click(form->cmddelete);
    QCOMPARE(env->boxes.takeTexts(), QStringList{kAskDelete});
    QCOMPARE(stepRows(QStringLiteral("A1")).size(), 2);
    QCOMPARE(gridColumn(form->ProductGrid, ColKind), (QStringList{"B1", "A1"}));
}

void TestProduce::chosenStyleRuleAcrossTabs()
{
    open();
    // An empty list: the step tab cannot be shown, without a word; a double click says why.
    form->RzPage->setCurrentWidget(form->ProcessSheet);
    QCOMPARE(form->RzPage->currentWidget(), form->ProductSheet);
    // A double click on an empty part of the empty list.
    QTest::mouseDClick(form->ProductGrid->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(env->boxes.takeTexts(), QStringList{kPickFirst});
    QCOMPARE(form->RzPage->currentWidget(), form->ProductSheet);

    addStyle(QStringLiteral("A1"), 2, true);
    addStyle(QStringLiteral("B1"), 3);
    // Reloads the list so the two styles inserted meanwhile appear.
    form->DataRefresh();
    // Row 1 is A1, because B1 has the larger number and comes first.
    const QRect cell = form->ProductGrid->visualRect(form->ProductGrid->model()->index(1, ColKind));
    // Press and release choose the row, and the double click that follows opens the step tab for
    // it.
    QTest::mousePress(form->ProductGrid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseRelease(form->ProductGrid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(form->ProductGrid->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(form->RzPage->currentWidget(), form->ProcessSheet);
    QCOMPARE(form->SelectedKind, QStringLiteral("A1"));
    QCOMPARE(gridColumn(form->ProcessGrid, StepLabel), (QStringList{"工序1", "工序2"}));
    QCOMPARE(gridColumn(form->ProcessGrid, StepName), (QStringList{"步骤1", "步骤2"}));
    // Prices show a yuan sign and three decimals, so 0.25 reads "￥0.250".
    QCOMPARE(gridColumn(form->ProcessGrid, StepPrice), (QStringList{"￥0.125", "￥0.250"}));
    // Opening the step tab sets the month fields to today's year and month.
    QCOMPARE(form->year_edit_s->value(), QDate::currentDate().year());
    QCOMPARE(form->month_edit_s->value(), QDate::currentDate().month());

    // Back on the style tab the choice is gone until a row is clicked again.
    form->RzPage->setCurrentWidget(form->ProductSheet);
    // Coming back to the style tab clears SelectedId, so edit and delete are refused and the step
    // tab stays shut until a row is picked again.
    QVERIFY(!form->SelectedId.isValid());
    click(form->cmdedit);
    click(form->cmddelete);
    QCOMPARE(env->boxes.takeTexts(), (QStringList{kPickToEdit, kPickToDelete}));
    form->RzPage->setCurrentWidget(form->ProcessSheet);
    QCOMPARE(form->RzPage->currentWidget(), form->ProductSheet);

    pick(QStringLiteral("B1"));
    form->RzPage->setCurrentWidget(form->ProcessSheet);
    QCOMPARE(gridColumn(form->ProcessGrid, StepLabel), (QStringList{"工序1", "工序2", "工序3"}));
}

void TestProduce::search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("kinds");
    // Empty text lists every style, by number descending. The other rows' lists are sorted,
    // because a search result is compared after sorting.
    QTest::newRow("empty: all, number descending") << "" << QStringList{"X_9", "Q'7", "B1", "A12", "A1"};
    // Matches are by part of a value: "A1" finds both A1 and A12.
    QTest::newRow("number") << "A1" << QStringList{"A1", "A12"};
    QTest::newRow("name") << "衬衫" << QStringList{"A1", "B1"};
    QTest::newRow("date text") << "2004-04" << QStringList{"A12"};
    QTest::newRow("piece count") << "150" << QStringList{"B1"};
    // "15" matches B1's step count of 15 (and its 150 pieces) and Q'7's 15 steps.
    QTest::newRow("step count") << "15" << QStringList{"B1", "Q'7"};
    // "%" and "_" match themselves only, not as pattern characters: "%" finds only the name 100%棉,
    // and "X_" only X_9.
    QTest::newRow("percent is literal") << "%" << QStringList{"Q'7"};
    QTest::newRow("underscore is literal") << "X_" << QStringList{"X_9"};
    QTest::newRow("quote") << "Q'" << QStringList{"Q'7"};
    QTest::newRow("nothing found") << "无此款" << QStringList{};
}

void TestProduce::search()
{
    QFETCH(QString, text);
    QFETCH(QStringList, kinds);
    addStyle(QStringLiteral("A1"), 3, false, QStringLiteral("男衬衫"), 20, QStringLiteral("2004-03-01"));
    addStyle(QStringLiteral("A12"), 2, false, QStringLiteral("长裤"), 30, QStringLiteral("2004-04-02"));
    addStyle(QStringLiteral("B1"), 15, false, QStringLiteral("女衬衫"), 150, QStringLiteral("2004-03-09"));
    addStyle(QStringLiteral("Q'7"), 15, false, QStringLiteral("100%棉"), 40, QStringLiteral("2004-03-09"));
    addStyle(QStringLiteral("X_9"), 1, false, QStringLiteral("外套"), 50, QStringLiteral("2004-03-09"));
    open();
    form->Searchtxt->setText(text);
    click(form->cmdsearch);
    QStringList shown = gridColumn(form->ProductGrid, ColKind);
    // Only a search result is sorted. The empty search keeps the list's own order so that order
    // can be checked.
    if (!text.isEmpty())
        shown.sort(); // a search result comes in no particular order
    QCOMPARE(shown, kinds);
}

void TestProduce::stepGridEditsInPlace()
{
    addStyle(QStringLiteral("A1"), 3, true);
    // A price of 1234.5 shows the thousands grouping on display, "￥1,234.500", against the plain
    // "1234.5" the editor holds.
    env->exec(QStringLiteral("UPDATE Process SET Price=1234.5 WHERE Process='工序2'"));
    open();
    openSteps(QStringLiteral("A1"));
    toolkit::DataGrid* grid = form->ProcessGrid;
    QAbstractItemModelTester tester(grid->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(grid->model()->index(1, StepPrice).data().toString(), QStringLiteral("￥1,234.500"));
    // The step label is read-only and the name can be edited.
    QVERIFY(!(grid->model()->index(0, StepLabel).flags() & Qt::ItemIsEditable));
    QVERIFY(grid->model()->index(0, StepName).flags() & Qt::ItemIsEditable);

    // The list opens on the first name with its editor open; a price is edited as its plain number.
    QCOMPARE(grid->currentIndex(), grid->model()->index(0, StepName));
    QVERIFY(grid->indexWidget(grid->currentIndex()));
    QModelIndex price = grid->model()->index(1, StepPrice);
    grid->setCurrentIndex(price);
    auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(price));
    QVERIFY(editor);
    QCOMPARE(editor->text(), QStringLiteral("1234.5"));

    // Enter posts the cell and moves on: name, then price, then the next row's name.
    typeIntoCell(0, StepName, QStringLiteral("锁边"));
    // Return after the name moves to the price of the same row, with the price editor open.
    QCOMPARE(grid->currentIndex(), grid->model()->index(0, StepPrice));
    QVERIFY(grid->indexWidget(grid->currentIndex()));
    typeIntoCell(0, StepPrice, QStringLiteral("2.5"));
    // Return after a price moves to the next row's name.
    QCOMPARE(grid->currentIndex(), grid->model()->index(1, StepName));
    QCOMPARE(grid->model()->index(0, StepName).data().toString(), QStringLiteral("锁边"));
    QCOMPARE(grid->model()->index(0, StepPrice).data().toString(), QStringLiteral("￥2.500"));
    // At the last cell Enter stays there: no row is added.
    typeIntoCell(2, StepPrice, QStringLiteral("3"));
    QCOMPARE(grid->currentIndex(), grid->model()->index(2, StepPrice));
    QCOMPARE(grid->model()->rowCount(), 3);
    QVERIFY(grid->indexWidget(grid->currentIndex()));

    // The edits are held in the list only; a cell being typed is posted before a title sort.
    QCOMPARE(stepRows(QStringLiteral("A1")).at(0), (QVariantList{"工序1", "步骤1", 0.125}));
    grid->setCurrentIndex(grid->model()->index(1, StepName));
    auto* nameEditor = qobject_cast<QLineEdit*>(grid->indexWidget(grid->currentIndex()));
    QVERIFY(nameEditor);
    nameEditor->selectAll();
    nameEditor->insert(QStringLiteral("熨烫"));
    // A click on the label column's title sorts the list. The name still being typed is posted
    // first, so "熨烫" is in place when the rows move.
    QTest::mouseClick(grid->horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(grid->horizontalHeader()->sectionViewportPosition(StepLabel) + 10, 5));
    // The sort is descending, and the posted name travels with its row, 工序2.
    QCOMPARE(gridColumn(grid, StepLabel), (QStringList{"工序3", "工序2", "工序1"}));
    QCOMPARE(gridColumn(grid, StepName), (QStringList{"步骤3", "熨烫", "锁边"}));

    // Leaving the tab and coming back reloads the steps: what was not saved is gone.
    form->RzPage->setCurrentWidget(form->ProductSheet);
    // The reload from the database drops the unsaved names and prices.
    openSteps(QStringLiteral("A1"));
    QCOMPARE(gridColumn(grid, StepName), (QStringList{"步骤1", "步骤2", "步骤3"}));
    QCOMPARE(gridColumn(grid, StepPrice), (QStringList{"￥0.125", "￥1,234.500", "￥0.375"}));
}

void TestProduce::monthReadsTwoDigits()
{
    addStyle(QStringLiteral("A1"), 1);
    open();
    openSteps(QStringLiteral("A1"));
    form->month_edit_s->setValue(3);
    QCOMPARE(form->month_edit_s->text(), QStringLiteral("03"));
    // The spin box's inner line edit. Typing a single 7 is shown as "07" and read as 7.
    auto* line = form->month_edit_s->findChild<QLineEdit*>();
    line->clear();
    QTest::keyClick(line, Qt::Key_7);
    QCOMPARE(form->month_edit_s->text(), QStringLiteral("07"));
    QCOMPARE(form->month_edit_s->value(), 7);
    form->month_edit_s->setValue(11);
    QCOMPARE(form->month_edit_s->text(), QStringLiteral("11"));

    form->year_edit_s->setValue(2004);
    form->month_edit_s->setValue(3);
    // Answered No, only the question's text is checked: the month appears as "03".
    env->boxes.queueAnswer(QMessageBox::No);
    click(form->Process_cmdsave);
    const auto boxes = env->boxes.take();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).text, askSave(QStringLiteral("2004年03月")));
    QCOMPARE(boxes.at(0).caption, QStringLiteral("提示"));
    QCOMPARE(boxes.at(0).buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(boxes.at(0).icon, toolkit::MsgIcon::Question);
}

void TestProduce::saveAppliesToChosenMonthOnly()
{
    // A number with a quote, to show that it is carried through to the save's statements.
    addStyle(QStringLiteral("A'1"), 3, true);
    addStyle(QStringLiteral("B1"), 1, true);
    // Records on 29 February, on 1, 15 and 31 March, and on 1 April. Only the March ones lie
    // inside the chosen month.
    addRecord(QStringLiteral("A'1"), 1, QStringLiteral("2004-02-29"));
    addRecord(QStringLiteral("A'1"), 1, QStringLiteral("2004-03-01"));
    addRecord(QStringLiteral("A'1"), 2, QStringLiteral("2004-03-31"));
    addRecord(QStringLiteral("A'1"), 3, QStringLiteral("2004-03-15"));
    addRecord(QStringLiteral("A'1"), 1, QStringLiteral("2004-04-01"));
    addRecord(QStringLiteral("B1"), 1, QStringLiteral("2004-03-02"));
    // The February record gets its own name and a price of 9, so any write to it would show.
    env->exec(QStringLiteral("UPDATE Salary SET ProcessName='旧', ProcessPrice=9 WHERE ProcessDate='2004-02-29'"));
    open();
    openSteps(QStringLiteral("A'1"));
    typeIntoCell(0, StepName, QStringLiteral("缝'合"));
    // A price with three decimals is the finest accepted.
    typeIntoCell(0, StepPrice, QStringLiteral("1.255"));
    // An emptied price saves the step without a price, and that step's March record gets NULL.
    typeIntoCell(2, StepPrice, QString()); // an unpriced step
    setMonth(2004, 3);

    // No: nothing is written, the edits stay in the list.
    env->boxes.queueAnswer(QMessageBox::No);
    const auto before = tables();
    click(form->Process_cmdsave);
    QCOMPARE(env->boxes.takeTexts(), QStringList{askSave(QStringLiteral("2004年03月"))});
    QCOMPARE(tables(), before);
    QCOMPARE(gridColumn(form->ProcessGrid, StepName).at(0), QStringLiteral("缝'合"));

    env->boxes.queueAnswer(QMessageBox::Yes);
    // The preview opened by this save is answered "确定".
    previewAnswers << true;
    click(form->Process_cmdsave);
    QCOMPARE(env->boxes.takeTexts(), QStringList{askSave(QStringLiteral("2004年03月"))});
    QCOMPARE(stepRows(QStringLiteral("A'1")),
             (QList<QVariantList>{{"工序1", "缝'合", 1.255}, {"工序2", "步骤2", 0.25}, {"工序3", "步骤3", {}}}));
    // Only March records changed. February keeps 旧 at 9, April stays without name or price, and a
    // saved price is stored as a number ("real"), not as text.
    QCOMPARE(records(QStringLiteral("A'1")), (QList<QVariantList>{{"2004-02-29", "工序1", "旧", 9.0, "real"},
                                                                  {"2004-03-01", "工序1", "缝'合", 1.255, "real"},
                                                                  {"2004-03-15", "工序3", "步骤3", {}, "null"},
                                                                  {"2004-03-31", "工序2", "步骤2", 0.25, "real"},
                                                                  {"2004-04-01", "工序1", {}, {}, "null"}}));
    // B1's March record is untouched, because the save applies to the shown style only.
    QCOMPARE(records(QStringLiteral("B1")), (QList<QVariantList>{{"2004-03-02", "工序1", {}, {}, "null"}}));
    // The list shows what is stored now.
    QCOMPARE(gridColumn(form->ProcessGrid, StepPrice), (QStringList{"￥1.255", "￥0.250", ""}));
}

void TestProduce::badPriceIsRefused_data()
{
    QTest::addColumn<QString>("price");
    // Each row breaks the rule in the refusal: negative, four decimals, letters, a thousands
    // separator, a currency sign, and two points.
    QTest::newRow("negative") << "-1";
    QTest::newRow("four decimals") << "1.2345";
    QTest::newRow("letters") << "abc";
    QTest::newRow("thousands separator") << "1,000";
    QTest::newRow("yuan sign") << "￥2";
    QTest::newRow("two points") << "1.2.3";
}

void TestProduce::badPriceIsRefused()
{
    QFETCH(QString, price);
    addStyle(QStringLiteral("A1"), 3, true);
    // A record in the current month gives the save something to apply to, in case validation did
    // not stop it.
    addRecord(QStringLiteral("A1"), 2, day(QDate::currentDate(), 1));
    open();
    openSteps(QStringLiteral("A1"));
    // A valid name is typed first, to show that a refusal keeps it.
    typeIntoCell(0, StepName, QStringLiteral("新名"));
    typeIntoCell(1, StepPrice, price);
    const auto before = tables();
    click(form->Process_cmdsave);

    // Only the refusal is shown, naming the step's label. The price is checked before the save's
    // question is asked.
    QCOMPARE(env->boxes.takeTexts(), QStringList{badPrice(QStringLiteral("工序2"))});
    QCOMPARE(tables(), before);
    // The current cell moves to the offending price so it can be retyped.
    QCOMPARE(form->ProcessGrid->currentIndex(), form->ProcessGrid->model()->index(1, StepPrice));
    QCOMPARE(gridColumn(form->ProcessGrid, StepName).at(0), QStringLiteral("新名"));
}

// A style name on add and edit, and a step name typed into the grid, are held to the tables' limit
// before anything is written; a name of exactly the limit is saved.
void TestProduce::namesOverTheLimitAreRefused()
{
    addStyle(QStringLiteral("A1"), 2, true);
    open();
    // Fifty copies of one character, exactly the limit. tooLong adds one more.
    const QString longest(50, QChar(0x886c));
    const QString tooLong = longest + QStringLiteral("衫");
    const QString refusal = QStringLiteral("对不起，款式名称不能超过50个字!");
    auto before = tables();
    fillStyle(QStringLiteral("B1"), QStringLiteral("2"), tooLong);
    click(form->cmdadd);
    QCOMPARE(env->boxes.takeTexts(), QStringList{refusal});
    QCOMPARE(tables(), before);
    pick(QStringLiteral("A1"));
    fillStyle(QStringLiteral("A1"), QStringLiteral("2"), tooLong);
    click(form->cmdedit);
    QCOMPARE(env->boxes.takeTexts(), QStringList{refusal});
    QCOMPARE(tables(), before);
    // A name of exactly fifty characters is saved with no box.
    fillStyle(QStringLiteral("B1"), QStringLiteral("2"), longest);
    click(form->cmdadd);
    QCOMPARE(env->boxes.takeTexts(), QStringList());
    QCOMPARE(env->rows(QStringLiteral("SELECT KindName FROM Product WHERE Kind = 'B1'")),
             (QList<QVariantList>{{longest}}));

    openSteps(QStringLiteral("A1"));
    // A fifty-one-character step name is refused when saved, and the current cell is moved to it.
    typeIntoCell(1, StepName, QString(51, QChar(0x9886)));
    before = tables();
    click(form->Process_cmdsave);
    QCOMPARE(env->boxes.takeTexts(), QStringList{QStringLiteral("对不起，工序名称不能超过50个字!")});
    QCOMPARE(tables(), before);
    QCOMPARE(form->ProcessGrid->currentIndex(), form->ProcessGrid->model()->index(1, StepName));
}

void TestProduce::bulkUpdateAppliesCurrentMonthToAllStyles()
{
    const QDate now = QDate::currentDate();
    // The previous month, whose last day must stay untouched.
    const QDate before = now.addMonths(-1);
    addStyle(QStringLiteral("B2"), 2, true);
    addStyle(QStringLiteral("A1"), 1, true);
    // C3 has no steps, yet it still takes a step of the progress bar.
    addStyle(QStringLiteral("C3"), 0);
    addRecord(QStringLiteral("B2"), 2, day(now, 1));
    addRecord(QStringLiteral("A1"), 1, day(now, now.day()));
    addRecord(QStringLiteral("a1"), 1, day(now, 1)); // the style number in another case
    addRecord(QStringLiteral("A1"), 1, day(before, before.daysInMonth()));
    addRecord(QStringLiteral("A1"), 1, day(now.addMonths(1), 1));
    open();
    // A price typed but not saved plays no part.
    openSteps(QStringLiteral("A1"));
    // Neither this month (2004-03) nor the typed price of 7 is ever saved. The bulk update uses
    // the current month and the stored prices.
    setMonth(2004, 3);
    typeIntoCell(0, StepPrice, QStringLiteral("7"));
    form->RzPage->setCurrentWidget(form->ProductSheet);
    QCOMPARE(form->RzPage->currentWidget(), form->ProductSheet);

    // "No" first: nothing may be written.
    env->boxes.queueAnswer(QMessageBox::No);
    const auto unchanged = tables();
    click(form->Button1);
    QCOMPARE(env->boxes.takeTexts(), QStringList{kAskBulk});
    QCOMPARE(tables(), unchanged);

    // While it runs, the bar advances once per style, the window repaints but takes no input and
    // cannot be closed.
    QList<int> values;
    QList<bool> blocked;
    // Each progress value is recorded together with whether, at that moment, the tab widget was
    // disabled and close() was refused.
    connect(form->ProgressBar, &QProgressBar::valueChanged, this, [&](int value) {
        values << value;
        blocked << (!form->RzPage->isEnabled() && !form->close());
    });
    env->boxes.queueAnswer(QMessageBox::Yes);
    previewAnswers << true;
    click(form->Button1);
    const auto boxes = env->boxes.take();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).text, kAskBulk);
    QCOMPARE(boxes.at(0).caption, QStringLiteral("提示"));
    QCOMPARE(boxes.at(0).buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(boxes.at(0).icon, toolkit::MsgIcon::Question);
    // One step per style (A1, B1 and C3 give 1, 2 and 3) and then a reset to 0. By the reset,
    // input is accepted again.
    QCOMPARE(values, (QList<int>{1, 2, 3, 0}));
    QCOMPARE(blocked, (QList<bool>{true, true, true, false}));
    QCOMPARE(form->ProgressBar->maximum(), 3);
    QVERIFY(form->RzPage->isEnabled());
    QVERIFY(form->isVisible());

    // B2's current-month record takes step 2's name and its 0.25. For A1 only the two
    // current-month records change; the previous and next months keep no price.
    QCOMPARE(records(QStringLiteral("B2")), (QList<QVariantList>{{day(now, 1), "工序2", "步骤2", 0.25, "real"}}));
    QCOMPARE(records(QStringLiteral("A1")),
             (QList<QVariantList>{{day(before, before.daysInMonth()), "工序1", {}, {}, "null"},
                                  {day(now, 1), "工序1", "步骤1", 0.125, "real"},
                                  {day(now, now.day()), "工序1", "步骤1", 0.125, "real"},
                                  {day(now.addMonths(1), 1), "工序1", {}, {}, "null"}}));
}

void TestProduce::failureLeavesEveryTableAsBefore_data()
{
    // action selects the button that is pressed. trigger is the clause of a trigger that refuses
    // the matching rows. failedStatement is how the failing statement begins in the box.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QString>("failedStatement");
    QTest::newRow("save: the application to the records fails") << "save"
                                                                << "BEFORE UPDATE ON Salary"
                                                                << "Update Salary Set ProcessName=";
    // B2 fails after A1 has already been applied, so undoing A1's writes is part of what is
    // checked.
    QTest::newRow("bulk update: the second style fails") << "bulk"
                                                         << "BEFORE UPDATE ON Salary WHEN NEW.KindId='B2'"
                                                         << "Update Salary Set ProcessName=";
    // The style row and two steps are written before the third step fails.
    QTest::newRow("add: the third step row fails") << "add"
                                                   << "BEFORE INSERT ON Process WHEN NEW.Process='工序3'"
                                                   << "Insert Into Process";
    QTest::newRow("edit: the steps' remake fails") << "edit"
                                                   << "BEFORE INSERT ON Process"
                                                   << "Insert Into Process";
    // A new number with the same step count, so the failure comes while the number is carried into
    // Salary.
    QTest::newRow("edit: carrying the number into the records fails") << "renumber"
                                                                      << "BEFORE UPDATE OF KindId ON Salary"
                                                                      << "Update Salary Set KindId=";
    QTest::newRow("delete: the steps' deletion fails") << "delete"
                                                       << "BEFORE DELETE ON Process"
                                                       << "delete From Process";
}

void TestProduce::failureLeavesEveryTableAsBefore()
{
    QFETCH(QString, action);
    QFETCH(QString, trigger);
    QFETCH(QString, failedStatement);
    const QDate now = QDate::currentDate();
    addStyle(QStringLiteral("A1"), 3, true);
    addStyle(QStringLiteral("B2"), 2, true);
    addRecord(QStringLiteral("A1"), 1, day(now, 1));
    addRecord(QStringLiteral("A1"), 3, day(now, 1));
    addRecord(QStringLiteral("B2"), 2, day(now, 1));
    open();
    // The style is picked first, because every action here works on A1.
    pick(QStringLiteral("A1"));
    if (action == QLatin1String("save")) {
        form->RzPage->setCurrentWidget(form->ProcessSheet);
        // Typing into the grid writes nothing. The snapshot below is therefore taken after it,
        // with the typed edits held only in the grid.
        typeIntoCell(0, StepPrice, QStringLiteral("5"));
        typeIntoCell(1, StepName, QStringLiteral("新"));
    }
    const auto before = tables();
    // The refusing trigger is installed after the snapshot. tables() reads rows only, so the
    // trigger itself does not change the comparison.
    testsupport::addRefusingTrigger(env->db(), trigger);

    if (action == QLatin1String("save")) {
        env->boxes.queueAnswer(QMessageBox::Yes);
        previewAnswers << true;
        click(form->Process_cmdsave);
    } else if (action == QLatin1String("bulk")) {
        env->boxes.queueAnswer(QMessageBox::Yes);
        previewAnswers << true;
        click(form->Button1);
    } else if (action == QLatin1String("add")) {
        fillStyle(QStringLiteral("N1"), QStringLiteral("4"));
        click(form->cmdadd);
    } else if (action == QLatin1String("edit")) {
        fillStyle(QStringLiteral("A1"), QStringLiteral("5"), QStringLiteral("新名"));
        click(form->cmdedit);
    } else if (action == QLatin1String("renumber")) {
        fillStyle(QStringLiteral("Z1"), QStringLiteral("3"), QStringLiteral("新名"));
        click(form->cmdedit);
    } else {
        env->boxes.queueAnswer(QMessageBox::Yes);
        click(form->cmddelete);
    }

    QStringList texts = env->boxes.takeTexts();
    if (action == QLatin1String("save") || action == QLatin1String("bulk") || action == QLatin1String("delete"))
        texts.removeFirst(); // the confirmation
    QCOMPARE(texts.size(), 1);
    // Exactly one failure box, starting with the shared prefix and the statement that the trigger
    // refused.
    QVERIFY2(texts.at(0).startsWith(kStatementFailed + failedStatement), qPrintable(texts.at(0)));
    // The trigger is dropped before the comparison and the retry, so the retry can succeed.
    testsupport::dropRefusingTrigger(env->db(), trigger);
    QCOMPARE(tables(), before);
    // After a failure the progress bar is back at 0 and the window takes input again.
    QCOMPARE(form->ProgressBar->value(), 0);
    QVERIFY(form->RzPage->isEnabled());
    // Nothing was lost on the way: the same action now succeeds.
    if (action == QLatin1String("save")) {
        // The typed name is still in the grid after the failed save.
        QCOMPARE(gridColumn(form->ProcessGrid, StepName).at(1), QStringLiteral("新"));
        env->boxes.queueAnswer(QMessageBox::Yes);
        previewAnswers << true;
        // The records lie in the current month, so the retried save must target it.
        setMonth(now.year(), now.month());
        click(form->Process_cmdsave);
        QCOMPARE(env->boxes.takeTexts().size(), 1);
        // A1's first record, on step 1, now holds the typed 5.
        QCOMPARE(records(QStringLiteral("A1")).at(0).at(3), QVariant(5.0));
    } else if (action != QLatin1String("bulk") && action != QLatin1String("delete")) {
        click(action == QLatin1String("add") ? form->cmdadd : form->cmdedit);
        QVERIFY(tables() != before);
    }
}

void TestProduce::openFromEntry()
{
    addStyle(QStringLiteral("A1"), 1);
    open(); // the window opened from the main window
    // A second owner window, kept in a QPointer to see it freed once it closes.
    QPointer<toolkit::ChildWindow> owner = new toolkit::ChildWindow;
    owner->show();

    // A second window, registered in place of the first, reloads its owner when it closes.
    QPointer<TProduceForm> fromEntry = TProduceForm::OpenFromEntry(owner);
    // A new window, not the open one, and the global registration now points at it.
    QVERIFY(fromEntry && fromEntry != form);
    QCOMPARE(ProduceForm, fromEntry.data());
    QVERIFY(fromEntry->OpenedFromEntry);
    QVERIFY(fromEntry->isVisible());
    // The spy counts the reload requests sent to the owner.
    QSignalSpy reload(fromEntry.data(), &TProduceForm::entryReloadRequested);
    click(fromEntry->process_cmdexit);
    // Closing deletes the window later, so the check waits for the QPointer to clear.
    QTRY_VERIFY(fromEntry.isNull());
    QCOMPARE(reload.count(), 1);
    QCOMPARE(ProduceForm, nullptr);
    // The first window stays open, though it is no longer the registered one.
    QVERIFY(form);

    // Closing the owner closes its product window without a reload.
    fromEntry = TProduceForm::OpenFromEntry(owner);
    QSignalSpy noReload(fromEntry.data(), &TProduceForm::entryReloadRequested);
    // Closing the owner closes its product window, and no reload is requested.
    QVERIFY(owner->close());
    QTRY_VERIFY(fromEntry.isNull());
    QCOMPARE(noReload.count(), 0);

    // So does the owner's destruction.
    auto* second = new toolkit::ChildWindow;
    fromEntry = TProduceForm::OpenFromEntry(second);
    QSignalSpy noReloadEither(fromEntry.data(), &TProduceForm::entryReloadRequested);
    // Destroying the owner outright closes its product window as well.
    delete second;
    QTRY_VERIFY(fromEntry.isNull());
    QCOMPARE(noReloadEither.count(), 0);
    QCOMPARE(ProduceForm, nullptr);
    QTRY_VERIFY(owner.isNull()); // a closed child window is freed
}

// A clerk's record saved into a month while its prices are applied: the application waits for the
// save to commit (here up to a short busy timeout, then it gives up and changes nothing), so it
// reaches the record.
void TestProduce::applicationWaitsForEntryInFlight()
{
    if (!testsupport::onServer())
        QSKIP("a file database lets one program in at a time");
    const QDate now = QDate::currentDate();
    addStyle(QStringLiteral("A1"), 1, true);
    addRecord(QStringLiteral("A1"), 1, day(now, 1));
    // A connection of its own, acting as another clerk.
    data::Connection clerk;
    data::DataSet entry(QStringLiteral("entry"), &clerk);
    QVERIFY(clerk.begin());
    // The clerk takes the month's hold the way an entry does. The key is year × 100 + month, for
    // example 200403 for March 2004.
    entry.setSql(data::monthLockStatement(CurrentDialect(), data::MonthHold::Entry),
                 {data::kMonthLockSpace, now.year() * 100 + now.month()});
    QVERIFY(entry.execSql());
    // The record stays uncommitted while the hold is kept.
    entry.setSql(QStringLiteral("INSERT INTO Salary (KindId, Process, ProductCount, ProcessDate) "
                                "VALUES ('A1', '工序1', 5, ?)"),
                 {day(now, 2)});
    QVERIFY(entry.execSql());

    // A 300 ms busy timeout, so the application gives up quickly while the hold is kept.
    DM->connection()->setBusyTimeout(300);
    const auto before = tables();
    // The application fails with one box that names other users. tables() reads committed rows
    // only, so the clerk's open insert does not show in it either way.
    QVERIFY(!ApplyMonthPrices(now));
    const QStringList boxes = env->boxes.takeTexts();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().contains(QStringLiteral("其他用户")), qPrintable(boxes.first()));
    QCOMPARE(tables(), before);

    // The clerk's commit ends the hold. The application then goes through and prices the new
    // record too.
    QVERIFY(clerk.execute(QStringLiteral("COMMIT")));
    QVERIFY(ApplyMonthPrices(now));
    // Both A1 records, the fixture's and the clerk's, now carry step 1's price of 0.125.
    QCOMPARE(env->rows(QStringLiteral("SELECT count(*) FROM Salary WHERE ProcessPrice = 0.125")).at(0).at(0), 2);
}

// Four clerks save records of the month (each save slow to commit) while the month's prices are
// applied again and again, each time at a new price. Right after each application every record
// with a lower key than a record it priced carries its price: a record being saved while it ran
// was waited for, never passed over; the records saved after it have higher keys.
void TestProduce::entryDuringApplicationsIsNeverPassedOver()
{
    if (!testsupport::onServer())
        QSKIP("a file database lets one program in at a time");
    const QDate now = QDate::currentDate();
    addStyle(QStringLiteral("A1"), 1, true);
    // Counts clerk saves that could not take the hold, insert or commit. Any such save fails the
    // test.
    std::atomic<int> failures{0};
    std::atomic<bool> stop{false};
    // Each clerk thread has its own connection and saves records of the current month until stop
    // is set.
    const auto clerk = [&] {
        data::Connection connection;
        while (!stop) {
            data::UnitOfWork unit(&connection);
            const bool saved = [&] {
                // Each save holds the month as an entry does and then inserts, so an application
                // of the month has to wait for it.
                if (!unit.holdMonths({now}, data::MonthHold::Entry) ||
                    !unit.exec(QStringLiteral("INSERT INTO Salary (KindId, Process, ProductCount, ProcessDate) "
                                              "VALUES ('A1', '工序1', 1, ?)"),
                               {day(now, 1)}))
                    return false;
                // Saves take unequal times, so they commit in another order than their keys.
                std::this_thread::sleep_for(std::chrono::milliseconds(QRandomGenerator::global()->bounded(20)));
                return unit.commit();
            }();
            if (!saved)
                ++failures;
        }
    };
    std::vector<std::thread> clerks;
    for (int i = 0; i < 4; ++i)
        clerks.emplace_back(clerk);
    // Gives the clerks time to start saving before the first application.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    QStringList passedOver;
    for (int round = 1; round <= 10; ++round) {
        // Each round has its own price, for example 3.5 in round 3, so a record from an earlier
        // round shows as passed over.
        const double price = round + 0.5;
        env->exec(QStringLiteral("UPDATE Process SET Price = ?"), {price});
        if (!ApplyMonthPrices(now))
            passedOver << QStringLiteral("application %1 failed").arg(round);
        // A save that was under way when the application ended commits within its pause.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        // Counts records with a key below the highest key holding this round's price whose price
        // differs from it. IS DISTINCT FROM also counts a NULL price.
        const QVariant behind = env->rows(QStringLiteral("SELECT count(*) FROM Salary WHERE id < (SELECT max(id) FROM "
                                                         "Salary WHERE ProcessPrice = ?) AND ProcessPrice IS DISTINCT "
                                                         "FROM ?"),
                                          {price, price})
                                    .at(0)
                                    .at(0);
        if (behind.toInt() != 0)
            passedOver << QStringLiteral("application %1 passed over %2").arg(round).arg(behind.toInt());
    }
    stop = true;
    for (std::thread& t : clerks)
        t.join();
    QCOMPARE(passedOver, QStringList());
    QCOMPARE(failures.load(), 0);
    // More than 40 records across the ten rounds shows the clerks were saving throughout.
    QVERIFY(env->rows(QStringLiteral("SELECT count(*) FROM Salary")).at(0).at(0).toInt() > 40);
}

void TestProduce::styleEditMeetsOtherClerk_data()
{
    QTest::addColumn<QStringList>("other"); // the other clerk's statements, between the pick and the save
    QTest::addColumn<bool>("held");         // committed while the save runs
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("pickAgain"); // the style to pick afresh and save, or none
    // Another clerk renames A1 between the pick and the save.
    const QStringList renameA1{"UPDATE Product SET KindName='外套' WHERE Kind='A1'"};
    QTest::newRow("style changed") << renameA1 << false << QStringList{kChangedByOther} << "A1";
    QTest::newRow("style changed during the save") << renameA1 << true << QStringList{kChangedByOther} << "A1";
    // After a renumbering the style is picked again under its new number, A9.
    QTest::newRow("style renumbered") << kRenumberA1 << false << QStringList{kChangedByOther} << "A9";
    // A style gone is no longer there to choose.
    QTest::newRow("style deleted") << kDeleteA1 << false << QStringList{kPickToEdit} << "";
    // A change to another style does not stop the edit.
    QTest::newRow("another style changed")
        << QStringList{"UPDATE Product SET KindName='外套' WHERE Kind='B1'"} << false << QStringList{} << "";
}

void TestProduce::styleEditMeetsOtherClerk()
{
    if (!testsupport::onServer())
        QSKIP("a database file has one program at a time");
    QFETCH(QStringList, other);
    QFETCH(bool, held);
    QFETCH(QStringList, boxes);
    QFETCH(QString, pickAgain);
    addStyle(QStringLiteral("A1"), 3, true);
    addStyle(QStringLiteral("B1"), 2, true);
    addRecord(QStringLiteral("A1"), 1, QStringLiteral("2004-03-03"));
    open();
    // A new number, step count and name: every statement of the edit has something to write.
    const auto typeTheEdit = [this](const QString& kind) {
        pick(kind);
        fillStyle(QStringLiteral("A2"), QStringLiteral("4"), QStringLiteral("夹克"), QStringLiteral("80"));
    };
    // What Product holds after the edit succeeds: A2 with 4 steps and the new name and count, and
    // B1 unchanged.
    const QList<QVariantList> saved{{"A2", 4, "夹克", 80}, {"B1", 2, "衬衫", 100}};
    const QString styles = QStringLiteral("SELECT Kind, Process, KindName, ProductCount FROM Product ORDER BY Kind");
    typeTheEdit(QStringLiteral("A1"));
    QList<QList<QVariantList>> othersTables;
    otherClerk(other, held, [&] {
        // The snapshot is taken after the other clerk's committed change and before the click.
        // When held, it is skipped, because the change is not yet committed.
        othersTables = held ? QList<QList<QVariantList>>() : tables();
        click(form->cmdedit);
    });
    QCOMPARE(env->boxes.takeTexts(), boxes);
    // No box: the edit was saved in full.
    if (boxes.isEmpty()) {
        QCOMPARE(env->rows(styles).at(0), saved.at(0));
        return;
    }
    // Nothing saved: neither the style, nor its steps, nor its records; the typed values stay.
    if (!held)
        QCOMPARE(tables(), othersTables);
    // No steps were made under A2, and the record keeps its old number and name.
    QCOMPARE(stepRows(QStringLiteral("A2")), QList<QVariantList>{});
    QCOMPARE(env->rows(QStringLiteral("SELECT KindId, KindName FROM Salary")), (QList<QVariantList>{{"A1", "旧名"}}));
    QCOMPARE(form->Kind_Edit->text(), QStringLiteral("A2"));
    QCOMPARE(form->Process_Edit->text(), QStringLiteral("4"));
    QCOMPARE(form->KindName_Edit->text(), QStringLiteral("夹克"));
    QCOMPARE(form->ProductCount_Edit->text(), QStringLiteral("80"));

    if (pickAgain.isEmpty())
        return;
    // Picked afresh, the same typed edit saves.
    typeTheEdit(pickAgain);
    click(form->cmdedit);
    QCOMPARE(env->rows(styles), saved);
    QCOMPARE(stepRows(QStringLiteral("A2")).size(), 4);
}

void TestProduce::stepSaveMeetsOtherClerk_data()
{
    QTest::addColumn<QStringList>("other"); // the other clerk's statements, between the load and the save
    QTest::addColumn<bool>("refused");
    // A preview is shown: a record's price changes. The remade steps have no price, nor do the
    // records, and the typed price is of a step row that is gone.
    QTest::addColumn<bool>("previewed");
    const auto price = [](int step) {
        return QStringLiteral("UPDATE Process SET Price=9 WHERE ProductId='A1' AND Process='工序%1'").arg(step);
    };
    // Step 1's price was typed, so another clerk's change to it refuses the save.
    QTest::newRow("edited step changed") << QStringList{price(1)} << true << true;
    // Step 3's name was typed, so a change to step 3 refuses the save as well.
    QTest::newRow("second edited step changed") << QStringList{price(3)} << true << true;
    QTest::newRow("steps remade") << QStringList{"DELETE FROM Process WHERE ProductId='A1'",
                                                 "INSERT INTO Process (Process, ProductId) VALUES ('工序1','A1')",
                                                 "INSERT INTO Process (Process, ProductId) VALUES ('工序2','A1')",
                                                 "INSERT INTO Process (Process, ProductId) VALUES ('工序3','A1')"}
                                  << true << false;
    // Only the edited rows are written, so only they must be as read.
    QTest::newRow("step not edited changed") << QStringList{price(2)} << false << true;
}

void TestProduce::stepSaveMeetsOtherClerk()
{
    if (!testsupport::onServer())
        QSKIP("a database file has one program at a time");
    QFETCH(QStringList, other);
    QFETCH(bool, refused);
    QFETCH(bool, previewed);
    // Both records are in March 2004, on steps 1 and 3, the two steps that are typed.
    addStyle(QStringLiteral("A1"), 3, true);
    addRecord(QStringLiteral("A1"), 1, QStringLiteral("2004-03-03"));
    addRecord(QStringLiteral("A1"), 3, QStringLiteral("2004-03-04"));
    open();
    // Types a price into step 1 and a name into step 3, for March 2004.
    const auto typeTheSteps = [this] {
        openSteps(QStringLiteral("A1"));
        typeIntoCell(0, StepPrice, QStringLiteral("1.5"));
        typeIntoCell(2, StepName, QStringLiteral("包装"));
        setMonth(2004, 3);
    };
    typeTheSteps();
    // The other clerk's statements are committed before the save is clicked.
    for (const QString& sql : other)
        env->exec(sql);
    const auto othersTables = tables();
    env->boxes.queueAnswer(QMessageBox::Yes);
    if (previewed)
        previewAnswers << true;
    click(form->Process_cmdsave);
    QCOMPARE(previewsShown.size(), previewed ? 1 : 0);
    // Accepted: step 2 keeps the other clerk's price of 9, because only the two edited rows were
    // written.
    if (!refused) {
        QCOMPARE(env->boxes.takeTexts(), QStringList{askSave(QStringLiteral("2004年03月"))});
        QCOMPARE(stepRows(QStringLiteral("A1")),
                 (QList<QVariantList>{{"工序1", "步骤1", 1.5}, {"工序2", "步骤2", 9.0}, {"工序3", "包装", 0.375}}));
        return;
    }

    // One step changed refuses them all: no step and no record written; the typed values stay.
    QCOMPARE(env->boxes.takeTexts(), (QStringList{askSave(QStringLiteral("2004年03月")), kChangedByOther}));
    QCOMPARE(tables(), othersTables);
    // The typed values stay in the grid.
    QCOMPARE(gridColumn(form->ProcessGrid, StepPrice).at(0), QStringLiteral("￥1.500"));
    QCOMPARE(gridColumn(form->ProcessGrid, StepName).at(2), QStringLiteral("包装"));

    // The steps read afresh (back to the style, picked again) save.
    form->RzPage->setCurrentWidget(form->ProductSheet);
    // Leaving the step tab and picking again reloads the steps, and the typed values are entered
    // again.
    typeTheSteps();
    env->boxes.queueAnswer(QMessageBox::Yes);
    previewAnswers << true;
    click(form->Process_cmdsave);
    QCOMPARE(env->boxes.takeTexts(), QStringList{askSave(QStringLiteral("2004年03月"))});
    QCOMPARE(stepRows(QStringLiteral("A1")).at(0).at(2), QVariant(1.5));
    QCOMPARE(stepRows(QStringLiteral("A1")).at(2).at(1), QVariant("包装"));
    // The step 1 record takes 1.5 and the step 3 record takes the new name.
    QCOMPARE(records(QStringLiteral("A1")).at(0).at(3), QVariant(1.5));
    QCOMPARE(records(QStringLiteral("A1")).at(1).at(2), QVariant("包装"));
}

void TestProduce::styleDeleteMeetsOtherClerk_data()
{
    QTest::addColumn<QStringList>("other"); // the other clerk's statements, between the pick and the delete
    QTest::addColumn<bool>("held");         // committed while the delete runs
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QList<QVariantList>>("styles"); // the styles then stored, each with its step count
    const QList<QVariantList> onlyB1{{"B1", 2}};
    // Deleting a style already gone: the question is asked and then kDeletedByOther is shown.
    QTest::newRow("style deleted") << kDeleteA1 << false << QStringList{kAskDelete, kDeletedByOther} << onlyB1;
    // A new style under the deleted one's number is another style: it keeps its steps.
    QTest::newRow("style deleted, number taken again")
        << (kDeleteA1 + QStringList{"INSERT INTO Product (Kind, Process) VALUES ('A1', 1)",
                                    "INSERT INTO Process (Process, ProductId) VALUES ('工序1','A1')"})
        << false << QStringList{kAskDelete, kDeletedByOther} << QList<QVariantList>{{"A1", 1}, {"B1", 2}};
    // A style changed meanwhile goes all the same, with the steps it has then.
    QTest::newRow("style changed") << QStringList{"UPDATE Product SET KindName='外套' WHERE Kind='A1'"} << false
                                   << QStringList{kAskDelete} << onlyB1;
    // After a renumbering the chosen style is still deleted, under its new number, with its steps.
    QTest::newRow("style renumbered") << kRenumberA1 << false << QStringList{kAskDelete} << onlyB1;
    QTest::newRow("style renumbered during the delete") << kRenumberA1 << true << QStringList{kAskDelete} << onlyB1;
}

void TestProduce::styleDeleteMeetsOtherClerk()
{
    if (!testsupport::onServer())
        QSKIP("a database file has one program at a time");
    QFETCH(QStringList, other);
    QFETCH(bool, held);
    QFETCH(QStringList, boxes);
    QFETCH(QList<QVariantList>, styles);
    addStyle(QStringLiteral("A1"), 3);
    addStyle(QStringLiteral("B1"), 2);
    addRecord(QStringLiteral("A1"), 1, QStringLiteral("2004-03-03"));
    open();
    pick(QStringLiteral("A1"));
    env->boxes.queueAnswer(QMessageBox::Yes);
    // Yes is queued for the delete question, and the other clerk acts before or during the click.
    otherClerk(other, held, [this] { click(form->cmddelete); });
    // The stop box and no failure box; no step is left without its style, and the records stay.
    QCOMPARE(env->boxes.takeTexts(), boxes);
    // Each stored style with the number of steps under its number.
    QCOMPARE(env->rows(QStringLiteral("SELECT Kind, (SELECT count(*) FROM Process WHERE ProductId=Kind) "
                                      "FROM Product ORDER BY Kind")),
             styles);
    // No step is left whose style number is missing from Product.
    QCOMPARE(env->rows(QStringLiteral("SELECT count(*) FROM Process WHERE ProductId NOT IN "
                                      "(SELECT Kind FROM Product)")),
             QList<QVariantList>{{0}});
    // The single record stays: a delete never removes records.
    QCOMPARE(env->rows(QStringLiteral("SELECT count(*) FROM Salary")), QList<QVariantList>{{1}});
}

void TestProduce::closedMonthKeepsItsPrices_data()
{
    QTest::addColumn<bool>("bulk"); // the bulk update, or "保存" on the step tab
    QTest::newRow("step save") << false;
    QTest::newRow("bulk update") << true;
}

// Prices of a closed month stay: neither a step save for it nor the bulk update writes a step or
// a record or a line, and the typed steps stay for another month; reopened, both go through.
void TestProduce::closedMonthKeepsItsPrices()
{
    QFETCH(bool, bulk);
    const QDate month = QDate::currentDate();
    addStyle(QStringLiteral("A1"), 2, true);
    // Two March records: step 1 priced 2.0 and step 2 without a price.
    addPricedRecord(QStringLiteral("A1"), QStringLiteral("工序1"), day(month, 1), 10, 2.0);
    addPricedRecord(QStringLiteral("A1"), QStringLiteral("工序2"), day(month, 2), 4, QVariant());
    closeMonth(month);
    open();
    openSteps(QStringLiteral("A1"));
    typeIntoCell(0, StepPrice, QStringLiteral("3.5"));
    setMonth(month.year(), month.month());
    const auto before = tables();
    if (bulk) {
        form->RzPage->setCurrentWidget(form->ProductSheet);
        env->boxes.queueAnswer(QMessageBox::Yes);
        click(form->Button1);
        // The bulk question is asked, then the closed month is refused.
        QCOMPARE(env->boxes.takeTexts(), (QStringList{kAskBulk, kMonthClosed}));
    } else {
        env->boxes.queueAnswer(QMessageBox::Yes);
        click(form->Process_cmdsave);
        QCOMPARE(env->boxes.takeTexts(),
                 (QStringList{askSave(month.toString(QStringLiteral("yyyy年MM月"))), kMonthClosed}));
        // The typed price stays in the grid, ready for another month.
        QCOMPARE(gridColumn(form->ProcessGrid, StepPrice).at(0), QStringLiteral("￥3.500"));
    }
    QCOMPARE(tables(), before);
    // Nothing written and no change line.
    QCOMPARE(changeLines(), QList<QVariantList>());

    // Removing the MonthClose row reopens the month.
    env->exec(QStringLiteral("DELETE FROM MonthClose"));
    previewAnswers << true;
    if (bulk) {
        env->boxes.expect(kAskBulk, QMessageBox::Yes);
        click(form->Button1);
        // The bulk update gives the step 2 record its stored 0.25. Column 2 of amounts is the
        // price.
        QCOMPARE(amounts(month).at(1).at(2), QVariant(0.25));
    } else {
        env->boxes.expect(askSave(month.toString(QStringLiteral("yyyy年MM月"))), QMessageBox::Yes);
        click(form->Process_cmdsave);
        // The step save gives the step 1 record the typed 3.5.
        QCOMPARE(amounts(month).at(0).at(2), QVariant(3.5));
    }
    // The last change line is the price application.
    QCOMPARE(changeLines().last().at(2), QVariant(QStringLiteral("套用工序价格")));
}

// The bulk update records one line per style that has records in the month: how many, and their
// wage total before and after (here worked out by hand), never a line per record.
void TestProduce::priceApplicationIsRecordedPerStyle()
{
    // A login name for the duration of the test, cleared at its end.
    LoginUser = QStringLiteral("核价员");
    const QDate month = QDate::currentDate();
    const QString key = month.toString(QStringLiteral("yyyy-MM"));
    addStyle(QStringLiteral("A1"), 3, true); // prices 0.125, 0.25, 0.375
    addStyle(QStringLiteral("B1"), 2, true);
    addStyle(QStringLiteral("C1"), 1); // unpriced
    // A1: 10 x 1.0 -> 10 x 0.125; 4 x 2.5 -> 4 x 0.25; 6 x none -> 6 x 0.25; 2 x 3.0 on a step the
    // style does not have, kept: before 10 + 10 + 0 + 6 = 26, after 1.25 + 1 + 1.5 + 6 = 9.75.
    addPricedRecord(QStringLiteral("A1"), QStringLiteral("工序1"), day(month, 1), 10, 1.0);
    addPricedRecord(QStringLiteral("A1"), QStringLiteral("工序2"), day(month, 2), 4, 2.5);
    addPricedRecord(QStringLiteral("A1"), QStringLiteral("工序2"), day(month, 3), 6, QVariant());
    addPricedRecord(QStringLiteral("A1"), QStringLiteral("工序7"), day(month, 4), 2, 3.0);
    // Outside the month, and B1 only outside it: not counted, no line for B1.
    addPricedRecord(QStringLiteral("A1"), QStringLiteral("工序1"), day(month.addMonths(-1), 28), 100, 1.0);
    addPricedRecord(QStringLiteral("B1"), QStringLiteral("工序1"), day(month.addMonths(1), 1), 5, 1.0);
    // C1: 5 x 2.0 -> 5 x none: before 10, after 0.
    addPricedRecord(QStringLiteral("C1"), QStringLiteral("工序1"), day(month, 5), 5, 2.0);
    open();
    env->boxes.expect(kAskBulk, QMessageBox::Yes);
    previewAnswers << true;
    click(form->Button1);

    // Builds the JSON the change line is expected to hold, for example
    // {"Month":"2004-03","Records":4,"WageTotal":26}. The total is given as text so that 9.75 and
    // 26 appear exactly.
    const auto values = [&key](int records, const QString& total) {
        return QStringLiteral("{\"Month\":\"%1\",\"Records\":%2,\"WageTotal\":%3}").arg(key).arg(records).arg(total);
    };
    // The note, such as "2004-03月份，4条计件记录".
    const auto note = [&key](int records) { return key + QStringLiteral("月份，%1条计件记录").arg(records); };
    // Exactly two lines, for A1 and C1. B1 has no record in the month and gets none.
    QCOMPARE(changeLines(),
             (QList<QVariantList>{line(QStringLiteral("套用工序价格"), QStringLiteral("Salary"), QStringLiteral("A1"),
                                       values(4, "26"), values(4, "9.75"), note(4)),
                                  line(QStringLiteral("套用工序价格"), QStringLiteral("Salary"), QStringLiteral("C1"),
                                       values(1, "10"), values(1, "0"), note(1))}));
    // The total after is what the records now hold.
    QCOMPARE(env->rows(QStringLiteral("SELECT sum(ProductCount*ProcessPrice) FROM Salary WHERE KindId='A1' AND "
                                      "ProcessDate>=? AND ProcessDate<?"),
                       {day(month, 1), day(month.addMonths(1), 1)})
                 .at(0)
                 .at(0)
                 .toDouble(),
             9.75);
    LoginUser.clear();
}

// "保存" records each changed step with its row before and after, then the style's application.
void TestProduce::stepSaveIsRecorded()
{
    LoginUser = QStringLiteral("核价员");
    addStyle(QStringLiteral("A1"), 3, true);
    addPricedRecord(QStringLiteral("A1"), QStringLiteral("工序2"), QStringLiteral("2004-03-05"), 8, 1.0);
    // The step's Id is the key of its change line.
    const QString stepId =
        env->rows(QStringLiteral("SELECT Id FROM Process WHERE Process='工序2'")).at(0).at(0).toString();
    open();
    openSteps(QStringLiteral("A1"));
    // A double quote in the name, to show it escaped in the JSON of the new values.
    typeIntoCell(1, StepName, QStringLiteral("锁\"边"));
    typeIntoCell(1, StepPrice, QStringLiteral("0.5"));
    setMonth(2004, 3);
    env->boxes.expect(askSave(QStringLiteral("2004年03月")), QMessageBox::Yes);
    previewAnswers << true;
    click(form->Process_cmdsave);
    // After arg(stepId) fills %1, %2 and %3 are the lowest placeholders left, so a later
    // row.arg(name, price) fills them in that order.
    const QString row = QStringLiteral("{\"Id\":%1,\"Process\":\"工序2\",\"ProcessName\":%2,\"ProductId\":\"A1\","
                                       "\"Price\":%3,\"Productsize\":null}")
                            .arg(stepId);
    // One line for the changed step, with its row before and after, and then the style's
    // application: 8 pieces at 1.0 (wage 8) become 8 at 0.5 (wage 4).
    QCOMPARE(changeLines(),
             (QList<QVariantList>{line(QStringLiteral("修改工序"), QStringLiteral("Process"), stepId,
                                       row.arg(QStringLiteral("\"步骤2\""), QStringLiteral("0.25")),
                                       row.arg(QStringLiteral("\"锁\\\"边\""), QStringLiteral("0.5"))),
                                  line(QStringLiteral("套用工序价格"), QStringLiteral("Salary"), QStringLiteral("A1"),
                                       QStringLiteral("{\"Month\":\"2004-03\",\"Records\":1,\"WageTotal\":8}"),
                                       QStringLiteral("{\"Month\":\"2004-03\",\"Records\":1,\"WageTotal\":4}"),
                                       QStringLiteral("2004-03月份，1条计件记录"))}));
    LoginUser.clear();
}

// Adding, editing and deleting a style each leave a line with the style row; a new number and
// name carried into the records leave one more, also when some of them lie in a closed month,
// whose quantities, prices and amounts stay as they were.
void TestProduce::styleChangesAreRecorded()
{
    LoginUser = QStringLiteral("核价员");
    // Records that exist before the style is added: March, which is then closed, and April.
    addPricedRecord(QStringLiteral("A1"), QStringLiteral("工序1"), QStringLiteral("2004-03-05"), 8, 1.5);
    addPricedRecord(QStringLiteral("A1"), QStringLiteral("工序2"), QStringLiteral("2004-04-05"), 3, 0.5);
    closeMonth(QDate(2004, 3, 1));
    open();
    fillStyle(QStringLiteral("A1"), QStringLiteral("2"), QStringLiteral("衬衫"), QStringLiteral("50"));
    form->ProductPicker->setDate(QDate(2004, 3, 1));
    // The add leaves a line with no old values and the new style row.
    click(form->cmdadd);
    const QString id = env->rows(QStringLiteral("SELECT Id FROM Product")).at(0).at(0).toString();
    // %2 and %3 stay open for the number and name, filled per line by style.arg(kind, name).
    const QString style = QStringLiteral("{\"Id\":%1,\"Kind\":\"%2\",\"Process\":2,\"KindName\":\"%3\","
                                         "\"ProductCount\":50,\"ProductDate\":\"2004-03-01\"}")
                              .arg(id);
    QCOMPARE(changeLines(), (QList<QVariantList>{line(QStringLiteral("新增款式"), QStringLiteral("Product"), id,
                                                      QVariant(), style.arg("A1", "衬衫"))}));

    // The closed month's quantities, prices and amounts before the edit.
    const QList<QVariantList> closedBefore = amounts(QDate(2004, 3, 1));
    pick(QStringLiteral("A1"));
    fillStyle(QStringLiteral("A2"), QStringLiteral("2"), QStringLiteral("外套"), QStringLiteral("50"));
    click(form->cmdedit);
    // The edit leaves two lines. First the carrying of the number and name into both records, the
    // closed month's included, and then the style change.
    QCOMPARE(changeLines().mid(1),
             (QList<QVariantList>{line(QStringLiteral("带入计件记录"), QStringLiteral("Salary"), QStringLiteral("A2"),
                                       QStringLiteral("{\"KindId\":\"A1\",\"KindName\":\"衬衫\"}"),
                                       QStringLiteral("{\"KindId\":\"A2\",\"KindName\":\"外套\"}"),
                                       QStringLiteral("带入2条计件记录")),
                                  line(QStringLiteral("修改款式"), QStringLiteral("Product"), id,
                                       style.arg("A1", "衬衫"), style.arg("A2", "外套"))}));
    QCOMPARE(amounts(QDate(2004, 3, 1)), closedBefore);
    QCOMPARE(env->rows(QStringLiteral("SELECT KindId, KindName FROM Salary ORDER BY id")),
             (QList<QVariantList>{{"A2", "外套"}, {"A2", "外套"}}));

    // Saved as it is: the records already carry the number and name, nothing to record.
    pick(QStringLiteral("A2"));
    click(form->cmdedit);
    // The count stays at three: saving the style as it stands adds no line at all.
    QCOMPARE(changeLines().size(), 3);

    pick(QStringLiteral("A2"));
    env->boxes.expect(kAskDelete, QMessageBox::Yes);
    click(form->cmddelete);
    // The delete's line holds the row as it was, with no new values.
    QCOMPARE(changeLines().value(3),
             line(QStringLiteral("删除款式"), QStringLiteral("Product"), id, style.arg("A2", "外套"), QVariant()));
    LoginUser.clear();
}

void TestProduce::previewShowsWhatIsApplied_data()
{
    QTest::addColumn<bool>("bulk");
    QTest::addColumn<QStringList>("workers"); // listed, the largest change first
    QTest::addColumn<int>("records");
    // Save: A1's steps 1 and 2 at typed prices; 李四's step outside A1 is not rewritten.
    QTest::newRow("save") << false << QStringList{"一组/1/张三", "二组/2/张三"} << 3;
    // Bulk: 张三 in 一组 changes by −86.25 (90 to 3.75), 王五 by +0.9 (0.6 to 1.5), 张三 in 二组 by −0.5,
    // and 李四 by +0.375 (B2 step 1 at 0.125 on 3 pieces). That gives 5 records and 4 workers.
    QTest::newRow("bulk") << true << QStringList{"一组/1/张三", "二组/4/王五", "二组/2/张三", "一组/3/李四"} << 5;
}

void TestProduce::previewShowsWhatIsApplied()
{
    QFETCH(bool, bulk);
    QFETCH(QStringList, workers);
    QFETCH(int, records);
    const QDate now = QDate::currentDate();
    addPreviewFixture(now);
    open();
    if (!bulk) {
        openSteps(QStringLiteral("A1"));
        setMonth(now.year(), now.month());
        // The typed prices replace the stored 0.125 and 0.25. Step 3 keeps 0.375.
        typeIntoCell(0, StepPrice, QStringLiteral("1.5"));
        typeIntoCell(1, StepPrice, QStringLiteral("0.8"));
    }
    const QHash<QString, double> before = wages(now);
    env->boxes.queueAnswer(QMessageBox::Yes);
    previewAnswers << true;
    click(bulk ? form->Button1 : form->Process_cmdsave);
    // Only the save or bulk question. No box follows a preview that matched what was applied.
    QCOMPARE(env->boxes.takeTexts().size(), 1); // the question only
    QCOMPARE(previewsShown.size(), 1);
    const QHash<QString, double> after = wages(now);
    QVERIFY(after != before);

    // Each listed worker's wage before and after is the month's wage the database held before and
    // holds after the application.
    const auto yuan = [](double value) { return toolkit::formatNumber(value, toolkit::kYuanMask); };
    QList<QStringList> expected;
    // Each expected row is team, place, worker, then wage before, wage after and the difference,
    // all in yuan.
    for (const QString& worker : workers) {
        QStringList cells = worker.split(QLatin1Char('/'));
        cells << yuan(before.value(worker)) << yuan(after.value(worker))
              << yuan(after.value(worker) - before.value(worker));
        expected << cells;
    }
    const PreviewShown& shown = previewsShown.at(0);
    QCOMPARE(shown.caption, QStringLiteral("价格预览"));
    QCOMPARE(shown.rows, expected);
    // The totals cover every worker with records in the month, listed or not.
    double totalBefore = 0;
    double totalAfter = 0;
    for (double wage : before)
        totalBefore += wage;
    for (double wage : after)
        totalAfter += wage;
    QCOMPARE(shown.totals, (QStringList{QStringLiteral("本月合计(调整前)：") + yuan(totalBefore),
                                        QStringLiteral("本月合计(调整后)：") + yuan(totalAfter)}));
    // The record line names the month, the records to change, the workers listed, and the one
    // record whose price stays (赵六's).
    QCOMPARE(shown.records, now.toString(QStringLiteral("yyyy年MM月")) + QStringLiteral("：将更新") +
                                QString::number(records) + QStringLiteral("条计件记录，涉及") +
                                QString::number(workers.size()) + QStringLiteral("名员工（另有1条记录单价不变）"));
}

void TestProduce::previewCancelChangesNothing_data()
{
    QTest::addColumn<bool>("bulk");
    QTest::newRow("save") << false;
    QTest::newRow("bulk") << true;
}

void TestProduce::previewCancelChangesNothing()
{
    QFETCH(bool, bulk);
    const QDate now = QDate::currentDate();
    addPreviewFixture(now);
    open();
    if (!bulk) {
        openSteps(QStringLiteral("A1"));
        setMonth(now.year(), now.month());
        typeIntoCell(0, StepName, QStringLiteral("新名"));
        typeIntoCell(0, StepPrice, QStringLiteral("1.5"));
    }
    const auto before = tables();
    env->boxes.queueAnswer(QMessageBox::Yes);
    // The preview is cancelled.
    previewAnswers << false;
    click(bulk ? form->Button1 : form->Process_cmdsave);
    QCOMPARE(env->boxes.takeTexts().size(), 1);
    QCOMPARE(previewsShown.size(), 1);
    // A cancelled preview writes nothing, and the grid keeps the typed name and price.
    QCOMPARE(tables(), before);
    QCOMPARE(changeLines(), QList<QVariantList>());
    if (!bulk) {
        QCOMPARE(gridColumn(form->ProcessGrid, StepName).at(0), QStringLiteral("新名"));
        QCOMPARE(gridColumn(form->ProcessGrid, StepPrice).at(0), QStringLiteral("￥1.500"));
    }
}

void TestProduce::changeAfterPreviewIsRefused_data()
{
    QTest::addColumn<bool>("bulk");
    QTest::addColumn<QString>("otherClerk");
    QTest::addColumn<QString>("refusal");
    const QString closeMonth = QStringLiteral("INSERT INTO MonthClose (Month, ClosedBy, ClosedAt) VALUES ('%1', "
                                              "'管理员', '2004-05-01 08:00:00')")
                                   .arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM")));
    // Even a step that was not typed counts: a change to any price being applied makes the preview
    // out of date.
    QTest::newRow("save, the price of a step not typed")
        << false << "UPDATE Process SET Price=0.5 WHERE ProductId='A1' AND Process='工序3'" << kPreviewOutdated;
    QTest::newRow("save, the stored price of the typed step")
        << false << "UPDATE Process SET Price=9 WHERE ProductId='A1' AND Process='工序1'" << kPreviewOutdated;
    // A step's name counts as well, because the application carries names into the records.
    QTest::newRow("save, a step's name")
        << false << "UPDATE Process SET ProcessName='新名' WHERE ProductId='A1' AND Process='工序2'"
        << kPreviewOutdated;
    QTest::newRow("save, the month closed") << false << closeMonth << kMonthClosed;
    QTest::newRow("bulk, a step's price")
        << true << "UPDATE Process SET Price=1 WHERE ProductId='B2'" << kPreviewOutdated;
    // A changed step count of a style makes a bulk preview out of date.
    QTest::newRow("bulk, a style's step count")
        << true << "UPDATE Product SET Process=2 WHERE Kind='A1'" << kPreviewOutdated;
    QTest::newRow("bulk, the month closed") << true << closeMonth << kMonthClosed;
}

// Another clerk changes the prices being applied, or closes the month, while the preview is
// looked at: nothing is written, and the typed prices stay.
void TestProduce::changeAfterPreviewIsRefused()
{
    QFETCH(bool, bulk);
    QFETCH(QString, otherClerk);
    QFETCH(QString, refusal);
    const QDate now = QDate::currentDate();
    addPreviewFixture(now);
    open();
    if (!bulk) {
        openSteps(QStringLiteral("A1"));
        setMonth(now.year(), now.month());
        typeIntoCell(0, StepPrice, QStringLiteral("1.5"));
    }
    // Another clerk's change is committed while the preview is looked at.
    QList<QList<QVariantList>> changed;
    // The other clerk's change is committed, and the tables are then snapshotted, while the
    // preview is open.
    whilePreviewOpen = [&] {
        env->exec(otherClerk);
        changed = tables();
    };
    env->boxes.queueAnswer(QMessageBox::Yes);
    previewAnswers << true;
    click(bulk ? form->Button1 : form->Process_cmdsave);
    // The first box is the question, and only the refusal follows it.
    QCOMPARE(env->boxes.takeTexts().mid(1), QStringList{refusal});
    QVERIFY(!changed.isEmpty());
    // The tables hold the other clerk's change and nothing from the window.
    QCOMPARE(tables(), changed);
    QCOMPARE(changeLines(), QList<QVariantList>());
    if (!bulk)
        QCOMPARE(gridColumn(form->ProcessGrid, StepPrice).at(0), QStringLiteral("￥1.500"));
}

void TestProduce::entryDuringPreviewIsApplied_data()
{
    QTest::addColumn<bool>("bulk");
    QTest::addColumn<QString>("otherClerk");
    // What was applied: records whose price changed and workers whose wage changed; -1 when the
    // figures are those of the preview (3 and 2 for the save, 5 and 4 for the bulk).
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("workers");
    // A new unpriced record of 钱七 on A1 step 1 within the month. The application must reach it.
    const QString add =
        QStringLiteral("INSERT INTO Salary (DeptName, MachineId, WorkerName, KindId, KindName, Process, ProductCount, "
                       "ProcessDate) VALUES ('三组', 6, '钱七', 'A1', '旧名', '工序1', 2, '%1')")
            .arg(day(QDate::currentDate(), 5));
    const QString edit =
        QStringLiteral("UPDATE Salary SET ProductCount=11 WHERE WorkerName='张三' AND Process='工序2'");
    const QString remove = QStringLiteral("DELETE FROM Salary WHERE DeptName='二组' AND WorkerName='张三'");
    // Save with a record added: 4 records and 3 workers, against the preview's 3 and 2.
    QTest::newRow("save, a record added") << false << add << 4 << 3;
    // Here the counts match the preview's, yet a notice is still expected.
    QTest::newRow("save, a record edited") << false << edit << 3 << 2;
    // Deleting 张三's 二组 record leaves 2 records and 1 worker.
    QTest::newRow("save, a record deleted") << false << remove << 2 << 1;
    // A price the save does not apply changes nothing it shows, so no notice is expected.
    QTest::newRow("save, another style's price")
        << false << "UPDATE Process SET Price=7 WHERE ProductId='B2'" << -1 << -1;
    QTest::newRow("bulk, a record added") << true << add << 6 << 5;
    QTest::newRow("bulk, a record edited") << true << edit << 5 << 4;
    QTest::newRow("bulk, a record deleted") << true << remove << 4 << 3;
    QTest::newRow("bulk, the price of a style without records in the month")
        << true << "UPDATE Process SET Price=7 WHERE ProductId='C3'" << -1 << -1;
}

// Another clerk adds, edits or deletes a record of the month, or changes prices that are not
// applied, while the preview is looked at: "确定" applies the prices to the month's records as they
// are then, the new ones included; a notice tells what was applied when it is not what was shown,
// and the change line holds it.
void TestProduce::entryDuringPreviewIsApplied()
{
    QFETCH(bool, bulk);
    QFETCH(QString, otherClerk);
    QFETCH(int, records);
    QFETCH(int, workers);
    LoginUser = QStringLiteral("核价员");
    const QDate now = QDate::currentDate();
    addPreviewFixture(now);
    // C3 has a priced step but no record in the month.
    addStyle(QStringLiteral("C3"), 1, true);
    open();
    if (!bulk) {
        openSteps(QStringLiteral("A1"));
        setMonth(now.year(), now.month());
        typeIntoCell(0, StepPrice, QStringLiteral("1.5"));
    }
    whilePreviewOpen = [&] { env->exec(otherClerk); };
    const auto monthTotal = [&] {
        double total = 0;
        for (double wage : wages(now))
            total += wage;
        return total;
    };
    env->boxes.queueAnswer(QMessageBox::Yes);
    // The notice, with the month's total as another clerk reads it while the notice is shown: the
    // application has committed.
    toolkit::MessageRequest notice;
    double totalSeen = 0;
    // The notice is expected only when the figures differ. Its predicate reads the month total
    // while the notice is up, which shows whether the application had already committed.
    if (records >= 0)
        env->boxes.expect(
            QStringLiteral("the notice"),
            [&](const toolkit::MessageRequest& request) {
                notice = request;
                totalSeen = monthTotal();
                return true;
            },
            QMessageBox::Ok);
    previewAnswers << true;
    click(bulk ? form->Button1 : form->Process_cmdsave);
    QCOMPARE(env->boxes.takeTexts(),
             QStringList{bulk ? kAskBulk : askSave(now.toString(QStringLiteral("yyyy年MM月")))});
    if (records >= 0) {
        QCOMPARE(notice.text, QStringLiteral("价格已应用：实际更新%1条计件记录，涉及%2名员工，本月合计%3（预览后有其他"
                                             "用户录入或修改了记录）。")
                                  .arg(records)
                                  .arg(workers)
                                  .arg(toolkit::formatNumber(totalSeen, toolkit::kYuanMask)));
        QCOMPARE(notice.icon, toolkit::MsgIcon::Information);
        // The total read while the notice was up equals the final one, so the application
        // committed before the notice.
        QVERIFY(std::fabs(totalSeen - monthTotal()) < 1e-6);
    }

    // Every record of an applied style's steps in the month holds its step's price, a record
    // added meanwhile too.
    const QString kinds = bulk ? QStringLiteral("('A1','B2','C3')") : QStringLiteral("('A1')");
    // Counts the applied styles' current-month records whose price differs from their step's
    // price, a NULL on either side included. Zero means every one was priced, the record added
    // meanwhile too.
    QCOMPARE(env->rows(QStringLiteral("SELECT count(*) FROM Salary s JOIN Process p ON p.ProductId=s.KindId AND "
                                      "p.Process=s.Process WHERE s.ProcessDate>=? AND s.ProcessDate<? AND s.KindId "
                                      "IN %1 AND s.ProcessPrice IS DISTINCT FROM p.Price")
                           .arg(kinds),
                       {day(now, 1), day(now.addMonths(1), 1)})
                 .at(0)
                 .at(0)
                 .toInt(),
             0);
    // The first A1 step 1 record of the month holds the applied price: 0.125 from the bulk update,
    // or the typed 1.5 from a save.
    QCOMPARE(env->rows(QStringLiteral("SELECT ProcessPrice FROM Salary WHERE KindId='A1' AND Process='工序1' AND "
                                      "ProcessDate>=? AND ProcessDate<?"),
                       {day(now, 1), day(now.addMonths(1), 1)})
                 .at(0)
                 .at(0),
             QVariant(bulk ? 0.125 : 1.5));

    // A1's change line holds its records and their wage total as they are after the application.
    const QVariantList stored = env->rows(QStringLiteral("SELECT count(*), sum(ProductCount*ProcessPrice) FROM Salary "
                                                         "WHERE KindId='A1' AND ProcessDate>=? AND ProcessDate<?"),
                                          {day(now, 1), day(now.addMonths(1), 1)})
                                    .at(0);
    QList<QVariantList> applyLines;
    for (const QVariantList& row : changeLines())
        if (row.at(2) == QStringLiteral("套用工序价格") && row.at(4) == QStringLiteral("A1"))
            applyLines << row;
    QCOMPARE(applyLines.size(), 1);
    // The new values of A1's application line, parsed as JSON, must match the month's count and
    // wage total as they are now.
    const QJsonObject after = QJsonDocument::fromJson(applyLines.at(0).at(6).toString().toUtf8()).object();
    QCOMPARE(after.value(QStringLiteral("Records")).toInt(), stored.at(0).toInt());
    QCOMPARE(after.value(QStringLiteral("WageTotal")).toDouble(), stored.at(1).toDouble());
    LoginUser.clear();
}

// The preview counts a record only when its price changes (none to a price, a price to none or to
// another); a worker is listed only when the wage changes. A record whose step name alone changes
// keeps its price and is counted apart; it still takes the name.
void TestProduce::previewCountsOnlyChangedPrices()
{
    const QDate now = QDate::currentDate();
    addStyle(QStringLiteral("C1"), 3, true); // prices 0.125, 0.25, 0.375
    // Step 1 is priced 0, so 钱七's record goes from no price to 0: its price changes but its wage
    // stays 0.
    env->exec(QStringLiteral("UPDATE Process SET Price=0 WHERE Process='工序1'"));
    // 钱七: none to 0, the wage stays. 孙八: 1.0 to 0.5 and 1.0 to 1.5, the wage stays.
    addWorkerRecord(QStringLiteral("C1"), QStringLiteral("工序1"), QStringLiteral("一组"), 1, QStringLiteral("钱七"), 4,
                    QVariant(), day(now, 1));
    // 孙八: 2 × 0.5 + 4 × 0.25 = 2 before and 2 × 0.25 + 4 × 0.375 = 2 after, so both prices change
    // and the wage does not.
    addWorkerRecord(QStringLiteral("C1"), QStringLiteral("工序2"), QStringLiteral("一组"), 2, QStringLiteral("孙八"), 2,
                    0.5, day(now, 1));
    addWorkerRecord(QStringLiteral("C1"), QStringLiteral("工序3"), QStringLiteral("一组"), 2, QStringLiteral("孙八"), 4,
                    0.25, day(now, 2));
    // 周九: the price as stored, without the step's name. 吴十: 2.0 to 1.5, and a step C1 does not have.
    addWorkerRecord(QStringLiteral("C1"), QStringLiteral("工序2"), QStringLiteral("二组"), 3, QStringLiteral("周九"), 3,
                    0.25, day(now, 3));
    // 吴十: 4 × 0.5 + 1 × 1.0 = 3.0 before and 4 × 0.375 + 1.0 = 2.5 after. 工序9 is not a C1 step and
    // keeps 1.0.
    addWorkerRecord(QStringLiteral("C1"), QStringLiteral("工序3"), QStringLiteral("二组"), 4, QStringLiteral("吴十"), 4,
                    0.5, day(now, 3));
    addWorkerRecord(QStringLiteral("C1"), QStringLiteral("工序9"), QStringLiteral("二组"), 4, QStringLiteral("吴十"), 1,
                    1.0, day(now, 4));
    open();
    env->boxes.expect(kAskBulk, QMessageBox::Yes);
    previewAnswers << true;
    click(form->Button1);
    QCOMPARE(previewsShown.size(), 1);
    const auto yuan = [](double value) { return toolkit::formatNumber(value, toolkit::kYuanMask); };
    // Four records change price (钱七, 孙八 twice, 吴十 on step 3). 周九's record is the one unchanged,
    // and only 吴十's wage moves.
    QCOMPARE(previewsShown.at(0).records,
             now.toString(QStringLiteral("yyyy年MM月")) +
                 QStringLiteral("：将更新4条计件记录，涉及1名员工（另有1条记录单价不变）"));
    QCOMPARE(previewsShown.at(0).rows, (QList<QStringList>{{"二组", "4", "吴十", yuan(3.0), yuan(2.5), yuan(-0.5)}}));
    // Every record of a C1 step takes its step's name, 周九's too, whose price stays.
    QCOMPARE(env->rows(QStringLiteral("SELECT WorkerName, ProcessName, ProcessPrice FROM Salary WHERE Process<>'工序9' "
                                      "ORDER BY id")),
             (QList<QVariantList>{{"钱七", "步骤1", 0.0},
                                  {"孙八", "步骤2", 0.25},
                                  {"孙八", "步骤3", 0.375},
                                  {"周九", "步骤2", 0.25},
                                  {"吴十", "步骤3", 0.375}}));
}

void TestProduce::bulkWithoutRecordsShowsNoPreview()
{
    addStyle(QStringLiteral("A1"), 2, true);
    // The only record lies in the previous month, so the current month has none to price.
    addRecord(QStringLiteral("A1"), 1, day(QDate::currentDate().addMonths(-1), 1));
    open();
    const auto before = tables();
    env->boxes.queueAnswer(QMessageBox::Yes);
    click(form->Button1);
    // The question is followed by the notice that the month has no records to update. No preview
    // opens and nothing is written.
    QCOMPARE(env->boxes.takeTexts(),
             (QStringList{kAskBulk, QStringLiteral("对不起，本月没有需要更新价格的计件记录!")}));
    QVERIFY(previewsShown.isEmpty());
    QCOMPARE(tables(), before);
}

// Every record of the month already holds its step's price, but a step was renamed: the bulk update
// changes no wage, so it shows no preview, and still carries the new name into the records.
void TestProduce::bulkWithNamesOnlyCarriesThemWithoutPreview()
{
    addStyle(QStringLiteral("A1"), 2, true); // prices 0.125, 0.25
    addPricedRecord(QStringLiteral("A1"), QStringLiteral("工序2"), day(QDate::currentDate(), 1), 4, 0.25);
    // Only the step name differs from what the record holds.
    env->exec(QStringLiteral("UPDATE Process SET ProcessName='新名' WHERE ProductId='A1' AND Process='工序2'"));
    open();
    env->boxes.expect(kAskBulk, QMessageBox::Yes);
    click(form->Button1);
    QVERIFY(previewsShown.isEmpty());
    // The record takes the new name and keeps its price.
    QCOMPARE(env->rows(QStringLiteral("SELECT ProcessName, ProcessPrice FROM Salary")),
             (QList<QVariantList>{{"新名", 0.25}}));
}

void TestProduce::saveWithoutRecordsStoresStepsWithoutPreview()
{
    addStyle(QStringLiteral("A1"), 2, true);
    // The only record lies in February, outside the chosen March.
    addRecord(QStringLiteral("A1"), 1, QStringLiteral("2004-02-10"));
    open();
    openSteps(QStringLiteral("A1"));
    setMonth(2004, 3);
    typeIntoCell(0, StepPrice, QStringLiteral("2.5"));
    const auto records = env->rows(QStringLiteral("SELECT * FROM Salary"));
    env->boxes.queueAnswer(QMessageBox::Yes);
    click(form->Process_cmdsave);
    QCOMPARE(env->boxes.takeTexts(), QStringList{askSave(QStringLiteral("2004年03月"))});
    QVERIFY(previewsShown.isEmpty());
    QCOMPARE(stepRows(QStringLiteral("A1")).at(0), (QVariantList{"工序1", "步骤1", 2.5}));
    // The step is stored with the typed price, and Salary is left as it was, row for row.
    QCOMPARE(env->rows(QStringLiteral("SELECT * FROM Salary")), records);
}

// Once the bulk update has found the prices as previewed, another clerk can change none of them
// until it commits: what it writes is what it checked.
void TestProduce::appliedPricesStayUntilCommit()
{
    if (!testsupport::onServer())
        QSKIP("a file database lets one writer in at a time");
    const QDate now = QDate::currentDate();
    addPreviewFixture(now);
    // The preview is built first and passed to the application, which checks the prices against
    // it.
    PricePreview preview;
    QVERIFY(PreviewMonthPrices(now, &preview));
    data::Connection clerk;
    data::DataSet other(QStringLiteral("other"), &clerk);
    QList<bool> stepLocked;
    // The callback reports progress as (done, total). At its first call, with done at 0, another
    // connection tries to lock A1's and B2's step rows without waiting. A failed attempt means the
    // application already holds them.
    QVERIFY(ApplyMonthPrices(
        now,
        [&](int done, int) {
            if (done > 0)
                return;
            for (const QString& kind : {QStringLiteral("A1"), QStringLiteral("B2")}) {
                other.setSql(QStringLiteral("SELECT Id FROM Process WHERE ProductId=? FOR UPDATE NOWAIT"), {kind});
                stepLocked << !other.execSql();
            }
        },
        &preview));
    // Both styles' step rows were held from the first progress report on.
    QCOMPARE(stepLocked, (QList<bool>{true, true}));
    // Committed, the rows are free again.
    other.setSql(QStringLiteral("SELECT Id FROM Process FOR UPDATE NOWAIT"));
    QVERIFY(other.execSql());
}

// Runs every slot of TestProduce, each between init and cleanup.
QTEST_MAIN(TestProduce)
#include "tst_produce.moc"
