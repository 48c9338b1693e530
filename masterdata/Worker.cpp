/*
 * Maintains workers. The grid shows WorkerQuery, a join of Worker with Dept listed newest key
 * first, where each row carries its row version. The constructor registers with WorkerQuery a
 * description of this list (listSql, key id, listRowsSql and table Dept) so it can take other
 * clerks' changes, and the destructor replaces it. A grid press copies the picked record into the
 * entry boxes and keeps its key and version. Add and edit first run duplicate look-ups in
 * WorkerQuery itself, then call workshop's addWorker or editWorker. Delete passes the kept version
 * to deleteWorker, and search reopens WorkerQuery with a LIKE filter.
 */
#include "masterdata/Worker.h"

#include "data/DataModule.h"
#include "toolkit/DataGrid.h"
#include "toolkit/MessageBox.h"
#include "toolkit/Statements.h"
#include "workshop/Workers.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// Set by the constructor. The destructor clears it only while it still points at the instance
// being destroyed.
TWorkerForm* WorkerForm = nullptr;

namespace {

// The list's columns, each row with its version.
QString listColumns()
{
    return QStringLiteral("Select Worker.id,WorkerName,DeptName,MachineId,EnterDate") +
           data::rowVersionTerm(CurrentDialect(), QStringLiteral("Worker"));
}
QString listSql()
{
    // The inner join leaves out any worker whose Deptid matches no team. Ordering by id descending
    // puts the newest keys first.
    return listColumns() + QStringLiteral(" From Dept,Worker Where Dept.id=Worker.Deptid order by worker.id desc");
}
// The workers past a key or of one key, for the list to take other clerks' changes; a team's new
// name shows in its workers' rows, so a change of the teams reads the list again.
QString listRowsSql()
{
    // Two parameters. For example, binding 40 to both returns the workers with id above 40 plus
    // worker 40 itself.
    return listColumns() +
           QStringLiteral(" From Dept,Worker Where Dept.id=Worker.Deptid And (Worker.id > ? Or Worker.id = ?)");
}
const QString kTeamNamesSql = QStringLiteral("Select DeptName From Dept Order by id");
const QString kAddNameSql = QStringLiteral("Select WorkerName From Worker Where WorkerName=?");
// The team is given by name and turned into its id by the subquery, so the check covers only that
// team's workers.
const QString kAddMachineSql =
    QStringLiteral("Select MachineId From Worker Where MachineId=? and Deptid =(Select id From Dept Where DeptName=?)");
const QString kEditNameSql = QStringLiteral("Select * From Worker Where Id <> ? And WorkerName=? And DeptId "
                                            "= (Select Id From Dept Where DeptName=?)");
const QString kEditMachineSql =
    QStringLiteral("Select MachineId From Worker Where Id <> ? And WorkerName <> ? And MachineId=?");
QString searchTextSql()
{
    // Each of the three LIKE terms uses kLikeEscape and takes the same bound pattern, so a row
    // matches on worker name, machine place or team name.
    return listColumns() + QStringLiteral(" From Dept,Worker Where Dept.id=Worker.Deptid And ( WorkerName like ?") +
           kLikeEscape + QStringLiteral(" Or MachineId like ?") + kLikeEscape + QStringLiteral(" Or DeptName like ?") +
           kLikeEscape + QStringLiteral(")");
}
QString searchAllSql()
{
    // The same join as the list but with no ordering, so the rows of a search come in the
    // database's order.
    return listColumns() + QStringLiteral(" From Dept,Worker Where Dept.id=Worker.Deptid");
}

const QString kNameTeamEmpty = QStringLiteral("对不起，员工姓名和班组不能为空!");
const QString kMachineEmpty = QStringLiteral("对不起，车床位不能为空!");
const QString kNameRepeated = QStringLiteral("对不起，员工姓名不能有重复!");
const QString kMachineTakenInTeam = QStringLiteral("对不起，车床只能分配一人!");
const QString kPickToChange = QStringLiteral("对不起，请选择所要修改的员工名称!");
const QString kAlreadyInTeam = QStringLiteral("对不起，此员工已分配班组了!");
const QString kMachineTaken = QStringLiteral("对不起，车床已被分配，请另选其他车床!");
const QString kPickToDelete = QStringLiteral("对不起，请选择所要删除的员工名称!");

// Shared by the grid's display mask and the date picker, so both show dates the same way.
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");

// Chooses the entry equal to text, or nothing when none is.
void chooseItem(QComboBox* box, const QString& text)
{
    // A match that differs only in case is accepted. findText's -1 leaves nothing chosen.
    box->setCurrentIndex(box->findText(text, Qt::MatchFixedString));
}

} // namespace

TWorkerForm::TWorkerForm(QWidget* parent) : ChildWindow(parent)
{
    WorkerForm = this;
    buildControls();
    // buildControls runs first so the grid is already bound to WorkSource. The registration is in
    // place before FormCreate's first load.
    DM->WorkerQuery->follow(data::followList(QStringLiteral("Worker"), listSql(), QStringLiteral("id"),
                                             {{QStringLiteral("id"), true}}, listRowsSql(), {},
                                             {QStringLiteral("Dept")}));
    FormCreate();
}

TWorkerForm::~TWorkerForm()
{
    // Guarded on DM being non-null, then an empty description replaces this window's registration.
    if (DM)
        DM->WorkerQuery->follow({});
    if (WorkerForm == this)
        WorkerForm = nullptr;
}

Qt::WindowFlags TWorkerForm::frameFlags() const
{
    return Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
           Qt::WindowCloseButtonHint;
}

void TWorkerForm::buildControls()
{
    setObjectName(QStringLiteral("WorkerForm"));
    setWindowTitle(QStringLiteral("员工资料"));
    setDesignedSize(713, 365);

    WorkerGrid = new toolkit::DataGrid(this);
    WorkerGrid->setObjectName(QStringLiteral("WorkerGrid"));
    WorkerGrid->setGeometry(0, 0, 481, 365);
    WorkerGrid->setRowSelect(true);
    WorkerGrid->setDataSource(DM->WorkSource);
    WorkerGrid->setColumns({
        toolkit::GridColumn{.fieldName = QStringLiteral("id"), .title = QStringLiteral("员工编号"), .width = 63},
        toolkit::GridColumn{
            .fieldName = QStringLiteral("WorkerName"), .title = QStringLiteral("员工名称"), .width = 119},
        toolkit::GridColumn{.fieldName = QStringLiteral("DeptName"), .title = QStringLiteral("班组"), .width = 79},
        toolkit::GridColumn{.fieldName = QStringLiteral("MachineId"), .title = QStringLiteral("车床号"), .width = 81},
        toolkit::GridColumn{.fieldName = QStringLiteral("EnterDate"),
                            .title = QStringLiteral("入厂日期"),
                            .width = 103,
                            .displayMask = kDateFormat},
    });

    const int labelX = 496, boxX = 584, boxW = 118, rowH = 24;
    const auto label = [this](const QString& name, const QString& text, int y) {
        return makeLabel(name, text, QRect(labelX, y, 86, rowH));
    };
    Worker_Label = label(QStringLiteral("Worker_Label"), QStringLiteral("姓    名："), 20);
    WorkerName_Edit = new QLineEdit(this);
    WorkerName_Edit->setObjectName(QStringLiteral("WorkerName_Edit"));
    WorkerName_Edit->setGeometry(boxX, 20, boxW, rowH);

    DeptName_Label = label(QStringLiteral("DeptName_Label"), QStringLiteral("班    组："), 58);
    DeptName_ComboBox = new QComboBox(this);
    DeptName_ComboBox->setObjectName(QStringLiteral("DeptName_ComboBox"));
    DeptName_ComboBox->setGeometry(boxX, 58, boxW, rowH);

    Machine_Label = label(QStringLiteral("Machine_Label"), QStringLiteral("车 床 号："), 96);
    Machine_Combobox = new QComboBox(this);
    Machine_Combobox->setObjectName(QStringLiteral("Machine_Combobox"));
    Machine_Combobox->setGeometry(boxX, 96, boxW, rowH);

    EnterDate_Label = label(QStringLiteral("EnterDate_Label"), QStringLiteral("入厂日期："), 134);
    EnterDatePicker = new QDateEdit(this);
    EnterDatePicker->setObjectName(QStringLiteral("EnterDatePicker"));
    EnterDatePicker->setGeometry(boxX, 134, boxW, rowH);
    EnterDatePicker->setCalendarPopup(true);
    EnterDatePicker->setDisplayFormat(kDateFormat);

    cmdadd = makeButton(QStringLiteral("cmdadd"), QStringLiteral("新增"), QRect(500, 186, 96, 30));
    cmddelete = makeButton(QStringLiteral("cmddelete"), QStringLiteral("删除"), QRect(606, 186, 96, 30));
    cmdedit = makeButton(QStringLiteral("cmdedit"), QStringLiteral("编辑"), QRect(500, 228, 96, 30));
    // Starts disabled. A grid press enables it, and a successful edit or delete disables it again.
    cmdedit->setEnabled(false);
    cmdexit = makeExitButton(QRect(606, 228, 96, 30));

    Searchtxt = new QLineEdit(this);
    Searchtxt->setObjectName(QStringLiteral("Searchtxt"));
    Searchtxt->setGeometry(496, 318, 132, 26);
    cmdsearch = makeButton(QStringLiteral("cmdsearch"), QStringLiteral("查询"), QRect(636, 316, 66, 30));

    setTabOrder(WorkerName_Edit, DeptName_ComboBox);
    setTabOrder(DeptName_ComboBox, EnterDatePicker);
    setTabOrder(EnterDatePicker, cmdadd);
    setTabOrder(cmdadd, cmddelete);
    setTabOrder(cmddelete, cmdedit);
    setTabOrder(cmdedit, cmdexit);
    setTabOrder(cmdexit, Searchtxt);
    setTabOrder(Searchtxt, cmdsearch);
    setTabOrder(cmdsearch, WorkerGrid);
    setTabOrder(WorkerGrid, Machine_Combobox);
    WorkerName_Edit->setFocus();

    connect(cmdadd, &QPushButton::clicked, this, &TWorkerForm::cmdaddClick);
    connect(cmddelete, &QPushButton::clicked, this, &TWorkerForm::cmddeleteClick);
    connect(cmdedit, &QPushButton::clicked, this, &TWorkerForm::cmdeditClick);
    connect(cmdexit, &QPushButton::clicked, this, &TWorkerForm::cmdexitClick);
    connect(cmdsearch, &QPushButton::clicked, this, &TWorkerForm::cmdsearchClick);
    connect(WorkerGrid, &toolkit::DataGrid::mousePressed, this, &TWorkerForm::WorkerGridMouseDown);
    // Enter in the name box or the search box moves on to the team list (it starts no search).
    connect(WorkerName_Edit, &QLineEdit::returnPressed, this, &TWorkerForm::WorkerName_EditKeyPress);
    connect(Searchtxt, &QLineEdit::returnPressed, this, &TWorkerForm::WorkerName_EditKeyPress);
}

void TWorkerForm::FormCreate()
{
    // The team list is read when the window opens; teams added later appear when it is opened
    // again, or when a team that has gone away is refused.
    loadTeamNames();
    // Machine places are the texts "1" to "100". chooseItem matches the stored MachineId against
    // these texts, and index -1 means none is chosen.
    for (int place = 1; place <= 100; ++place)
        Machine_Combobox->addItem(QString::number(place));
    Machine_Combobox->setCurrentIndex(-1);
    DataRefresh();
    // The date is set after the list load, so a new entry starts with today's date.
    EnterDatePicker->setDate(QDate::currentDate());
}

// Uses the shared look-up dataset DmQuery and replaces its contents. If the query fails, the team
// list stays empty.
void TWorkerForm::loadTeamNames()
{
    DeptName_ComboBox->clear();
    if (OpenQuery(DM->DmQuery, kTeamNamesSql)) {
        data::DataSet* teams = DM->DmQuery;
        for (int row = 0; row < teams->recordCount(); ++row)
            DeptName_ComboBox->addItem(teams->value(row, 0).toString());
    }
    DeptName_ComboBox->setCurrentIndex(-1);
}

void TWorkerForm::DataRefresh()
{
    // OpenQuery's result is ignored, so a failed reload leaves whatever WorkerQuery last held.
    OpenQuery(DM->WorkerQuery, listSql());
}

void TWorkerForm::WorkerGridMouseDown(Qt::MouseButton, Qt::KeyboardModifiers, const QPoint&)
{
    // While WorkerQuery holds a result without the list's columns (the rows of the edit name
    // check, or another window's look-up), a press picks nothing and changes nothing.
    for (int column = 0; column < WorkerGrid->gridColumnCount(); ++column)
        if (WorkerGrid->gridModel()->fieldIndex(column) < 0)
            return;
    // Everything comes from the picked record's fields, not from the cells' display texts.
    const data::DataSet* list = DM->WorkerQuery;
    SelectedWorkerId = KeyParam(list->fieldByName(QStringLiteral("id")));
    // Kept for editWorker and deleteWorker, which act only while the row still has this version.
    SelectedWorkerVersion = RowVersionOf(list);
    WorkerName_Edit->setText(list->fieldByName(QStringLiteral("WorkerName")).asString());
    chooseItem(DeptName_ComboBox, list->fieldByName(QStringLiteral("DeptName")).asString());
    chooseItem(Machine_Combobox, list->fieldByName(QStringLiteral("MachineId")).asString());
    // An empty date (or an empty list) leaves the picker at its date.
    const QDate date = list->fieldByName(QStringLiteral("EnterDate")).asDate();
    if (date.isValid())
        EnterDatePicker->setDate(date);
    // Enabled only here, once a pick has filled the boxes.
    cmdedit->setEnabled(true);
}

void TWorkerForm::WorkerName_EditKeyPress()
{
    DeptName_ComboBox->setFocus();
}

// The checks run in order, and the first failure gets the message and focus: name (trimmed) and
// team, then name length, then machine place. The date is not checked.
bool TWorkerForm::inputComplete()
{
    if (WorkerName_Edit->text().trimmed().isEmpty() || DeptName_ComboBox->currentIndex() < 0) {
        toolkit::ShowStop(kNameTeamEmpty);
        WorkerName_Edit->setFocus();
        return false;
    }
    if (!TextFits(QStringLiteral("员工姓名"), WorkerName_Edit->text())) {
        WorkerName_Edit->setFocus();
        return false;
    }
    if (Machine_Combobox->currentIndex() < 0) {
        toolkit::ShowStop(kMachineEmpty);
        Machine_Combobox->setFocus();
        return false;
    }
    return true;
}

workshop::WorkerFields TWorkerForm::currentFields() const
{
    return {WorkerName_Edit->text(), DeptName_ComboBox->currentText(), Machine_Combobox->currentText(),
            EnterDatePicker->date()};
}

void TWorkerForm::showRefusal(const data::Outcome& outcome)
{
    // A team that has gone away is recognised by comparing the error text with
    // workshop::kWorkerTeamGoneText. In either case the list is reloaded, because the look-ups
    // before the save replaced its rows.
    if (outcome.error.text == workshop::kWorkerTeamGoneText)
        teamGone();
    else
        ShowOutcome(outcome);
    DataRefresh();
}

void TWorkerForm::teamGone()
{
    toolkit::ShowStop(workshop::kWorkerTeamGoneText);
    // Reloading drops the vanished team and leaves no team chosen, so the clerk has to choose
    // again.
    loadTeamNames();
    DeptName_ComboBox->setFocus();
}

// The date picker, SelectedWorkerId and SelectedWorkerVersion are left as they are.
void TWorkerForm::clearEntry()
{
    WorkerName_Edit->clear();
    DeptName_ComboBox->setCurrentIndex(-1);
    Machine_Combobox->setCurrentIndex(-1);
}

void TWorkerForm::cmdaddClick()
{
    if (!inputComplete())
        return;
    const QString name = WorkerName_Edit->text();
    const QString team = DeptName_ComboBox->currentText();
    const QString machine = Machine_Combobox->currentText();
    // Every look-up below replaces the grid's rows, so each exit path reloads the list.
    data::DataSet* query = DM->WorkerQuery;

    // A name is taken by any worker of any team.
    if (!OpenQuery(query, kAddNameSql, {name})) {
        DataRefresh();
        return;
    }
    if (query->recordCount() > 0) {
        toolkit::ShowStop(kNameRepeated);
        DataRefresh();
        return;
    }
    // A machine place is taken only by a worker of the chosen team.
    if (!OpenQuery(query, kAddMachineSql, {machine, team})) {
        DataRefresh();
        return;
    }
    if (query->recordCount() > 0) {
        toolkit::ShowStop(kMachineTakenInTeam);
        DataRefresh();
        return;
    }
    const data::Outcome added = workshop::addWorker(DM->connection(), currentFields());
    if (!added.saved()) {
        showRefusal(added);
        return;
    }
    clearEntry();
    WorkerName_Edit->setFocus();
    DataRefresh();
}

void TWorkerForm::cmdeditClick()
{
    if (SelectedWorkerId.isNull()) {
        toolkit::ShowStop(kPickToChange);
        return;
    }
    if (!inputComplete())
        return;
    const QString name = WorkerName_Edit->text();
    const QString team = DeptName_ComboBox->currentText();
    const QString machine = Machine_Combobox->currentText();
    // The picked key excludes the worker's own row from both look-ups.
    const QVariant picked = SelectedWorkerId;
    data::DataSet* query = DM->WorkerQuery;

    // Only another worker with this name in the chosen team blocks; the grid then shows the
    // conflicting rows until the next reload.
    if (!OpenQuery(query, kEditNameSql, {picked, name, team})) {
        DataRefresh();
        return;
    }
    if (query->recordCount() > 0) {
        toolkit::ShowStop(kAlreadyInTeam);
        return;
    }
    // Any other worker with another name at this machine place blocks, whatever its team.
    if (!OpenQuery(query, kEditMachineSql, {picked, name, machine})) {
        DataRefresh();
        return;
    }
    if (query->recordCount() > 0) {
        toolkit::ShowStop(kMachineTaken);
        DataRefresh();
        return;
    }
    // The worker changes only while it is as the list showed it.
    const data::Outcome edited = workshop::editWorker(DM->connection(), picked, currentFields(), SelectedWorkerVersion);
    if (!edited.saved()) {
        showRefusal(edited);
        return;
    }
    clearEntry();
    WorkerName_Edit->setFocus();
    DataRefresh();
    // SelectedWorkerId keeps the old key, so a later delete still acts on that worker.
    cmdedit->setEnabled(false);
}

void TWorkerForm::cmddeleteClick()
{
    if (SelectedWorkerId.isNull()) {
        toolkit::ShowStop(kPickToDelete);
        return;
    }
    if (!toolkit::AskDelete())
        return;
    // The version kept at the grid press makes the delete depend on the row being unchanged since
    // it was listed.
    const data::Outcome deleted = workshop::deleteWorker(DM->connection(), SelectedWorkerId, SelectedWorkerVersion);
    ShowOutcome(deleted);
    // A worker another clerk deleted meanwhile is gone all the same: the pick goes with it.
    if (!deleted.saved() && deleted.error.kind != data::ErrorKind::Refused) {
        DataRefresh();
        return;
    }
    // The picked row is gone.
    SelectedWorkerVersion = QVariant();
    clearEntry();
    DataRefresh();
    cmdedit->setEnabled(false);
}

void TWorkerForm::cmdsearchClick()
{
    // The text is not trimmed, so blanks alone run a filtered search. Only an empty box lists
    // every worker.
    const QString text = Searchtxt->text();
    if (!text.isEmpty()) {
        // "%" and "_" typed by the user match themselves.
        const QString pattern = ContainsPattern(text);
        // The same pattern is bound to all three placeholders.
        OpenQuery(DM->WorkerQuery, searchTextSql(), {pattern, pattern, pattern});
    } else {
        OpenQuery(DM->WorkerQuery, searchAllSql());
    }
}
