/*
 * Qt Test cases for the team window TDeptForm. Each case builds a fresh Env fixture, opens the
 * window and drives its name box, buttons and grid as a user would. It then checks the Dept table,
 * the Salary records, the ChangeLog lines read through Env, the message boxes captured by
 * env->boxes and what the grid shows. init and cleanup bracket every case, so each starts from an
 * empty fixture and ends with the window destroyed, the global DeptForm null and every captured
 * box taken. Cases that need a second connection to the same database skip unless
 * testsupport::onServer() holds.
 */
#include "MasterFixture.h"
#include "data/LoginIdentity.h"
#include "masterdata/Dept.h"
#include "testsupport/ChangeTime.h"
#include "toolkit/Statements.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

using namespace masterfixture;

namespace {
// Expected box texts, compared verbatim with what env->boxes captures, so a change to the window's
// wording must be made here as well.
const QString kNameEmpty = QStringLiteral("对不起，班组名称不能为空!");
const QString kNameRepeated = QStringLiteral("对不起，班组名称不能有重复!");
const QString kPickTeam = QStringLiteral("对不起，请选择所要修改的班组名称!");
const QString kNameTooLong = QStringLiteral("对不起，班组名称不能超过50个字!");
const QString kNameWithNul = QStringLiteral("对不起，班组名称中不能含有空字符(U+0000)!");
// The two trailing blanks are part of the compared text.
const QString kAskDelete = QStringLiteral("是否确定要删除此数据?  ");
const QString kChangedByOther = QStringLiteral("该记录已被其他用户修改，请刷新后重试!");
const QString kDeletedByOther = QStringLiteral("该记录已被其他用户删除!");
} // namespace

class TestDept : public QObject {
    Q_OBJECT

private slots:
    // A fresh fixture per case keeps teams, records and queued answers of one case away from the
    // next.
    void init() { env = std::make_unique<Env>(); }
    void cleanup()
    {
        // Deleting through the QPointer does nothing when the window already destroyed itself (as
        // after 退出). Either way the global DeptForm must then be null, which checks that the
        // window clears it when destroyed.
        delete form;
        QCOMPARE(DeptForm, nullptr);
        // A box the case did not take, or one it did not expect, fails the case here, so each test
        // must take every box its clicks raise.
        QCOMPARE(env->boxes.unexpected(), 0);
        QCOMPARE(env->boxes.take().size(), 0);
        env.reset();
        // LoginUser is program-wide; clearing it keeps the login set in changesAreRecorded out of
        // later cases.
        LoginUser.clear();
    }

    void opensWithTeamList();
    void addStoresTeamAsTyped_data();
    void addStoresTeamAsTyped();
    void addRefusals_data();
    void addRefusals();
    void pressPicksTeam_data();
    void pressPicksTeam();
    void pressOnForeignResultChangesNothing();
    void pressOnEmptyListStoresEmptySelection();
    void renameCarriesNameIntoRecords();
    void renameRefusals_data();
    void renameRefusals();
    void renameIsAllOrNothing();
    void deleteRemovesOnlyTheTeam();
    void deleteAfterRenameDeletesNothing();
    void newWindowStartsWithoutSelection();
    void renameMeetsOtherClerk_data();
    void renameMeetsOtherClerk();
    void deleteMeetsOtherClerk_data();
    void deleteMeetsOtherClerk();
    void changesAreRecorded();
    void renameReachesClosedMonths();
    void failedRecordUndoesTheChange_data();
    void failedRecordUndoesTheChange();
    void olderDatabaseGetsTheHistoryTables();

private:
    // Keeps the window in form so cleanup can delete it even when a case fails midway.
    TDeptForm* open()
    {
        form = new TDeptForm;
        form->show();
        return form;
    }
    // The row index comes from the grid's current order, so after a header sort the same name may
    // sit on another row. A name not shown fails the case with that name in the message.
    void pick(const QString& name)
    {
        const int row = int(gridColumn(form->DeptGrid, 0).indexOf(name));
        QVERIFY2(row >= 0, qPrintable(name));
        pressRow(form->DeptGrid, row);
    }
    // Kinds of change recorded so far: the first field of each line that Env::changeLines returns,
    // in the order it returns them.
    QStringList kinds() const
    {
        QStringList names;
        for (const QStringList& line : env->changeLines())
            names << line.at(0);
        return names;
    }
    // Ordered by id, so a renamed team keeps its place in the list and comparisons need no
    // sorting.
    QStringList teams() const
    {
        QStringList names;
        for (const auto& row : env->rows(QStringLiteral("SELECT DeptName FROM Dept ORDER BY id")))
            names << row.at(0).toString();
        return names;
    }

    std::unique_ptr<Env> env;
    // QPointer turns null once the window deletes itself, which newWindowStartsWithoutSelection
    // waits for.
    QPointer<TDeptForm> form;
};

void TestDept::opensWithTeamList()
{
    env->addTeam(QStringLiteral("裁剪组"));
    env->addTeam(QStringLiteral("缝纫组"));
    open();
    // The tester watches the grid's model through the reload that the add below triggers.
    QAbstractItemModelTester tester(form->DeptGrid->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);

    QCOMPARE(DeptForm, form.data());
    QCOMPARE(form->windowTitle(), QStringLiteral("班组资料"));
    QCOMPARE(form->size(), QSize(482, 229));
    QCOMPARE(form->DeptGrid->size(), QSize(425, 120));
    // The grid is bound to the shared dataset DM->DmSource, which other windows also query into
    // (see pressOnForeignResultChangesNothing).
    QCOMPARE(form->DeptGrid->dataSource(), DM->DmSource);
    QCOMPARE(form->DeptGrid->gridColumnCount(), 1);
    QCOMPARE(form->DeptGrid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("班组名称"));
    QCOMPARE(form->DeptGrid->columnWidth(0), 200);
    QCOMPARE(form->DeptGrid->selectionBehavior(), QAbstractItemView::SelectItems);
    QCOMPARE(form->DeptGrid->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(form->findChild<QLabel*>(QStringLiteral("Label1"))->text(), QStringLiteral("班组名称："));
    QCOMPARE(form->findChild<QLineEdit*>(QStringLiteral("DeptName_Edit"))->text(), QString());
    const QStringList buttons{QStringLiteral("cmdadd"), QStringLiteral("cmddelete"), QStringLiteral("cmdedit"),
                              QStringLiteral("cmdexit")};
    const QStringList captions{QStringLiteral("新增"), QStringLiteral("删除"), QStringLiteral("编辑"),
                               QStringLiteral("退出")};
    for (int i = 0; i < buttons.size(); ++i) {
        auto* button = form->findChild<QPushButton*>(buttons.at(i));
        QVERIFY(button);
        QCOMPARE(button->text(), captions.at(i));
        // Only 编辑 starts disabled; a pick on the grid enables it.
        QCOMPARE(button->isEnabled(), buttons.at(i) != QStringLiteral("cmdedit"));
    }
    // Tab leaves the name box straight for 新增.
    QCOMPARE(nextTabStop(form->DeptName_Edit), form->cmdadd);
    QCOMPARE(gridRows(form->DeptGrid), (QList<QStringList>{{QStringLiteral("裁剪组")}, {QStringLiteral("缝纫组")}}));
    QVERIFY(form->SelectedDeptName.isEmpty());

    // A team added elsewhere shows after the next reload, which the window runs after its changes.
    form->DeptName_Edit->setText(QStringLiteral("整烫组"));
    click(form->cmdadd);
    QCOMPARE(gridColumn(form->DeptGrid, 0),
             (QStringList{QStringLiteral("裁剪组"), QStringLiteral("缝纫组"), QStringLiteral("整烫组")}));
}

// Names that must be stored exactly as typed: quotes, leading and trailing blanks, text shaped
// like a statement and the longest accepted length. The statement-shaped row only passes if the
// name reaches the database as a value, not as part of the SQL.
void TestDept::addStoresTeamAsTyped_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << QStringLiteral("裁剪组");
    QTest::newRow("quotes") << QStringLiteral("O'Neil's \"A\" 组");
    QTest::newRow("blanks kept") << QStringLiteral("  缝纫组 ");
    QTest::newRow("statement text") << QStringLiteral("x'); DELETE FROM Dept; --");
    // Fifty copies of one character is the longest name accepted; fifty-one is refused in
    // addRefusals.
    QTest::newRow("50 characters, the most a name takes") << QString(50, QChar(0x7ec4));
}

void TestDept::addStoresTeamAsTyped()
{
    QFETCH(QString, name);
    // One team already present, so the new one is the second row by id.
    env->addTeam(QStringLiteral("整烫组"));
    open();
    form->DeptName_Edit->setText(name);
    click(form->cmdadd);

    QCOMPARE(teams(), (QStringList{QStringLiteral("整烫组"), name}));
    QCOMPARE(gridColumn(form->DeptGrid, 0), (QStringList{QStringLiteral("整烫组"), name}));
    // A successful add empties the name box and leaves 编辑 disabled.
    QCOMPARE(form->DeptName_Edit->text(), QString());
    QVERIFY(!form->cmdedit->isEnabled());

    // The stored name is found as typed: adding it again is refused.
    form->DeptName_Edit->setText(name);
    click(form->cmdadd);
    QCOMPARE(env->boxes.takeTexts(), QStringList{kNameRepeated});
    QCOMPARE(teams().size(), 2);
}

// Each refused name and the one stop box it must raise. A blank-only name counts as empty, and the
// duplicate check ignores letter case, so "team a" clashes with the stored "Team A".
void TestDept::addRefusals_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << QString() << kNameEmpty;
    QTest::newRow("blanks") << QStringLiteral("   ") << kNameEmpty;
    QTest::newRow("taken") << QStringLiteral("缝纫组") << kNameRepeated;
    QTest::newRow("taken, other case") << QStringLiteral("team a") << kNameRepeated;
    QTest::newRow("51 characters") << QString(51, QChar(0x7ec4)) << kNameTooLong;
    // A NUL inside the name gets its own refusal instead of being stored.
    QTest::newRow("U+0000") << QStringLiteral("缝纫") + QChar(0) + QStringLiteral("二组") << kNameWithNul;
}

void TestDept::addRefusals()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    env->addTeam(QStringLiteral("缝纫组"));
    env->addTeam(QStringLiteral("Team A"));
    open();
    form->DeptName_Edit->setText(name);
    click(form->cmdadd);

    // Exactly one box, with the program's caption, an OK button and a stop icon.
    const auto boxes = env->boxes.take();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).text, message);
    QCOMPARE(boxes.at(0).caption, QStringLiteral("蓝栎服装计件工资管理系统"));
    QCOMPARE(boxes.at(0).buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(boxes.at(0).icon, toolkit::MsgIcon::Stop);
    // A refusal leaves the table, the change log, the typed text and the grid as they were.
    QCOMPARE(teams(), (QStringList{QStringLiteral("缝纫组"), QStringLiteral("Team A")}));
    QCOMPARE(kinds(), QStringList());
    QCOMPARE(form->DeptName_Edit->text(), name);
    QCOMPARE(gridColumn(form->DeptGrid, 0), (QStringList{QStringLiteral("缝纫组"), QStringLiteral("Team A")}));
}

// Both mouse buttons pick a row, so each case runs once per button.
void TestDept::pressPicksTeam_data()
{
    QTest::addColumn<int>("button");
    QTest::newRow("left") << int(Qt::LeftButton);
    QTest::newRow("right") << int(Qt::RightButton);
}

void TestDept::pressPicksTeam()
{
    QFETCH(int, button);
    env->addTeam(QStringLiteral("裁剪组"));
    env->addTeam(QStringLiteral("缝纫组"));
    open();
    // Row 1 in id order is 缝纫组.
    pressRow(form->DeptGrid, 1, Qt::MouseButton(button));

    QCOMPARE(form->SelectedDeptName, QStringLiteral("缝纫组"));
    QCOMPARE(form->DeptName_Edit->text(), QStringLiteral("缝纫组"));
    QVERIFY(form->cmdedit->isEnabled());

    // A click on the title row runs the handler on the current record, then sorts; a press then
    // picks the row it hits in the new order.
    form->DeptName_Edit->setText(QStringLiteral("typed"));
    // The pick and the box are set to other values so the header click's effect on them shows.
    form->SelectedDeptName.clear();
    QHeaderView* header = form->DeptGrid->horizontalHeader();
    // Clicks 20 pixels into the first column's section on the header's own viewport, well inside
    // the section.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(0) + 20, 5));
    QCOMPARE(form->DeptName_Edit->text(), QStringLiteral("缝纫组"));
    QCOMPARE(form->SelectedDeptName, QStringLiteral("缝纫组"));
    // After this sort the two rows swap, so row 1 now holds 裁剪组 and the next press picks it.
    QCOMPARE(form->DeptGrid->sortMark(0), toolkit::SortMark::Down);
    QCOMPARE(gridColumn(form->DeptGrid, 0), (QStringList{QStringLiteral("缝纫组"), QStringLiteral("裁剪组")}));
    pressRow(form->DeptGrid, 1, Qt::MouseButton(button));
    QCOMPARE(form->SelectedDeptName, QStringLiteral("裁剪组"));
}

void TestDept::pressOnForeignResultChangesNothing()
{
    env->addTeam(QStringLiteral("裁剪组"));
    // A Product row gives the foreign query one row to press on.
    env->exec(QStringLiteral("INSERT INTO Product (Kind, KindName) VALUES ('A1', '衬衫')"));
    open();
    pick(QStringLiteral("裁剪组"));
    form->DeptName_Edit->setText(QStringLiteral("typed"));
    // 编辑 is disabled by hand so that a press enabling it again would show.
    form->cmdedit->setEnabled(false);

    // Another window's look-up on the shared dataset, without a DeptName column.
    QVERIFY(OpenQuery(DM->DmQuery, QStringLiteral("Select Id, Kind From Product")));
    // The grid follows the shared dataset, so it now shows the single Product row.
    QCOMPARE(form->DeptGrid->model()->rowCount(), 1);
    pressRow(form->DeptGrid, 0);
    // When the current record has no DeptName column, neither button changes the pick, the typed
    // text or 编辑.
    pressRow(form->DeptGrid, 0, Qt::RightButton);

    QCOMPARE(form->SelectedDeptName, QStringLiteral("裁剪组"));
    QCOMPARE(form->DeptName_Edit->text(), QStringLiteral("typed"));
    QVERIFY(!form->cmdedit->isEnabled());
}

void TestDept::pressOnEmptyListStoresEmptySelection()
{
    open();
    QCOMPARE(form->DeptGrid->model()->rowCount(), 0);
    // With no teams, a press on the empty area still runs the pick: it stores an empty name and
    // enables 编辑.
    pressEmptyArea(form->DeptGrid);
    QVERIFY(form->SelectedDeptName.isEmpty());
    QVERIFY(form->cmdedit->isEnabled());

    form->DeptName_Edit->setText(QStringLiteral("新组"));
    // 编辑 then refuses with kPickTeam because the stored pick is empty, and writes nothing.
    click(form->cmdedit);
    QCOMPARE(env->boxes.takeTexts(), QStringList{kPickTeam});
    QVERIFY(teams().isEmpty());
}

void TestDept::renameCarriesNameIntoRecords()
{
    // The quote in the name checks that the rename's statements carry it as data.
    const qlonglong a = env->addTeam(QStringLiteral("A'组"));
    env->addTeam(QStringLiteral("B组"));
    const qlonglong worker = env->addWorker(QStringLiteral("王五"), a, QStringLiteral("5"));
    const QString salarySql = QStringLiteral("INSERT INTO Salary (DeptName, WorkerName, ProductCount) VALUES (?,?,?)");
    // Salary refers to teams by name, not id. The second record differs from the team only in
    // letter case and is still carried over; the third belongs to another team and must stay.
    env->exec(salarySql, {QStringLiteral("A'组"), QStringLiteral("王五"), 10});
    env->exec(salarySql, {QStringLiteral("a'组"), QStringLiteral("王五"), 20});
    env->exec(salarySql, {QStringLiteral("B组"), QStringLiteral("李四"), 30});
    open();
    pick(QStringLiteral("A'组"));
    form->DeptName_Edit->setText(QStringLiteral("C'组"));
    click(form->cmdedit);

    QCOMPARE(teams(), (QStringList{QStringLiteral("C'组"), QStringLiteral("B组")}));
    const auto records = env->rows(QStringLiteral("SELECT DeptName, ProductCount FROM Salary ORDER BY id"));
    QCOMPARE(records, (QList<QVariantList>{
                          {QStringLiteral("C'组"), 10}, {QStringLiteral("C'组"), 20}, {QStringLiteral("B组"), 30}}));
    // Workers refer to the team by id, so the rename leaves their DeptId as it was.
    QCOMPARE(env->rows(QStringLiteral("SELECT DeptId FROM Worker WHERE id=?"), {worker}).at(0).at(0).toLongLong(), a);
    QCOMPARE(gridColumn(form->DeptGrid, 0), (QStringList{QStringLiteral("C'组"), QStringLiteral("B组")}));
    QCOMPARE(form->DeptName_Edit->text(), QString());
    QVERIFY(!form->cmdedit->isEnabled());
    // The remembered pick keeps the old name after the rename, while the box is cleared and 编辑
    // disabled; deleteAfterRenameDeletesNothing builds on this.
    QCOMPARE(form->SelectedDeptName, QStringLiteral("A'组"));
}

// Rename refusals: nothing picked, an empty or blank name, a name in use (the team's own name
// counts as in use) and one character over the limit.
void TestDept::renameRefusals_data()
{
    QTest::addColumn<bool>("picked");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("nothing picked") << false << QStringLiteral("新组") << kPickTeam;
    QTest::newRow("empty") << true << QString() << kNameEmpty;
    QTest::newRow("blanks") << true << QStringLiteral("  ") << kNameEmpty;
    QTest::newRow("own name") << true << QStringLiteral("A组") << kNameRepeated;
    QTest::newRow("other team's name") << true << QStringLiteral("B组") << kNameRepeated;
    QTest::newRow("51 characters") << true << QString(51, QChar(0x7ec4)) << kNameTooLong;
}

void TestDept::renameRefusals()
{
    QFETCH(bool, picked);
    QFETCH(QString, name);
    QFETCH(QString, message);
    env->addTeam(QStringLiteral("A组"));
    env->addTeam(QStringLiteral("B组"));
    // One record under A组 shows that a refused rename carries nothing into the records.
    env->exec(QStringLiteral("INSERT INTO Salary (DeptName) VALUES ('A组')"));
    open();
    if (picked)
        pick(QStringLiteral("A组"));
    else
        form->cmdedit->setEnabled(true); // "编辑" checks the selection itself
    form->DeptName_Edit->setText(name);
    click(form->cmdedit);

    // Exactly one box, and nothing in the teams, records or change log moved; the typed name and
    // 编辑 stay for another try.
    QCOMPARE(env->boxes.takeTexts(), QStringList{message});
    QCOMPARE(teams(), (QStringList{QStringLiteral("A组"), QStringLiteral("B组")}));
    QCOMPARE(env->rows(QStringLiteral("SELECT DeptName FROM Salary")).at(0).at(0).toString(), QStringLiteral("A组"));
    QCOMPARE(kinds(), QStringList());
    QCOMPARE(form->DeptName_Edit->text(), name);
    QVERIFY(form->cmdedit->isEnabled());
    QCOMPARE(gridColumn(form->DeptGrid, 0), (QStringList{QStringLiteral("A组"), QStringLiteral("B组")}));
}

void TestDept::renameIsAllOrNothing()
{
    env->addTeam(QStringLiteral("A组"));
    env->exec(QStringLiteral("INSERT INTO Salary (DeptName) VALUES ('A组')"));
    // The second statement of the rename fails.
    testsupport::addRefusingTrigger(env->db(), QStringLiteral("BEFORE UPDATE ON Salary"));
    open();
    pick(QStringLiteral("A组"));
    form->DeptName_Edit->setText(QStringLiteral("C组"));
    click(form->cmdedit);

    const QStringList texts = env->boxes.takeTexts();
    QCOMPARE(texts.size(), 1);
    // The failure box quotes the statement that failed; only its start is compared.
    QVERIFY2(
        texts.at(0).startsWith(QStringLiteral("操作数据表时出错, 执行语句为:\n\nUpdate Salary Set DeptName='C组'")),
        qPrintable(texts.at(0)));
    QCOMPARE(teams(), QStringList{QStringLiteral("A组")});
    QCOMPARE(env->rows(QStringLiteral("SELECT DeptName FROM Salary")).at(0).at(0).toString(), QStringLiteral("A组"));
    // The team's line, written before the records failed, went with the rest.
    QCOMPARE(kinds(), QStringList());
    // Nothing changed, so the user can try again: the list is back, the entry stays.
    QCOMPARE(gridColumn(form->DeptGrid, 0), QStringList{QStringLiteral("A组")});
    QCOMPARE(form->DeptName_Edit->text(), QStringLiteral("C组"));
    QVERIFY(form->cmdedit->isEnabled());

    // With the trigger gone, the same click with the same pick and text succeeds and writes both
    // lines, the team's first and then the carry-over.
    testsupport::dropRefusingTrigger(env->db(), QStringLiteral("BEFORE UPDATE ON Salary"));
    click(form->cmdedit);
    QCOMPARE(teams(), QStringList{QStringLiteral("C组")});
    QCOMPARE(env->rows(QStringLiteral("SELECT DeptName FROM Salary")).at(0).at(0).toString(), QStringLiteral("C组"));
    QCOMPARE(kinds(), (QStringList{change::kEditTeam, change::kCarryIntoRecords}));
}

void TestDept::deleteRemovesOnlyTheTeam()
{
    const qlonglong a = env->addTeam(QStringLiteral("A组"));
    env->addTeam(QStringLiteral("B组"));
    env->addWorker(QStringLiteral("王五"), a, QStringLiteral("1"));
    env->exec(QStringLiteral("INSERT INTO Salary (DeptName) VALUES ('A组')"));
    open();

    click(form->cmddelete);
    QCOMPARE(env->boxes.takeTexts(), QStringList{kPickTeam});

    pick(QStringLiteral("A组"));
    env->boxes.queueAnswer(QMessageBox::No);
    click(form->cmddelete);
    const auto question = env->boxes.take();
    QCOMPARE(question.size(), 1);
    QCOMPARE(question.at(0).text, kAskDelete);
    QCOMPARE(question.at(0).caption, QStringLiteral("提示"));
    QCOMPARE(question.at(0).buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(question.at(0).icon, toolkit::MsgIcon::Question);
    QCOMPARE(teams().size(), 2);
    QVERIFY(form->cmdedit->isEnabled());

    env->boxes.queueAnswer(QMessageBox::Yes);
    click(form->cmddelete);
    QCOMPARE(env->boxes.takeTexts(), QStringList{kAskDelete});
    QCOMPARE(teams(), QStringList{QStringLiteral("B组")});
    QCOMPARE(env->rows(QStringLiteral("SELECT count(*) FROM Worker")).at(0).at(0).toInt(), 1);
    QCOMPARE(env->rows(QStringLiteral("SELECT count(*) FROM Salary")).at(0).at(0).toInt(), 1);
    QCOMPARE(gridColumn(form->DeptGrid, 0), QStringList{QStringLiteral("B组")});
    QCOMPARE(form->DeptName_Edit->text(), QString());
    QVERIFY(!form->cmdedit->isEnabled());
    QCOMPARE(form->SelectedDeptName, QStringLiteral("A组"));
}

void TestDept::deleteAfterRenameDeletesNothing()
{
    env->addTeam(QStringLiteral("A组"));
    open();
    // The pick keeps the old name A组 after the rename below, so the confirmed delete then looks
    // for a team that no longer has that name.
    pick(QStringLiteral("A组"));
    form->DeptName_Edit->setText(QStringLiteral("B组"));
    click(form->cmdedit);
    QCOMPARE(teams(), QStringList{QStringLiteral("B组")});

    env->boxes.queueAnswer(QMessageBox::Yes);
    click(form->cmddelete);
    // Only the question box appears, and B组 stays.
    QCOMPARE(env->boxes.takeTexts(), QStringList{kAskDelete});
    QCOMPARE(teams(), QStringList{QStringLiteral("B组")});
    QCOMPARE(gridColumn(form->DeptGrid, 0), QStringList{QStringLiteral("B组")});
    // A delete that found nothing to delete is no change.
    QCOMPARE(kinds(), QStringList{change::kEditTeam});
}

void TestDept::newWindowStartsWithoutSelection()
{
    env->addTeam(QStringLiteral("A组"));
    open();
    pick(QStringLiteral("A组"));
    QVERIFY(!form->SelectedDeptName.isEmpty());
    // 退出 makes the window destroy itself, possibly on a later pass of the event loop, so
    // QTRY_VERIFY waits until the QPointer is null.
    click(form->cmdexit);
    QTRY_VERIFY(form.isNull());
    QCOMPARE(DeptForm, nullptr);

    open();
    // A new window starts with an empty pick, so delete refuses with kPickTeam instead of acting
    // on the last window's team.
    QVERIFY(form->SelectedDeptName.isEmpty());
    click(form->cmddelete);
    QCOMPARE(env->boxes.takeTexts(), QStringList{kPickTeam});
    QCOMPARE(teams(), QStringList{QStringLiteral("A组")});
}

// Per row: statements another clerk runs between the pick and the rename, what Dept then holds,
// and the team to pick afresh afterwards.
void TestDept::renameMeetsOtherClerk_data()
{
    QTest::addColumn<QStringList>("other"); // the other clerk's statements, after the pick
    QTest::addColumn<QStringList>("teams"); // what the database then holds
    QTest::addColumn<QString>("pickAgain"); // the team to pick afresh, or none
    QTest::newRow("renamed") << QStringList{"UPDATE Dept SET DeptName='X组' WHERE DeptName='A组'"}
                             << QStringList{"X组", "B组"} << "X组";
    QTest::newRow("deleted") << QStringList{"DELETE FROM Dept WHERE DeptName='A组'"} << QStringList{"B组"} << "";
    // Renamed away and back, the name matches again, yet the rename still meets kChangedByOther.
    QTest::newRow("renamed and back") << QStringList{"UPDATE Dept SET DeptName='X组' WHERE DeptName='A组'",
                                                     "UPDATE Dept SET DeptName='A组' WHERE DeptName='X组'"}
                                      << QStringList{"A组", "B组"} << "A组";
}

void TestDept::renameMeetsOtherClerk()
{
    // Two programs cannot work on one database file at once, so these cases need a server.
    if (!testsupport::onServer())
        QSKIP("a database file has one program at a time");
    QFETCH(QStringList, other);
    QFETCH(QStringList, teams);
    QFETCH(QString, pickAgain);
    env->addTeam(QStringLiteral("A组"));
    env->addTeam(QStringLiteral("B组"));
    env->exec(QStringLiteral("INSERT INTO Salary (DeptName) VALUES ('A组')"));
    open();
    pick(QStringLiteral("A组"));
    form->DeptName_Edit->setText(QStringLiteral("C组"));
    for (const QString& sql : other)
        env->exec(sql);
    // kChangedByOther is the box this click is expected to raise.
    env->boxes.expect(kChangedByOther);
    click(form->cmdedit);

    // Nothing saved, the team's records and the change record included; the typed name stays; the
    // list shows the teams now.
    QCOMPARE(this->teams(), teams);
    QCOMPARE(kinds(), QStringList());
    QCOMPARE(env->rows(QStringLiteral("SELECT DeptName FROM Salary")).at(0).at(0).toString(), QStringLiteral("A组"));
    QCOMPARE(form->DeptName_Edit->text(), QStringLiteral("C组"));
    QCOMPARE(gridColumn(form->DeptGrid, 0), teams);

    if (pickAgain.isEmpty())
        return;
    // A fresh pick takes the record as it now stands, and the rename goes through: for "renamed",
    // X组 becomes C组, giving C组, B组.
    pick(pickAgain);
    form->DeptName_Edit->setText(QStringLiteral("C组"));
    click(form->cmdedit);
    teams.replace(0, QStringLiteral("C组"));
    QCOMPARE(this->teams(), teams);
}

// Per row: other clerk's statements, the box texts in order, and the teams left.
void TestDept::deleteMeetsOtherClerk_data()
{
    QTest::addColumn<QStringList>("other");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QStringList>("teams");
    // A team changed meanwhile goes all the same: deleting is what the clerk asked for.
    QTest::newRow("renamed") << QStringList{"UPDATE Dept SET DeptName='X组' WHERE DeptName='A组'"}
                             << QStringList{kAskDelete} << QStringList{"B组"};
    // Gone already: after the confirmation the window shows kDeletedByOther and nothing else.
    QTest::newRow("deleted") << QStringList{"DELETE FROM Dept WHERE DeptName='A组'"}
                             << QStringList{kAskDelete, kDeletedByOther} << QStringList{"B组"};
    // A new team under the deleted one's name is another team.
    QTest::newRow("deleted, name taken again")
        << QStringList{"DELETE FROM Dept WHERE DeptName='A组'", "INSERT INTO Dept (DeptName) VALUES ('A组')"}
        << QStringList{kAskDelete, kDeletedByOther} << QStringList{"B组", "A组"};
}

void TestDept::deleteMeetsOtherClerk()
{
    if (!testsupport::onServer())
        QSKIP("a database file has one program at a time");
    QFETCH(QStringList, other);
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, teams);
    env->addTeam(QStringLiteral("A组"));
    env->addTeam(QStringLiteral("B组"));
    open();
    pick(QStringLiteral("A组"));
    for (const QString& sql : other)
        env->exec(sql);
    // Confirms the delete question.
    env->boxes.queueAnswer(QMessageBox::Yes);
    click(form->cmddelete);
    // The stop box and no failure box.
    QCOMPARE(env->boxes.takeTexts(), boxes);
    QCOMPARE(this->teams(), teams);
    QCOMPARE(gridColumn(form->DeptGrid, 0), teams);
}

void TestDept::changesAreRecorded()
{
    // The login is set, but the lines are compared with testsupport::changeAuthor() rather than
    // with it.
    LoginUser = QStringLiteral("小王");
    const qlonglong b = env->addTeam(QStringLiteral("B组"));
    open();
    form->DeptName_Edit->setText(QStringLiteral("A\"组"));
    click(form->cmdadd);
    // The added team takes the id after B组's, as the expected lines assume.
    const QString a = QString::number(b + 1);
    const QString salarySql = QStringLiteral("INSERT INTO Salary (DeptName, WorkerName) VALUES (?,?)");
    env->exec(salarySql, {QStringLiteral("A\"组"), QStringLiteral("王五")});
    // Two records, one differing only in letter case, so the carry-over line counts 2.
    env->exec(salarySql, {QStringLiteral("a\"组"), QStringLiteral("王五")});
    pick(QStringLiteral("A\"组"));
    form->DeptName_Edit->setText(QStringLiteral("C组"));
    click(form->cmdedit);
    // A team without records: no line for them.
    pick(QStringLiteral("B组"));
    form->DeptName_Edit->setText(QStringLiteral("D组"));
    click(form->cmdedit);
    pick(QStringLiteral("C组"));
    env->boxes.queueAnswer(QMessageBox::Yes);
    click(form->cmddelete);
    QCOMPARE(env->boxes.takeTexts(), QStringList{kAskDelete});

    // Each expected line: kind, table, row id, old and new JSON, note and author. NULL marks an
    // absent side: no old value on an add, no new value on a delete, and no note except on the
    // carry-over.
    const QString user = testsupport::changeAuthor();
    const QString null = QStringLiteral("NULL");
    // The raw string keeps the JSON escape of the quote in A"组 as the log holds it.
    const QString teamA = QStringLiteral(R"({"id":%1,"DeptName":"A\"组"})").arg(a);
    const QString teamC = QStringLiteral(R"({"id":%1,"DeptName":"C组"})").arg(a);
    // The carry-over line uses the team's id with the Salary table and only the DeptName field on
    // each side.
    const QList<QStringList> expected{
        {change::kAddTeam, "Dept", a, null, teamA, null, user},
        {change::kEditTeam, "Dept", a, teamA, teamC, null, user},
        {change::kCarryIntoRecords, "Salary", a, R"({"DeptName":"A\"组"})", R"({"DeptName":"C组"})",
         QStringLiteral("带入2条计件记录"), user},
        {change::kEditTeam, "Dept", QString::number(b), QStringLiteral(R"({"id":%1,"DeptName":"B组"})").arg(b),
         QStringLiteral(R"({"id":%1,"DeptName":"D组"})").arg(b), null, user},
        {change::kDeleteTeam, "Dept", a, teamC, null, null, user},
    };
    const QList<QStringList> lines = env->changeLines();
    QCOMPARE(lines.size(), expected.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        QCOMPARE(lines.at(i), expected.at(i));
    // Every line names this PC and a time of the form the record keeps.
    for (const QVariantList& row : env->rows(QStringLiteral("SELECT Host, ChangedAt FROM ChangeLog"))) {
        QVERIFY(!row.at(0).toString().isEmpty());
        // changeTime parses the stored time; an invalid result means the stored form differs from
        // the one the record keeps.
        QVERIFY2(testsupport::changeTime(row.at(1).toString()).isValid(), qPrintable(row.at(1).toString()));
    }
}

void TestDept::renameReachesClosedMonths()
{
    env->addTeam(QStringLiteral("A组"));
    env->exec(QStringLiteral("INSERT INTO Salary (DeptName, WorkerName, ProductCount, ProcessPrice, ProcessDate) "
                             "VALUES ('A组', '王五', 10, 1.5, '2024-01-15'), ('A组', '王五', 4, 0.25, '2024-01-31'), "
                             "('A组', '李四', 3, 2, '2024-02-01')"));
    // Closes the month of the first two records; the third falls in the following month.
    env->exec(QStringLiteral("INSERT INTO MonthClose (Month, ClosedBy, ClosedAt) "
                             "VALUES ('2024-01', '张三', '2024-02-03 09:00:00')"));
    // Wages of the closed month only, summed per team.
    const QString wagesSql =
        QStringLiteral("SELECT DeptName, sum(ProductCount*ProcessPrice) FROM Salary "
                       "WHERE ProcessDate >= '2024-01-01' AND ProcessDate < '2024-02-01' GROUP BY DeptName");
    open();
    pick(QStringLiteral("A组"));
    form->DeptName_Edit->setText(QStringLiteral("新A组"));
    click(form->cmdedit);

    // No refusal: the closed month's records carry the new name and the same money.
    QCOMPARE(teams(), QStringList{QStringLiteral("新A组")});
    const auto wages = env->rows(wagesSql);
    QCOMPARE(wages.size(), 1);
    QCOMPARE(wages.at(0).at(0).toString(), QStringLiteral("新A组"));
    // 10 × 1.5 + 4 × 0.25 = 15 + 1 = 16; the third record lies outside the month, so the sum is
    // the closed month's money unchanged.
    QCOMPARE(wages.at(0).at(1).toDouble(), 16.0);
    // All three records, closed month or not, carry the new name.
    QCOMPARE(env->rows(QStringLiteral("SELECT count(*) FROM Salary WHERE DeptName = '新A组'")).at(0).at(0).toInt(), 3);
    QCOMPARE(kinds(), (QStringList{change::kEditTeam, change::kCarryIntoRecords}));
    // The carry-over note counts the three records.
    QCOMPARE(env->changeLines().at(1).at(5), QStringLiteral("带入3条计件记录"));
}

// Each of add, rename and delete, with the change-log insert refused.
void TestDept::failedRecordUndoesTheChange_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("add") << "add";
    QTest::newRow("rename") << "rename";
    QTest::newRow("delete") << "delete";
}

void TestDept::failedRecordUndoesTheChange()
{
    QFETCH(QString, action);
    env->addTeam(QStringLiteral("A组"));
    env->exec(QStringLiteral("INSERT INTO Salary (DeptName) VALUES ('A组')"));
    // Every insert into ChangeLog fails, so recording fails after the change itself was written.
    testsupport::addRefusingTrigger(env->db(), QStringLiteral("BEFORE INSERT ON ChangeLog"));
    open();
    if (action == QLatin1String("add")) {
        form->DeptName_Edit->setText(QStringLiteral("B组"));
        click(form->cmdadd);
    } else if (action == QLatin1String("rename")) {
        pick(QStringLiteral("A组"));
        form->DeptName_Edit->setText(QStringLiteral("B组"));
        click(form->cmdedit);
    } else {
        pick(QStringLiteral("A组"));
        env->boxes.queueAnswer(QMessageBox::Yes);
        click(form->cmddelete);
    }

    const QStringList texts = env->boxes.takeTexts();
    // The last box names the ChangeLog insert; for a delete the question box comes before it.
    QVERIFY2(!texts.isEmpty() && texts.last().contains(QStringLiteral("Insert Into ChangeLog")),
             qPrintable(texts.join(QLatin1Char('|'))));
    // The team, its records and the grid are as before, so a change and its record are written
    // together or not at all.
    QCOMPARE(teams(), QStringList{QStringLiteral("A组")});
    QCOMPARE(env->rows(QStringLiteral("SELECT DeptName FROM Salary")).at(0).at(0).toString(), QStringLiteral("A组"));
    QCOMPARE(gridColumn(form->DeptGrid, 0), QStringList{QStringLiteral("A组")});
}

void TestDept::olderDatabaseGetsTheHistoryTables()
{
    // Starts from a database without the history tables; the first change still saves and is
    // recorded.
    env->dropHistoryTables();
    open();
    form->DeptName_Edit->setText(QStringLiteral("A组"));
    click(form->cmdadd);
    QCOMPARE(teams(), QStringList{QStringLiteral("A组")});
    QCOMPARE(kinds(), QStringList{change::kAddTeam});
}

QTEST_MAIN(TestDept)
#include "tst_dept.moc"
