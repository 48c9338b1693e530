/*
 * Qt Test suite that drives the worker master-data window through its real widgets against a
 * fixture database built by Env, then checks the Worker table, the grid, the captured message
 * boxes and the change log. Each test gets a fresh Env holding two teams from init(). Tests open
 * the form with open(), type entries with enter(), press grid rows with pick() or pressRow(), and
 * click the form's buttons. cleanup() then requires that the window is gone, that the global
 * WorkerForm pointer is reset, and that every message box was expected and read. Tests that need a
 * second live connection skip themselves unless the database runs on a server.
 */
#include "MasterFixture.h"
#include "data/LoginIdentity.h"
#include "masterdata/Worker.h"
#include "toolkit/Statements.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

using namespace masterfixture;

namespace {
// Expected message box texts, compared exactly against env->boxes.takeTexts(), so any change to
// the wording in the form must be repeated here.
const QString kNameTeamEmpty = QStringLiteral("对不起，员工姓名和班组不能为空!");
const QString kNameTooLong = QStringLiteral("对不起，员工姓名不能超过50个字!");
const QString kMachineEmpty = QStringLiteral("对不起，车床位不能为空!");
const QString kNameRepeated = QStringLiteral("对不起，员工姓名不能有重复!");
const QString kMachineTakenInTeam = QStringLiteral("对不起，车床只能分配一人!");
const QString kPickToChange = QStringLiteral("对不起，请选择所要修改的员工名称!");
const QString kAlreadyInTeam = QStringLiteral("对不起，此员工已分配班组了!");
const QString kMachineTaken = QStringLiteral("对不起，车床已被分配，请另选其他车床!");
const QString kPickToDelete = QStringLiteral("对不起，请选择所要删除的员工名称!");
const QString kAskDelete = QStringLiteral("是否确定要删除此数据?  ");
const QString kTeamGone = QStringLiteral("对不起，该班组已不存在，请重新选择班组!");
const QString kChangedByOther = QStringLiteral("该记录已被其他用户修改，请刷新后重试!");
const QString kDeletedByOther = QStringLiteral("该记录已被其他用户删除!");
} // namespace

// Each slot runs between init() and cleanup(), so no database rows, open window or login name
// carry over from one test to the next.
class TestWorker : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // A new Env per test gives every test an empty database apart from the two teams added
        // next.
        env = std::make_unique<Env>();
        // teamA and teamB keep the ids the database assigned, because Worker rows store DeptId
        // rather than the team name.
        teamA = env->addTeam(QStringLiteral("A组"));
        teamB = env->addTeam(QStringLiteral("B组"));
    }
    void cleanup()
    {
        // form is a QPointer, so it is already null when the window deleted itself, as after
        // cmdexit; deleting a null pointer does nothing.
        delete form;
        // The form's destruction must reset the global WorkerForm, or a later open could reach a
        // dead window.
        QCOMPARE(WorkerForm, nullptr);
        // Fails the test when the form raised a box that no test step expected or answered.
        QCOMPARE(env->boxes.unexpected(), 0);
        // Every box a test triggered must have been read with take() or takeTexts(), so a stray
        // warning cannot pass unnoticed.
        QCOMPARE(env->boxes.take().size(), 0);
        // The form is deleted above while env still exists; only then is the database environment
        // released.
        env.reset();
        // changesAreRecorded sets the global LoginUser, so it is cleared to keep later tests from
        // inheriting it.
        LoginUser.clear();
    }

    void opensWithListsAndControls();
    void addStoresWorkerAsTyped_data();
    void addStoresWorkerAsTyped();
    void addRefusals_data();
    void addRefusals();
    void samePlaceInAnotherTeam();
    void pressCopiesWorkerIntoEntry();
    void pressLeavesUnknownEntriesUnchosen();
    void editWritesEveryField();
    void editRefusals_data();
    void editRefusals();
    void editNameRuleLooksOnlyAtChosenTeam();
    void editNameConflictShowsConflictingRows();
    void deleteRemovesOnlyTheWorker();
    void search_data();
    void search();
    void enterMovesToTeamList();
    void newWindowStartsWithoutSelection();
    void teamGoneAfterOpening_data();
    void teamGoneAfterOpening();
    void teamGoneDuringTheSave_data();
    void teamGoneDuringTheSave();
    void editMeetsOtherClerk_data();
    void editMeetsOtherClerk();
    void deleteMeetsOtherClerk_data();
    void deleteMeetsOtherClerk();
    void changesAreRecorded();
    void failedRecordUndoesTheChange_data();
    void failedRecordUndoesTheChange();

private:
    // The window is kept through the QPointer, which lets tests and cleanup() see when it deletes
    // itself.
    TWorkerForm* open()
    {
        form = new TWorkerForm;
        form->show();
        return form;
    }
    // Selects a worker by name: column 1 of the grid holds names, and the row index found there is
    // pressed like a mouse click.
    void pick(const QString& name)
    {
        const int row = int(gridColumn(form->WorkerGrid, 1).indexOf(name));
        // Reports the missing name in the failure message when the worker is not listed.
        QVERIFY2(row >= 0, qPrintable(name));
        pressRow(form->WorkerGrid, row);
    }
    // Fills the entry fields as a clerk would; findText() returns -1 for an empty or unknown text,
    // which leaves that combo with no current item, the way the refusal rows produce "no team" or
    // "no machine".
    void enter(const QString& name, const QString& team, const QString& machine, QDate date = {})
    {
        form->WorkerName_Edit->setText(name);
        form->DeptName_ComboBox->setCurrentIndex(form->DeptName_ComboBox->findText(team));
        form->Machine_Combobox->setCurrentIndex(form->Machine_Combobox->findText(machine));
        // The default QDate{} is invalid, so the picker keeps whatever date it already shows
        // unless a test passes one.
        if (date.isValid())
            form->EnterDatePicker->setDate(date);
    }
    QList<QVariantList> workers() const
    {
        // Ordered by id, so at(0) is the first worker a test added and at(1) the second, whatever
        // order the grid shows.
        return env->rows(QStringLiteral("SELECT WorkerName, DeptId, MachineId, EnterDate FROM Worker ORDER BY id"));
    }
    QStringList kinds() const
    {
        // The first field of each change line is the change kind, so a refused or undone action
        // must leave this list empty.
        QStringList names;
        for (const QStringList& line : env->changeLines())
            names << line.at(0);
        return names;
    }
    bool entryCleared() const
    {
        // The cleared state the form shows after opening and after each successful add, edit or
        // delete; the date picker is deliberately not part of it.
        return form->WorkerName_Edit->text().isEmpty() && form->DeptName_ComboBox->currentIndex() == -1 &&
               form->Machine_Combobox->currentIndex() == -1;
    }

    // Held by unique_ptr so cleanup() can destroy the environment at a chosen point, after the
    // form.
    std::unique_ptr<Env> env;
    QPointer<TWorkerForm> form;
    qlonglong teamA = 0;
    qlonglong teamB = 0;
};

// Checks the window's layout, lists, tab order and first state, with one worker whose team was
// deleted before opening.
void TestWorker::opensWithListsAndControls()
{
    const qlonglong gone = env->addTeam(QStringLiteral("C组"));
    env->addWorker(QStringLiteral("张三"), teamA, QStringLiteral("1"), QStringLiteral("2004-03-01"));
    env->addWorker(QStringLiteral("李四"), teamB, QStringLiteral("2"), QStringLiteral("2005-12-31"));
    env->addWorker(QStringLiteral("孤儿"), gone, QStringLiteral("3"));
    // Deleting team C leaves 孤儿 pointing at a missing team, which the list below must leave out.
    env->exec(QStringLiteral("DELETE FROM Dept WHERE id=?"), {gone});
    open();
    // The tester keeps checking the grid model's consistency for the rest of the test, including
    // the sort and reload at the end.
    QAbstractItemModelTester tester(form->WorkerGrid->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);

    // Opening the form registers it in the global WorkerForm pointer.
    QCOMPARE(WorkerForm, form.data());
    QCOMPARE(form->windowTitle(), QStringLiteral("员工资料"));
    QCOMPARE(form->size(), QSize(713, 365));
    QCOMPARE(form->WorkerGrid->geometry(), QRect(0, 0, 481, 365));
    // The grid is bound to the shared WorkSource of the data module DM.
    QCOMPARE(form->WorkerGrid->dataSource(), DM->WorkSource);
    QCOMPARE(form->WorkerGrid->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(form->WorkerGrid->editTriggers(), QAbstractItemView::NoEditTriggers);
    const QStringList titles{QStringLiteral("员工编号"), QStringLiteral("员工名称"), QStringLiteral("班组"),
                             QStringLiteral("车床号"), QStringLiteral("入厂日期")};
    // Expected widths of the five columns, in header order.
    const QList<int> widths{63, 119, 79, 81, 103};
    for (int c = 0; c < 5; ++c) {
        QCOMPARE(form->WorkerGrid->model()->headerData(c, Qt::Horizontal).toString(), titles.at(c));
        QCOMPARE(form->WorkerGrid->columnWidth(c), widths.at(c));
    }

    // Newest worker first, with the team name; the worker whose team is gone is missing.
    const QString idB =
        env->rows(QStringLiteral("SELECT id FROM Worker WHERE WorkerName='李四'")).at(0).at(0).toString();
    // Two rows and not three, because the orphaned worker is missing from the list.
    QCOMPARE(gridRows(form->WorkerGrid).size(), 2);
    // 李四 was added after 张三, so the newest-first order puts him in row 0, with the team shown by
    // name.
    QCOMPARE(gridRows(form->WorkerGrid).at(0), (QStringList{idB, QStringLiteral("李四"), QStringLiteral("B组"),
                                                            QStringLiteral("2"), QStringLiteral("2005-12-31")}));
    QCOMPARE(gridColumn(form->WorkerGrid, 1).at(1), QStringLiteral("张三"));

    // Only the two live teams: team C was deleted before the window read its team list.
    QCOMPARE(form->DeptName_ComboBox->count(), 2);
    QCOMPARE(form->DeptName_ComboBox->itemText(0), QStringLiteral("A组"));
    QCOMPARE(form->DeptName_ComboBox->itemText(1), QStringLiteral("B组"));
    // The machine list is fixed at the 100 places "1" to "100".
    QCOMPARE(form->Machine_Combobox->count(), 100);
    QCOMPARE(form->Machine_Combobox->itemText(0), QStringLiteral("1"));
    QCOMPARE(form->Machine_Combobox->itemText(99), QStringLiteral("100"));
    QVERIFY(entryCleared());
    // The date picker starts on today's date.
    QCOMPARE(form->EnterDatePicker->date(), QDate::currentDate());
    QCOMPARE(form->EnterDatePicker->displayFormat(), QStringLiteral("yyyy-MM-dd"));
    QVERIFY(form->EnterDatePicker->calendarPopup());
    // Editing starts disabled until a worker is pressed in the grid; the other buttons are live
    // from the start.
    QVERIFY(!form->cmdedit->isEnabled());
    QVERIFY(form->cmdadd->isEnabled() && form->cmddelete->isEnabled() && form->cmdsearch->isEnabled());

    const QList<std::pair<QString, QString>> labels{{QStringLiteral("Worker_Label"), QStringLiteral("姓    名：")},
                                                    {QStringLiteral("DeptName_Label"), QStringLiteral("班    组：")},
                                                    {QStringLiteral("Machine_Label"), QStringLiteral("车 床 号：")},
                                                    {QStringLiteral("EnterDate_Label"), QStringLiteral("入厂日期：")}};
    // Labels are found by object name, so a renamed label fails here as a null pointer.
    for (const auto& [name, text] : labels)
        QCOMPARE(form->findChild<QLabel*>(name)->text(), text);
    const QList<std::pair<QString, QString>> buttons{{QStringLiteral("cmdadd"), QStringLiteral("新增")},
                                                     {QStringLiteral("cmddelete"), QStringLiteral("删除")},
                                                     {QStringLiteral("cmdedit"), QStringLiteral("编辑")},
                                                     {QStringLiteral("cmdexit"), QStringLiteral("退出")},
                                                     {QStringLiteral("cmdsearch"), QStringLiteral("查询")}};
    for (const auto& [name, text] : buttons)
        QCOMPARE(form->findChild<QPushButton*>(name)->text(), text);

    // Tab order: name, team, date, the four buttons, search box, "查询", grid, machine place.
    const QList<QWidget*> order{form->WorkerName_Edit, form->DeptName_ComboBox, form->EnterDatePicker, form->cmdadd,
                                form->cmddelete,       form->cmdedit,           form->cmdexit,         form->Searchtxt,
                                form->cmdsearch,       form->WorkerGrid,        form->Machine_Combobox};
    // Compares each widget with the one after it; i + 1 < size stops before the last, which has no
    // successor in the list.
    for (int i = 0; i + 1 < order.size(); ++i)
        QCOMPARE(nextTabStop(order.at(i)), order.at(i + 1));

    // Sorting and reloading under the model tester's eye.
    QCOMPARE(form->WorkerGrid->titleClick(1), QStringLiteral("WorkerName DESC"));
    // Searching by a team name filters the reloaded grid down to that team's worker.
    form->Searchtxt->setText(QStringLiteral("A组"));
    click(form->cmdsearch);
    QCOMPARE(gridColumn(form->WorkerGrid, 1), QStringList{QStringLiteral("张三")});
}

// Names that must be stored exactly as typed: quotes that a built SQL string would break on,
// leading and trailing blanks, and the longest allowed length.
void TestWorker::addStoresWorkerAsTyped_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << QStringLiteral("王五");
    QTest::newRow("quotes") << QStringLiteral("O'Brien \"小王\"");
    QTest::newRow("blanks kept") << QStringLiteral(" 王五  ");
    // A single character repeated 50 times, the length limit itself; 51 is refused in addRefusals.
    QTest::newRow("50 characters, the most a name takes") << QString(50, QChar(0x738b));
}

// Adds one worker next to an existing one and checks the row written, the grid and the form state
// after the save.
void TestWorker::addStoresWorkerAsTyped()
{
    QFETCH(QString, name);
    env->addWorker(QStringLiteral("张三"), teamA, QStringLiteral("1"));
    open();
    // 2004-02-29 is a leap day, so the date must pass through the picker and into storage
    // unchanged.
    enter(name, QStringLiteral("B组"), QStringLiteral("17"), QDate(2004, 2, 29));
    click(form->cmdadd);

    QCOMPARE(workers().size(), 2);
    // DeptId holds the id of team B, and the date is stored as yyyy-MM-dd text.
    QCOMPARE(workers().at(1), (QVariantList{name, teamB, QStringLiteral("17"), QStringLiteral("2004-02-29")}));
    // The new worker appears first in the grid; mid(1) skips the database-assigned id column.
    QCOMPARE(gridRows(form->WorkerGrid).at(0).mid(1),
             (QStringList{name, QStringLiteral("B组"), QStringLiteral("17"), QStringLiteral("2004-02-29")}));
    QVERIFY(entryCleared());
    // After a successful add the entry fields clear, but the date picker keeps the last date used.
    QCOMPARE(form->EnterDatePicker->date(), QDate(2004, 2, 29));
    QVERIFY(!form->cmdedit->isEnabled());

    // Found as typed: the same name is refused next time.
    enter(name, QStringLiteral("A组"), QStringLiteral("50"));
    // The second add proves the name was stored unchanged, blanks and quotes included, since the
    // duplicate check finds it.
    click(form->cmdadd);
    QCOMPARE(env->boxes.takeTexts(), QStringList{kNameRepeated});
    QCOMPARE(workers().size(), 2);
}

// Each row is an add that must be refused with exactly one box; the rows also fix the order of the
// checks.
void TestWorker::addRefusals_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("team");
    QTest::addColumn<QString>("machine");
    QTest::addColumn<QString>("message");
    QTest::newRow("no name") << QString() << QStringLiteral("A组") << QStringLiteral("9") << kNameTeamEmpty;
    // A name of only blanks counts as empty, although blanks around a real name are stored as
    // typed.
    QTest::newRow("blank name") << QStringLiteral("  ") << QStringLiteral("A组") << QStringLiteral("9")
                                << kNameTeamEmpty;
    QTest::newRow("no team") << QStringLiteral("王五") << QString() << QStringLiteral("9") << kNameTeamEmpty;
    // With everything empty the name-and-team message wins, so that check runs before the machine
    // check.
    QTest::newRow("nothing") << QString() << QString() << QString() << kNameTeamEmpty;
    QTest::newRow("no machine") << QStringLiteral("王五") << QStringLiteral("A组") << QString() << kMachineEmpty;
    // Adding refuses a name that exists in any team, not only in the chosen one.
    QTest::newRow("name in another team")
        << QStringLiteral("张三") << QStringLiteral("B组") << QStringLiteral("9") << kNameRepeated;
    // tom collides with the stored Tom, so the add's duplicate check ignores letter case.
    QTest::newRow("name, other case") << QStringLiteral("tom") << QStringLiteral("A组") << QStringLiteral("9")
                                      << kNameRepeated;
    // Place 5 in team A belongs to 张三, and a place may hold one worker per team.
    QTest::newRow("machine taken in team")
        << QStringLiteral("王五") << QStringLiteral("A组") << QStringLiteral("5") << kMachineTakenInTeam;
    // One character over the 50-character limit.
    QTest::newRow("51 characters") << QString(51, QChar(0x738b)) << QStringLiteral("A组") << QStringLiteral("9")
                                   << kNameTooLong;
    QTest::newRow("U+0000") << QStringLiteral("王") + QChar(0) + QStringLiteral("五") << QStringLiteral("A组")
                            << QStringLiteral("9") << QStringLiteral("对不起，员工姓名中不能含有空字符(U+0000)!");
}

// A refused add writes no row, records no change, keeps the typed name and leaves the grid
// untouched.
void TestWorker::addRefusals()
{
    QFETCH(QString, name);
    QFETCH(QString, team);
    QFETCH(QString, machine);
    QFETCH(QString, message);
    env->addWorker(QStringLiteral("张三"), teamA, QStringLiteral("5"));
    env->addWorker(QStringLiteral("Tom"), teamB, QStringLiteral("1"));
    open();
    // The grid is captured before the click so the test can show that a refusal does not reload or
    // alter it.
    const auto before = gridRows(form->WorkerGrid);
    enter(name, team, machine);
    click(form->cmdadd);

    QCOMPARE(env->boxes.takeTexts(), QStringList{message});
    QCOMPARE(workers().size(), 2);
    QCOMPARE(kinds(), QStringList());
    QCOMPARE(form->WorkerName_Edit->text(), name);
    QCOMPARE(gridRows(form->WorkerGrid), before);
}

// The add and edit rules disagree on machine places: adding checks only the chosen team, while
// editing counts the place in every team.
void TestWorker::samePlaceInAnotherTeam()
{
    env->addWorker(QStringLiteral("张三"), teamA, QStringLiteral("5"));
    open();
    enter(QStringLiteral("李四"), QStringLiteral("B组"), QStringLiteral("5"));
    // Place 5 is taken only in team A, so adding 李四 to team B with place 5 succeeds.
    click(form->cmdadd);
    QCOMPARE(workers().size(), 2);
    QCOMPARE(workers().at(1).mid(0, 3), (QVariantList{QStringLiteral("李四"), teamB, QStringLiteral("5")}));

    // Editing the new worker without any change: the edit rule counts machine place 5 in team A.
    pick(QStringLiteral("李四"));
    // The unchanged edit is refused with kMachineTaken because 张三 still holds place 5 in team A.
    click(form->cmdedit);
    QCOMPARE(env->boxes.takeTexts(), QStringList{kMachineTaken});
    QCOMPARE(workers().size(), 2);
    QCOMPARE(gridRows(form->WorkerGrid).size(), 2);
}

// A grid press copies the worker into the entry fields and enables editing.
void TestWorker::pressCopiesWorkerIntoEntry()
{
    const qlonglong id =
        env->addWorker(QStringLiteral("张三"), teamB, QStringLiteral("100"), QStringLiteral("2003-07-15"));
    env->addWorker(QStringLiteral("李四"), teamA, QStringLiteral("2"));
    open();
    // A right-button press on column 3 still selects the row, so the copy does not depend on the
    // mouse button or the column pressed.
    pressRow(form->WorkerGrid, 1, Qt::RightButton, 3);

    // The form keeps the pressed worker's database id for the later edit or delete.
    QCOMPARE(form->SelectedWorkerId, QVariant(id));
    QCOMPARE(form->WorkerName_Edit->text(), QStringLiteral("张三"));
    QCOMPARE(form->DeptName_ComboBox->currentText(), QStringLiteral("B组"));
    QCOMPARE(form->Machine_Combobox->currentText(), QStringLiteral("100"));
    QCOMPARE(form->EnterDatePicker->date(), QDate(2003, 7, 15));
    QVERIFY(form->cmdedit->isEnabled());

    // A result without the list's columns in the shared dataset: a press changes nothing.
    QVERIFY(OpenQuery(DM->WorkerQuery, QStringLiteral("Select Id From Dept")));
    pressRow(form->WorkerGrid, 0);
    QCOMPARE(form->SelectedWorkerId, QVariant(id));
    QCOMPARE(form->WorkerName_Edit->text(), QStringLiteral("张三"));
    QCOMPARE(form->DeptName_ComboBox->currentText(), QStringLiteral("B组"));
}

// A pressed worker whose team or machine place is missing from the combos leaves that combo with
// no item chosen, instead of keeping a stale choice.
void TestWorker::pressLeavesUnknownEntriesUnchosen()
{
    open();
    // The team came after the window opened; the machine place is outside 1 to 100.
    const qlonglong late = env->addTeam(QStringLiteral("后来组"));
    env->addWorker(QStringLiteral("王五"), late, QStringLiteral("101"));
    form->WorkerName_Edit->setText(QStringLiteral("x"));
    // Both combos are given a choice first, so the checks below show that the press clears them.
    form->DeptName_ComboBox->setCurrentIndex(0);
    form->Machine_Combobox->setCurrentIndex(0);
    click(form->cmdsearch); // the unfiltered search reloads the list
    pick(QStringLiteral("王五"));

    QCOMPARE(form->WorkerName_Edit->text(), QStringLiteral("王五"));
    QCOMPARE(form->DeptName_ComboBox->currentIndex(), -1);
    QCOMPARE(form->Machine_Combobox->currentIndex(), -1);
    click(form->cmdedit);
    // With no team chosen the edit is refused by the name-and-team check.
    QCOMPARE(env->boxes.takeTexts(), QStringList{kNameTeamEmpty});
}

// An edit rewrites every field of the picked worker and leaves the other worker alone.
void TestWorker::editWritesEveryField()
{
    const qlonglong id =
        env->addWorker(QStringLiteral("张三"), teamA, QStringLiteral("1"), QStringLiteral("2004-03-01"));
    env->addWorker(QStringLiteral("李四"), teamA, QStringLiteral("2"));
    open();
    pick(QStringLiteral("张三"));
    // The name contains a single quote, which must reach the database intact.
    enter(QStringLiteral("张'三丰"), QStringLiteral("B组"), QStringLiteral("7"), QDate(2006, 1, 2));
    click(form->cmdedit);

    QCOMPARE(
        env->rows(QStringLiteral("SELECT WorkerName, DeptId, MachineId, EnterDate FROM Worker WHERE id=?"), {id}),
        (QList<QVariantList>{{QStringLiteral("张'三丰"), teamB, QStringLiteral("7"), QStringLiteral("2006-01-02")}}));
    // workers() is ordered by id, so at(1) is 李四, whom the edit must not touch.
    QCOMPARE(workers().at(1).at(0).toString(), QStringLiteral("李四"));
    QVERIFY(entryCleared());
    QVERIFY(!form->cmdedit->isEnabled());
    // After the save the entries clear, but SelectedWorkerId still holds the edited worker's id.
    QCOMPARE(form->SelectedWorkerId, QVariant(id));
    QVERIFY(gridColumn(form->WorkerGrid, 1).contains(QStringLiteral("张'三丰")));

    // Editing without changes passes both checks when nobody else conflicts.
    pick(QStringLiteral("张'三丰"));
    // Saving the picked worker unchanged passes both the name check and the machine check, since
    // no other worker conflicts.
    click(form->cmdedit);
    QCOMPARE(env->rows(QStringLiteral("SELECT WorkerName, MachineId FROM Worker WHERE id=?"), {id}),
             (QList<QVariantList>{{QStringLiteral("张'三丰"), QStringLiteral("7")}}));
    // A save that changed nothing is no change to record.
    QCOMPARE(kinds(), QStringList{change::kEditWorker});
}

// Each row is an edit that must be refused with one box, leaving the stored rows unchanged.
void TestWorker::editRefusals_data()
{
    QTest::addColumn<bool>("picked");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("team");
    QTest::addColumn<QString>("machine");
    QTest::addColumn<QString>("message");
    // With nothing picked the edit button is enabled by hand, so the form's own selection check is
    // reached.
    QTest::newRow("nothing picked") << false << QStringLiteral("张三") << QStringLiteral("A组") << QStringLiteral("1")
                                    << kPickToChange;
    QTest::newRow("blank name") << true << QStringLiteral(" ") << QStringLiteral("A组") << QStringLiteral("1")
                                << kNameTeamEmpty;
    QTest::newRow("no team") << true << QStringLiteral("张三") << QString() << QStringLiteral("1") << kNameTeamEmpty;
    QTest::newRow("no machine") << true << QStringLiteral("张三") << QStringLiteral("A组") << QString()
                                << kMachineEmpty;
    // Place 8 belongs to 李四 in team B, and editing refuses it even for team A, because the edit
    // checks places in every team.
    QTest::newRow("machine of another team")
        << true << QStringLiteral("张三") << QStringLiteral("A组") << QStringLiteral("8") << kMachineTaken;
    QTest::newRow("51 characters") << true << QString(51, QChar(0x738b)) << QStringLiteral("A组") << QStringLiteral("1")
                                   << kNameTooLong;
}

// A refused edit keeps the stored rows, records nothing, keeps both grid rows and leaves the edit
// button enabled for another try.
void TestWorker::editRefusals()
{
    QFETCH(bool, picked);
    QFETCH(QString, name);
    QFETCH(QString, team);
    QFETCH(QString, machine);
    QFETCH(QString, message);
    env->addWorker(QStringLiteral("张三"), teamA, QStringLiteral("1"));
    env->addWorker(QStringLiteral("李四"), teamB, QStringLiteral("8"));
    // Captured before opening so the comparison covers every column of both workers.
    const auto stored = workers();
    open();
    if (picked)
        pick(QStringLiteral("张三"));
    else
        form->cmdedit->setEnabled(true); // "编辑" checks the selection itself
    enter(name, team, machine);
    click(form->cmdedit);

    QCOMPARE(env->boxes.takeTexts(), QStringList{message});
    QCOMPARE(workers(), stored);
    QCOMPARE(kinds(), QStringList());
    QCOMPARE(gridRows(form->WorkerGrid).size(), 2);
    QVERIFY(form->cmdedit->isEnabled());
}

// Editing checks the new name only against the chosen team, unlike adding, which checks every
// team.
void TestWorker::editNameRuleLooksOnlyAtChosenTeam()
{
    const qlonglong id = env->addWorker(QStringLiteral("张三"), teamA, QStringLiteral("1"));
    env->addWorker(QStringLiteral("李四"), teamB, QStringLiteral("2"));
    open();
    pick(QStringLiteral("张三"));
    // A name that exists only in another team is accepted when editing (adding would refuse it),
    // and workers of that name never block the machine place.
    enter(QStringLiteral("李四"), QStringLiteral("A组"), QStringLiteral("2"));
    click(form->cmdedit);
    // The picked worker now carries the other team's name and machine place, stored under team A.
    QCOMPARE(env->rows(QStringLiteral("SELECT WorkerName, DeptId, MachineId FROM Worker WHERE id=?"), {id}),
             (QList<QVariantList>{{QStringLiteral("李四"), teamA, QStringLiteral("2")}}));
}

// When the chosen team already has a worker of the new name, the edit is refused with
// kAlreadyInTeam and the grid is left showing the check's own result.
void TestWorker::editNameConflictShowsConflictingRows()
{
    env->addWorker(QStringLiteral("张三"), teamA, QStringLiteral("1"));
    const qlonglong other = env->addWorker(QStringLiteral("李四"), teamB, QStringLiteral("2"));
    open();
    pick(QStringLiteral("张三"));
    const QVariant picked = form->SelectedWorkerId;
    // 李四 already exists in team B, the team chosen here.
    enter(QStringLiteral("李四"), QStringLiteral("B组"), QStringLiteral("3"));
    click(form->cmdedit);

    QCOMPARE(env->boxes.takeTexts(), QStringList{kAlreadyInTeam});
    // The picked worker keeps his old name after the refusal.
    QCOMPARE(env->rows(QStringLiteral("SELECT WorkerName FROM Worker WHERE id=?"), {picked}).at(0).at(0),
             QVariant(QStringLiteral("张三")));
    // The grid shows the conflicting worker from the check, with an empty team column.
    QCOMPARE(gridRows(form->WorkerGrid), (QList<QStringList>{{QString::number(other), QStringLiteral("李四"), QString(),
                                                              QStringLiteral("2"), QStringLiteral("2004-03-01")}}));
    // A press on that row changes nothing.
    pressRow(form->WorkerGrid, 0);
    // Neither the selection nor the typed machine place changes on that press.
    QCOMPARE(form->SelectedWorkerId, picked);
    QCOMPARE(form->Machine_Combobox->currentText(), QStringLiteral("3"));
}

// Deletion asks first, removes only the picked Worker row, and leaves other tables that mention
// the worker by name alone.
void TestWorker::deleteRemovesOnlyTheWorker()
{
    env->addWorker(QStringLiteral("张三"), teamA, QStringLiteral("1"));
    env->addWorker(QStringLiteral("李四"), teamA, QStringLiteral("2"));
    // A Salary row that refers to 张三 by name and team name; it must survive his deletion.
    env->exec(QStringLiteral("INSERT INTO Salary (WorkerName, DeptName) VALUES ('张三', 'A组')"));
    open();
    // With nothing picked the delete is refused before any question is asked.
    click(form->cmddelete);
    QCOMPARE(env->boxes.takeTexts(), QStringList{kPickToDelete});

    pick(QStringLiteral("张三"));
    // Answering No to the question leaves both workers in place.
    env->boxes.queueAnswer(QMessageBox::No);
    click(form->cmddelete);
    QCOMPARE(env->boxes.takeTexts(), QStringList{kAskDelete});
    QCOMPARE(workers().size(), 2);

    env->boxes.queueAnswer(QMessageBox::Yes);
    click(form->cmddelete);
    // The confirmed delete shows only the question box, captioned 提示 with Yes and No buttons, and
    // no box after it.
    const auto boxes = env->boxes.take();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).caption, QStringLiteral("提示"));
    QCOMPARE(boxes.at(0).buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(workers().size(), 1);
    QCOMPARE(workers().at(0).at(0).toString(), QStringLiteral("李四"));
    // The Salary row is still there, so the delete does not spread to rows that match the worker's
    // name.
    QCOMPARE(env->rows(QStringLiteral("SELECT count(*) FROM Salary")).at(0).at(0).toInt(), 1);
    QCOMPARE(gridColumn(form->WorkerGrid, 1), QStringList{QStringLiteral("李四")});
    QVERIFY(entryCleared());
    QVERIFY(!form->cmdedit->isEnabled());
}

// Search matches the typed text as a substring of the worker name, the team name and the machine
// place, and treats LIKE wildcard characters as plain text.
void TestWorker::search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("found");
    // "1" finds names containing 1 and places 1, 10, 21 and 100, but not m2 on place 2.
    QTest::newRow("machine places and names")
        << QStringLiteral("1")
        << QStringList{QStringLiteral("m1"), QStringLiteral("m10"), QStringLiteral("m21"), QStringLiteral("m100"),
                       QStringLiteral("name1")};
    // A team name finds both workers of team B.
    QTest::newRow("team name") << QStringLiteral("B组") << QStringList{QStringLiteral("m21"), QStringLiteral("m2")};
    QTest::newRow("quote") << QStringLiteral("'") << QStringList{QStringLiteral("o'k")};
    // % finds only the name containing it, not every worker.
    QTest::newRow("percent is literal") << QStringLiteral("%") << QStringList{QStringLiteral("50%")};
    // m_ would match every name starting with m if _ were a wildcard; only m_x matches.
    QTest::newRow("underscore is literal") << QStringLiteral("m_") << QStringList{QStringLiteral("m_x")};
    QTest::newRow("backslash is literal") << QStringLiteral("\\") << QStringList{QStringLiteral("a\\b")};
    // An empty search lists every worker.
    QTest::newRow("no text: all") << QString()
                                  << QStringList{QStringLiteral("m1"),   QStringLiteral("m10"),   QStringLiteral("m21"),
                                                 QStringLiteral("m100"), QStringLiteral("name1"), QStringLiteral("m2"),
                                                 QStringLiteral("o'k"),  QStringLiteral("50%"),   QStringLiteral("m_x"),
                                                 QStringLiteral("a\\b")};
}

void TestWorker::search()
{
    QFETCH(QString, text);
    QFETCH(QStringList, found);
    env->addWorker(QStringLiteral("m1"), teamA, QStringLiteral("1"));
    env->addWorker(QStringLiteral("m10"), teamA, QStringLiteral("10"));
    env->addWorker(QStringLiteral("m21"), teamB, QStringLiteral("21"));
    env->addWorker(QStringLiteral("m100"), teamA, QStringLiteral("100"));
    env->addWorker(QStringLiteral("name1"), teamA, QStringLiteral("3"));
    env->addWorker(QStringLiteral("m2"), teamB, QStringLiteral("2"));
    env->addWorker(QStringLiteral("o'k"), teamA, QStringLiteral("4"));
    env->addWorker(QStringLiteral("50%"), teamA, QStringLiteral("5"));
    env->addWorker(QStringLiteral("m_x"), teamA, QStringLiteral("6"));
    env->addWorker(QStringLiteral("a\\b"), teamA, QStringLiteral("7"));
    open();
    form->Searchtxt->setText(text);
    click(form->cmdsearch);
    // Both lists are sorted before comparing, so the test ignores the grid's order.
    QStringList names = gridColumn(form->WorkerGrid, 1);
    names.sort();
    found.sort();
    QCOMPARE(names, found);
}

// Return in the name box or the search box moves focus to the team list.
void TestWorker::enterMovesToTeamList()
{
    env->addWorker(QStringLiteral("m1"), teamA, QStringLiteral("1"));
    open();
    // Keyboard focus only moves inside the active window, so the test activates it and waits
    // before typing.
    QApplication::setActiveWindow(form);
    QVERIFY(QTest::qWaitForWindowActive(form));
    for (QLineEdit* box : {form->WorkerName_Edit, form->Searchtxt}) {
        box->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), box);
        // Search text that matches no worker, so a search started by Return would empty the grid.
        if (box == form->Searchtxt)
            box->setText(QStringLiteral("none"));
        QTest::keyClick(box, Qt::Key_Return);
        // After Return, focus is on the team combo for both line edits.
        QCOMPARE(QApplication::focusWidget(), form->DeptName_ComboBox);
    }
    // Enter in the search box starts no search.
    QCOMPARE(gridRows(form->WorkerGrid).size(), 1);
}

// Closing the window forgets its selection; a new window starts with nothing picked.
void TestWorker::newWindowStartsWithoutSelection()
{
    env->addWorker(QStringLiteral("张三"), teamA, QStringLiteral("1"));
    open();
    pick(QStringLiteral("张三"));
    QVERIFY(!form->SelectedWorkerId.isNull());
    click(form->cmdexit);
    // The exit button closes the window, and its deletion happens later, so QTRY waits for the
    // QPointer to go null.
    QTRY_VERIFY(form.isNull());
    QCOMPARE(WorkerForm, nullptr);

    open();
    QVERIFY(form->SelectedWorkerId.isNull());
    // The new window has no selection, so delete asks the clerk to pick a worker and deletes
    // nothing.
    click(form->cmddelete);
    QCOMPARE(env->boxes.takeTexts(), QStringList{kPickToDelete});
    QCOMPARE(workers().size(), 1);
}

// The two actions crossed with the two ways team A can vanish after the window listed it.
void TestWorker::teamGoneAfterOpening_data()
{
    QTest::addColumn<bool>("edit");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("add, team renamed") << false << false;
    QTest::newRow("add, team deleted") << false << true;
    QTest::newRow("edit, team renamed") << true << false;
    QTest::newRow("edit, team deleted") << true << true;
}

// A save naming a team that was renamed or deleted since the window read its list is refused, the
// team list is read again, and the typed entry stays.
void TestWorker::teamGoneAfterOpening()
{
    QFETCH(bool, edit);
    QFETCH(bool, deleted);
    env->addWorker(QStringLiteral("张三"), teamB, QStringLiteral("1"));
    open();
    if (edit)
        pick(QStringLiteral("张三"));
    // Captured after the optional pick and before team A changes.
    const auto stored = workers();
    // The team window changes team A while this window still lists it.
    if (deleted)
        env->exec(QStringLiteral("DELETE FROM Dept WHERE id=?"), {teamA});
    else
        env->exec(QStringLiteral("UPDATE Dept SET DeptName='X组' WHERE id=?"), {teamA});
    // A组 is still in the window's list, though the database no longer has a team by that name.
    enter(QStringLiteral("王五"), QStringLiteral("A组"), QStringLiteral("2"));
    click(edit ? form->cmdedit : form->cmdadd);

    QCOMPARE(env->boxes.takeTexts(), QStringList{kTeamGone});
    QCOMPARE(workers(), stored);
    QCOMPARE(kinds(), QStringList());
    // No worker may end up pointing at a team id missing from Dept.
    QCOMPARE(env->rows(QStringLiteral("SELECT count(*) FROM Worker WHERE DeptId NOT IN (SELECT id FROM Dept)"))
                 .at(0)
                 .at(0)
                 .toInt(),
             0);
    // The team list is read again, nothing chosen; the typed entry stays for another try.
    QStringList teamNames;
    for (int i = 0; i < form->DeptName_ComboBox->count(); ++i)
        teamNames << form->DeptName_ComboBox->itemText(i);
    // The reloaded list holds the renamed team under its new name, or lacks the deleted one.
    QCOMPARE(teamNames, deleted ? QStringList{QStringLiteral("B组")}
                                : (QStringList{QStringLiteral("X组"), QStringLiteral("B组")}));
    // The reloaded list has no team chosen, so the clerk must choose again.
    QCOMPARE(form->DeptName_ComboBox->currentIndex(), -1);
    QCOMPARE(form->WorkerName_Edit->text(), QStringLiteral("王五"));
    QCOMPARE(gridColumn(form->WorkerGrid, 1), QStringList{QStringLiteral("张三")});

    // With the team chosen again from the fresh list the worker is stored under it.
    form->DeptName_ComboBox->setCurrentIndex(form->DeptName_ComboBox->findText(QStringLiteral("B组")));
    click(edit ? form->cmdedit : form->cmdadd);
    QCOMPARE(env->boxes.takeTexts(), QStringList());
    // For an edit the picked 张三 becomes 王五; for an add 王五 is new; in both cases he ends up under
    // team B.
    QCOMPARE(env->rows(QStringLiteral("SELECT DeptId FROM Worker WHERE WorkerName='王五'")),
             (QList<QVariantList>{{teamB}}));
    // Only the successful save is recorded, with the kind of the action taken.
    QCOMPARE(kinds(), QStringList{edit ? change::kEditWorker : change::kAddWorker});
}

void TestWorker::teamGoneDuringTheSave_data()
{
    QTest::addColumn<bool>("edit");
    QTest::addColumn<QString>("other"); // the other clerk's statement on team A, committed during the save
    QTest::newRow("add, team deleted") << false << "DELETE FROM Dept WHERE id=?";
    QTest::newRow("add, team renamed") << false << "UPDATE Dept SET DeptName='X组' WHERE id=?";
    QTest::newRow("edit, team deleted") << true << "DELETE FROM Dept WHERE id=?";
    QTest::newRow("edit, team renamed") << true << "UPDATE Dept SET DeptName='X组' WHERE id=?";
}

// Another connection changes team A after the save has looked the team up but before the save
// writes the worker; the save must still end with kTeamGone and nothing written.
void TestWorker::teamGoneDuringTheSave()
{
    if (!testsupport::onServer())
        QSKIP("a database file has one program at a time");
    QFETCH(bool, edit);
    QFETCH(QString, other);
    env->addWorker(QStringLiteral("张三"), teamB, QStringLiteral("1"));
    open();
    if (edit)
        pick(QStringLiteral("张三"));
    const auto stored = workers();
    enter(QStringLiteral("王五"), QStringLiteral("A组"), QStringLiteral("2"));
    // The other clerk has changed team A but not yet committed; the commit lands while the save
    // runs, after the save has looked for the team.
    testsupport::HeldTransaction otherClerk(env->db());
    // The statement runs inside the held transaction and stays uncommitted until commitAfter()
    // fires during the click.
    otherClerk.exec(other, {teamA});
    otherClerk.commitAfter(400);
    click(edit ? form->cmdedit : form->cmdadd);
    // Waits for the other connection's commit before checking, so the results do not depend on
    // timing.
    otherClerk.waitForCommit();

    // The save waited for the team's fate, and found the team gone from under its name.
    QCOMPARE(env->boxes.takeTexts(), QStringList{kTeamGone});
    QCOMPARE(workers(), stored);
    QCOMPARE(kinds(), QStringList());
    QCOMPARE(env->rows(QStringLiteral("SELECT count(*) FROM Worker WHERE DeptId NOT IN (SELECT id FROM Dept)")),
             QList<QVariantList>{{0}});
    QCOMPARE(form->WorkerName_Edit->text(), QStringLiteral("王五"));
}

// Each row is a change by another connection between the pick and the save; only a change to the
// picked worker refuses the edit.
void TestWorker::editMeetsOtherClerk_data()
{
    QTest::addColumn<QString>("other"); // the other clerk's statement on 张三, between the pick and the save
    QTest::addColumn<bool>("refused");
    QTest::newRow("worker changed") << "UPDATE Worker SET MachineId=9 WHERE WorkerName='张三'" << true;
    QTest::newRow("worker deleted") << "DELETE FROM Worker WHERE WorkerName='张三'" << true;
    QTest::newRow("another worker changed") << "UPDATE Worker SET MachineId=9 WHERE WorkerName='李四'" << false;
}

// An edit is refused when the picked worker changed or vanished since the pick, and goes through
// after a fresh pick.
void TestWorker::editMeetsOtherClerk()
{
    if (!testsupport::onServer())
        QSKIP("a database file has one program at a time");
    QFETCH(QString, other);
    QFETCH(bool, refused);
    env->addWorker(QStringLiteral("张三"), teamA, QStringLiteral("1"), QStringLiteral("2004-03-01"));
    env->addWorker(QStringLiteral("李四"), teamA, QStringLiteral("2"), QStringLiteral("2004-03-01"));
    open();
    // Picks 张三 and types the same edit each time, so the retry repeats the first attempt exactly.
    const auto typeTheEdit = [this] {
        pick(QStringLiteral("张三"));
        enter(QStringLiteral("张三丰"), QStringLiteral("B组"), QStringLiteral("5"), QDate(2006, 7, 8));
    };
    typeTheEdit();
    // The other connection's change, made after the pick and before the save.
    env->exec(other);
    const auto othersWorkers = workers();
    // The row expected after a successful edit of 张三.
    const QVariantList saved{"张三丰", teamB, 5, "2006-07-08"};
    if (!refused) {
        click(form->cmdedit);
        // A change to another worker does not block the edit of 张三, who stays first by id.
        QCOMPARE(workers().at(0), saved);
        QCOMPARE(kinds(), QStringList{change::kEditWorker});
        return;
    }

    // The refusal box is expected rather than counted as unexpected by cleanup().
    env->boxes.expect(kChangedByOther);
    click(form->cmdedit);
    // Nothing saved, nothing recorded; the typed values stay for another try.
    QCOMPARE(workers(), othersWorkers);
    QCOMPARE(kinds(), QStringList());
    QCOMPARE(form->WorkerName_Edit->text(), QStringLiteral("张三丰"));
    QCOMPARE(form->DeptName_ComboBox->currentText(), QStringLiteral("B组"));
    QCOMPARE(form->Machine_Combobox->currentText(), QStringLiteral("5"));
    QCOMPARE(form->EnterDatePicker->date(), QDate(2006, 7, 8));

    // A fresh pick of the worker as he is now, and the same save goes through.
    if (othersWorkers.size() < 2)
        return; // nothing left to pick
    typeTheEdit();
    click(form->cmdedit);
    QCOMPARE(workers().at(0), saved);
    // The line holds the worker as the other clerk left him.
    const QList<QStringList> lines = env->changeLines();
    QCOMPARE(lines.size(), 1);
    // Field 3 of a change line holds the row before the change, which here carries machine place 9
    // from the other connection.
    QVERIFY2(lines.at(0).at(3).contains(QStringLiteral("\"MachineId\":\"9\"")), qPrintable(lines.at(0).at(3)));
}

// Each row is a change by another connection between the pick and the delete, paired with the
// boxes the clerk then sees.
void TestWorker::deleteMeetsOtherClerk_data()
{
    QTest::addColumn<QString>("other");
    QTest::addColumn<QStringList>("boxes");
    // When the worker is already gone, the confirmed delete is followed by kDeletedByOther.
    QTest::newRow("worker deleted") << "DELETE FROM Worker WHERE WorkerName='张三'"
                                    << QStringList{kAskDelete, kDeletedByOther};
    // A worker changed meanwhile goes all the same: deleting is what the clerk asked for.
    QTest::newRow("worker changed") << "UPDATE Worker SET MachineId=9 WHERE WorkerName='张三'"
                                    << QStringList{kAskDelete};
}

// A delete finds the picked worker deleted or changed by another connection since the pick.
void TestWorker::deleteMeetsOtherClerk()
{
    if (!testsupport::onServer())
        QSKIP("a database file has one program at a time");
    QFETCH(QString, other);
    QFETCH(QStringList, boxes);
    env->addWorker(QStringLiteral("张三"), teamA, QStringLiteral("1"));
    env->addWorker(QStringLiteral("李四"), teamA, QStringLiteral("2"));
    open();
    pick(QStringLiteral("张三"));
    // Runs after the pick, so the form's selection no longer matches the stored row.
    env->exec(other);
    env->boxes.queueAnswer(QMessageBox::Yes);
    click(form->cmddelete);
    // The stop box and no failure box; the other worker stays.
    QCOMPARE(env->boxes.takeTexts(), boxes);
    // Only 李四 remains in both cases, and the grid agrees.
    QCOMPARE(env->rows(QStringLiteral("SELECT WorkerName FROM Worker")), QList<QVariantList>{{"李四"}});
    QCOMPARE(gridColumn(form->WorkerGrid, 1), QStringList{"李四"});
    // Only a delete that deleted the worker is recorded.
    QCOMPARE(kinds(), boxes.size() == 1 ? QStringList{change::kDeleteWorker} : QStringList());
}

// Each successful add, edit and delete writes one change line: kind, table, key, row before, row
// after, a NULL field and the author.
void TestWorker::changesAreRecorded()
{
    // A login name is set only to show that the author comes from testsupport::changeAuthor().
    LoginUser = QStringLiteral("小王");
    env->addWorker(QStringLiteral("张三"), teamA, QStringLiteral("1"));
    open();
    enter(QStringLiteral("O\"Brien 小王"), QStringLiteral("B组"), QStringLiteral("17"), QDate(2004, 2, 29));
    click(form->cmdadd);
    // The new worker has the highest id, since it was the last one added.
    const qlonglong id = env->rows(QStringLiteral("SELECT max(id) FROM Worker")).at(0).at(0).toLongLong();
    pick(QStringLiteral("O\"Brien 小王"));
    enter(QStringLiteral("王五"), QStringLiteral("A组"), QStringLiteral("3"), QDate(2005, 1, 2));
    click(form->cmdedit);
    pick(QStringLiteral("王五"));
    env->boxes.queueAnswer(QMessageBox::Yes);
    click(form->cmddelete);
    QCOMPARE(env->boxes.takeTexts(), QStringList{kAskDelete});

    const QString key = QString::number(id);
    // A JSON image of the added row; the double quote in the name is escaped as \" and DeptId is a
    // number while MachineId is text.
    const QString added = QStringLiteral(R"({"id":%1,"WorkerName":"O\"Brien 小王","DeptId":%2,"MachineId":"17",)"
                                         R"("EnterDate":"2004-02-29"})")
                              .arg(id)
                              .arg(teamB);
    const QString edited =
        QStringLiteral(R"({"id":%1,"WorkerName":"王五","DeptId":%2,"MachineId":"3","EnterDate":"2005-01-02"})")
            .arg(id)
            .arg(teamA);
    const QString null = QStringLiteral("NULL");
    const QString user = testsupport::changeAuthor();
    // The edit's before image is the add's after image, and the delete's before image is the
    // edit's after image.
    const QList<QStringList> expected{
        {change::kAddWorker, "Worker", key, null, added, null, user},
        {change::kEditWorker, "Worker", key, added, edited, null, user},
        {change::kDeleteWorker, "Worker", key, edited, null, null, user},
    };
    const QList<QStringList> lines = env->changeLines();
    QCOMPARE(lines.size(), expected.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        QCOMPARE(lines.at(i), expected.at(i));
}

void TestWorker::failedRecordUndoesTheChange_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("add") << "add";
    QTest::newRow("edit") << "edit";
    QTest::newRow("delete") << "delete";
}

// When writing the change line fails, the worker change made in the same save must be undone, and
// a failure box names the failing statement.
void TestWorker::failedRecordUndoesTheChange()
{
    QFETCH(QString, action);
    env->addWorker(QStringLiteral("张三"), teamA, QStringLiteral("1"));
    const auto stored = workers();
    // The trigger refuses every insert into ChangeLog, so each action's recording step fails.
    testsupport::addRefusingTrigger(env->db(), QStringLiteral("BEFORE INSERT ON ChangeLog"));
    open();
    if (action == QLatin1String("add")) {
        enter(QStringLiteral("王五"), QStringLiteral("B组"), QStringLiteral("2"));
        click(form->cmdadd);
    } else if (action == QLatin1String("edit")) {
        pick(QStringLiteral("张三"));
        enter(QStringLiteral("王五"), QStringLiteral("B组"), QStringLiteral("2"));
        click(form->cmdedit);
    } else {
        pick(QStringLiteral("张三"));
        env->boxes.queueAnswer(QMessageBox::Yes);
        click(form->cmddelete);
    }

    // The failure box for the record's line, and the worker as he was.
    const QStringList texts = env->boxes.takeTexts();
    // The failure box is the last one, after the delete question when there is one, and its text
    // contains the failing statement.
    QVERIFY2(!texts.isEmpty() && texts.last().contains(QStringLiteral("Insert Into ChangeLog")),
             qPrintable(texts.join(QLatin1Char('|'))));
    // The Worker table is back to its state before the action, whichever action it was.
    QCOMPARE(workers(), stored);
    // The grid still shows only 张三, so the list matches the stored rows after the undo.
    QCOMPARE(gridColumn(form->WorkerGrid, 1), QStringList{QStringLiteral("张三")});
}

// QTEST_MAIN builds the QApplication that the widget tests need before running each slot.
QTEST_MAIN(TestWorker)
#include "tst_worker.moc"
