/*
 * Window for the team list of the Dept table: a grid on the shared DM->DmQuery, a name box, and
 * add, delete, edit and exit buttons. Pressing a grid row picks a team, copies its name, key and
 * row version into the Selected fields, and enables edit. Add and edit first pass nameAcceptable;
 * the workshop functions then do the writing and return an Outcome that ShowOutcome presents. The
 * list is reopened after every attempt, and the follow registration set in the constructor lets
 * the list take in other clerks' changes until the destructor drops it.
 */
#include "masterdata/Dept.h"

#include "data/DataModule.h"
#include "toolkit/DataGrid.h"
#include "toolkit/MessageBox.h"
#include "toolkit/Statements.h"
#include "workshop/Teams.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// Points at the open window, or is null; set in the constructor, and cleared by the destructor
// only while it still points at that window.
TDeptForm* DeptForm = nullptr;

namespace {

// The team list, each row with its version.
QString listSql()
{
    // rowVersionTerm adds each row's version to the list; RowVersionOf reads it when a row is
    // picked.
    return QStringLiteral("Select *") + data::rowVersionTerm(CurrentDialect()) +
           QStringLiteral(" From Dept Order by id");
}
// The teams past a key or of one key, for the list to take other clerks' changes.
QString listRowsSql()
{
    // Both ? placeholders take a key, selecting the rows past it or the row itself.
    return QStringLiteral("Select *") + data::rowVersionTerm(CurrentDialect()) +
           QStringLiteral(" From Dept Where (id > ? Or id = ?)");
}
const QString kNameTakenSql = QStringLiteral("Select * From Dept Where DeptName=?");

const QString kNameEmpty = QStringLiteral("对不起，班组名称不能为空!");
const QString kNameRepeated = QStringLiteral("对不起，班组名称不能有重复!");
const QString kPickTeam = QStringLiteral("对不起，请选择所要修改的班组名称!");

} // namespace

TDeptForm::TDeptForm(QWidget* parent) : ChildWindow(parent)
{
    DeptForm = this;
    buildControls();
    // The list follows Dept by id and reads changed rows with listRowsSql; the destructor drops
    // this registration.
    DM->DmQuery->follow(data::followList(QStringLiteral("Dept"), listSql(), QStringLiteral("id"),
                                         {{QStringLiteral("id")}}, listRowsSql()));
    FormCreate();
}

TDeptForm::~TDeptForm()
{
    // Guarded against a null DM; follow({}) drops the list's registration.
    if (DM)
        DM->DmQuery->follow({});
    if (DeptForm == this)
        DeptForm = nullptr;
}

void TDeptForm::buildControls()
{
    setObjectName(QStringLiteral("DeptForm"));
    setWindowTitle(QStringLiteral("班组资料"));
    setDesignedSize(482, 229);

    DeptGrid = new toolkit::DataGrid(this);
    DeptGrid->setObjectName(QStringLiteral("DeptGrid"));
    DeptGrid->setGeometry(28, 10, 425, 120);
    DeptGrid->setRowSelect(false);
    DeptGrid->setDataSource(DM->DmSource);
    DeptGrid->setColumns({
        toolkit::GridColumn{.fieldName = QStringLiteral("DeptName"), .title = QStringLiteral("班组名称"), .width = 200},
    });

    Label1 = makeLabel(QStringLiteral("Label1"), QStringLiteral("班组名称："), QRect(40, 144, 90, 24));

    DeptName_Edit = new QLineEdit(this);
    DeptName_Edit->setObjectName(QStringLiteral("DeptName_Edit"));
    DeptName_Edit->setGeometry(132, 144, 220, 24);

    cmdadd = makeButton(QStringLiteral("cmdadd"), QStringLiteral("新增"), QRect(36, 186, 88, 30));
    cmddelete = makeButton(QStringLiteral("cmddelete"), QStringLiteral("删除"), QRect(144, 186, 88, 30));
    cmdedit = makeButton(QStringLiteral("cmdedit"), QStringLiteral("编辑"), QRect(252, 186, 88, 30));
    // Edit stays off until a row is picked, and goes off again after a rename or a delete.
    cmdedit->setEnabled(false);
    cmdexit = makeExitButton(QRect(360, 186, 88, 30));

    setTabOrder(DeptName_Edit, cmdadd);
    setTabOrder(cmdadd, cmddelete);
    setTabOrder(cmddelete, cmdedit);
    setTabOrder(cmdedit, cmdexit);
    setTabOrder(cmdexit, DeptGrid);
    DeptName_Edit->setFocus();

    connect(cmdadd, &QPushButton::clicked, this, &TDeptForm::cmdaddClick);
    connect(cmddelete, &QPushButton::clicked, this, &TDeptForm::cmddeleteClick);
    connect(cmdedit, &QPushButton::clicked, this, &TDeptForm::cmdeditClick);
    connect(cmdexit, &QPushButton::clicked, this, &TDeptForm::cmdexitClick);
    connect(DeptGrid, &toolkit::DataGrid::mousePressed, this, &TDeptForm::DeptGridMouseDown);
}

void TDeptForm::FormCreate()
{
    DataRefresh();
}

void TDeptForm::DataRefresh()
{
    OpenQuery(DM->DmQuery, listSql());
}

bool TDeptForm::nameTaken(const QString& name, bool* taken)
{
    // Read on a dataset of its own: the list stays as the clerk sees it.
    data::DataSet check(QStringLiteral("DeptNameCheck"), DM->connection());
    // On a failed read, taken is left untouched and false is returned.
    if (!OpenQuery(&check, kNameTakenSql, {name}))
        return false;
    *taken = check.recordCount() > 0;
    return true;
}

void TDeptForm::DeptGridMouseDown(Qt::MouseButton, Qt::KeyboardModifiers, const QPoint&)
{
    // While DmQuery holds another window's look-up without the team-name field, a press picks
    // nothing and changes nothing. The name comes from the picked record, not from the cell.
    const data::Field field = DM->DmQuery->fieldByName(QStringLiteral("DeptName"));
    if (!field.isValid())
        return;
    const QString name = field.asString();
    DeptName_Edit->setText(name);
    SelectedDeptName = name;
    // The key and version come from DmQuery's current record, the same record the name was read
    // from.
    SelectedDeptId = KeyParam(DM->DmQuery->fieldByName(QStringLiteral("id")));
    SelectedDeptVersion = RowVersionOf(DM->DmQuery);
    cmdedit->setEnabled(true);
}

bool TDeptForm::nameAcceptable(const QString& name)
{
    // Blank and whitespace-only names are refused, but a name that passes is checked and saved as
    // typed, spaces included.
    if (name.trimmed().isEmpty()) {
        toolkit::ShowStop(kNameEmpty);
        DeptName_Edit->setFocus();
        return false;
    }
    // Length and U+0000 are checked here, before the database is asked whether the name is taken.
    if (!TextFits(QStringLiteral("班组名称"), name)) {
        DeptName_Edit->setFocus();
        return false;
    }
    // Any team's name counts as taken, the picked team's own current name as well.
    bool taken = false;
    // A failed check refreshes the list and stops, so the name is never treated as free.
    if (!nameTaken(name, &taken)) {
        DataRefresh();
        return false;
    }
    if (taken) {
        toolkit::ShowStop(kNameRepeated);
        DeptName_Edit->setFocus();
        // Refreshing lets the clerk see the team that already has the name.
        DataRefresh();
        return false;
    }
    return true;
}

void TDeptForm::cmdaddClick()
{
    const QString name = DeptName_Edit->text();
    if (!nameAcceptable(name))
        return;
    const data::Outcome added = workshop::addTeam(DM->connection(), name);
    ShowOutcome(added);
    // On failure the typed name stays in the box so it can be corrected; only a saved add clears
    // it.
    if (!added.saved()) {
        DataRefresh();
        return;
    }
    DeptName_Edit->clear();
    DeptName_Edit->setFocus();
    DataRefresh();
}

void TDeptForm::cmdeditClick()
{
    // SelectedDeptName is set only by a press on the grid, so edit and delete need a pick first.
    if (SelectedDeptName.isEmpty()) {
        toolkit::ShowStop(kPickTeam);
        return;
    }
    const QString name = DeptName_Edit->text();
    if (!nameAcceptable(name))
        return;
    // The old name and the version read at the pick go along with the new name, so the rename is
    // checked against that version.
    const data::Outcome renamed = workshop::renameTeam(DM->connection(), SelectedDeptName, name, SelectedDeptVersion);
    ShowOutcome(renamed);
    if (!renamed.saved()) {
        DataRefresh();
        return;
    }
    // The picked row now holds what this clerk wrote.
    SelectedDeptId = QVariant();
    SelectedDeptVersion = QVariant();
    DeptName_Edit->clear();
    DeptName_Edit->setFocus();
    cmdedit->setEnabled(false);
    DataRefresh();
}

void TDeptForm::cmddeleteClick()
{
    if (SelectedDeptName.isEmpty()) {
        toolkit::ShowStop(kPickTeam);
        return;
    }
    if (!toolkit::AskDelete())
        return;
    // The team goes by its picked name and key; no version is passed for a delete.
    const data::Outcome deleted = workshop::deleteTeam(DM->connection(), SelectedDeptName, SelectedDeptId);
    ShowOutcome(deleted);
    // A team another clerk deleted meanwhile is gone all the same: the pick goes with it.
    if (!deleted.saved() && deleted.error.kind != data::ErrorKind::Refused) {
        DataRefresh();
        return;
    }
    SelectedDeptId = QVariant();
    SelectedDeptVersion = QVariant();
    DeptName_Edit->clear();
    DataRefresh();
    cmdedit->setEnabled(false);
}
