/*
 * Add/edit dialog for user accounts, opened by TPasswordForm, which it keeps as m_owner. The
 * global UserFormMode chooses the work. In Add mode, name, password and role are checked, the name
 * is looked up in UserQuery, and workshop::addUser inserts the account. In Edit mode, FormCreate
 * loads the picked account through DmQuery, shows the new-password row and locks the name and
 * password boxes; saving passes the role and new password to workshop::changeUser. Closing, Escape
 * and the exit button put UserFormMode back to Add, and a save that reaches the database ends by
 * reloading the owner's list.
 */
#include "masterdata/Useradd.h"

#include "data/DataModule.h"
#include "data/LoginIdentity.h"
#include "masterdata/Password.h"
#include "toolkit/ChildWindow.h"
#include "toolkit/Fonts.h"
#include "toolkit/MessageBox.h"
#include "toolkit/Statements.h"
#include "workshop/Users.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// Assigned by TPasswordForm::openUserForm. The destructor clears it only while it still points at
// this dialog, because each click in the list creates a new one.
TUserForm* UserForm = nullptr;

namespace {

// The edit window shows a mask in place of the stored password.
const QString kLoadSql = QStringLiteral("Select Id,\"User\",'******',Role From UserData Where id=?");
const QString kNameTakenSql = QStringLiteral("Select \"User\" From UserData Where \"User\"=?");

const QString kInputMissing = QStringLiteral("对不起，请输入用户名、密码、操作权限!");
const QString kNameTaken = QStringLiteral("用户名有重复，请另选其他名字.....");
const QString kChanged = QStringLiteral("用户信息资料已被修改成功......");
const QString kPickToChange = QStringLiteral("对不起，请选择所要修改的用户!");

} // namespace

// A fixed-size dialog kept above other windows. With a null owner, FormCreate and saveEdit see no
// picked account.
TUserForm::TUserForm(TPasswordForm* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint), m_owner(owner)
{
    buildControls();
    FormCreate();
}

TUserForm::~TUserForm()
{
    if (UserForm == this)
        UserForm = nullptr;
}

void TUserForm::buildControls()
{
    setObjectName(QStringLiteral("UserForm"));
    setWindowTitle(QStringLiteral("用户管理"));
    setModal(false);
    setFont(toolkit::songFont(12));
    setFixedSize(355, 248);

    const int labelX = 40, boxX = 134, boxW = 180, rowH = 24;
    const auto makeLabel = [this](const QString& name, const QString& text, int y) {
        return toolkit::makeFieldLabel(this, name, text, QRect(labelX, y, 92, rowH));
    };
    auto makeEdit = [this](const QString& name, int y) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setGeometry(boxX, y, boxW, rowH);
        return edit;
    };
    User_Label = makeLabel(QStringLiteral("User_Label"), QStringLiteral("用 户 名："), 26);
    UserName_Edit = makeEdit(QStringLiteral("UserName_Edit"), 26);
    PasswordLabel = makeLabel(QStringLiteral("PasswordLabel"), QStringLiteral("密    码："), 66);
    Password_Edit = makeEdit(QStringLiteral("Password_Edit"), 66);
    Role_Label = makeLabel(QStringLiteral("Role_Label"), QStringLiteral("操作权限："), 106);
    Role_ComboBox = new QComboBox(this);
    Role_ComboBox->setObjectName(QStringLiteral("Role_ComboBox"));
    Role_ComboBox->setGeometry(boxX, 106, boxW, rowH);
    // The two role constants are the only choices. Index -1 leaves no role chosen, which saveNew
    // treats as missing input.
    Role_ComboBox->addItems({kOperatorRole, kAdministratorRole});
    Role_ComboBox->setCurrentIndex(-1);
    NewPassword_Label = makeLabel(QStringLiteral("NewPassword_Label"), QStringLiteral("新 密 码："), 146);
    // The new-password row exists in both modes, but only FormCreate in Edit mode shows it.
    NewPassword_Label->hide();
    NewPassword_Edit = makeEdit(QStringLiteral("NewPassword_Edit"), 146);
    NewPassword_Edit->hide();

    cmdok = toolkit::makePushButton(this, QStringLiteral("cmdok"), QStringLiteral("保存"), QRect(70, 196, 96, 30));
    cmdexit = toolkit::makeExitButton(this, QRect(190, 196, 96, 30));

    setTabOrder(UserName_Edit, Password_Edit);
    setTabOrder(Password_Edit, Role_ComboBox);
    setTabOrder(Role_ComboBox, NewPassword_Edit);
    setTabOrder(NewPassword_Edit, cmdok);
    setTabOrder(cmdok, cmdexit);
    UserName_Edit->setFocus();

    connect(cmdok, &QPushButton::clicked, this, &TUserForm::cmdokClick);
    connect(cmdexit, &QPushButton::clicked, this, &TUserForm::cmdexitClick);
}

// Only Edit mode loads anything. If the query fails or finds no row, the boxes stay empty and
// enabled, while the new-password row is already shown.
void TUserForm::FormCreate()
{
    if (UserFormMode != UserMode::Edit)
        return;
    NewPassword_Label->show();
    NewPassword_Edit->show();
    const QVariant picked = m_owner ? m_owner->SelectedUserId : QVariant();
    if (!OpenQuery(DM->DmQuery, kLoadSql, {picked}) || DM->DmQuery->recordCount() == 0)
        return;
    data::DataSet* account = DM->DmQuery;
    UserName_Edit->setText(account->value(0, 1).toString());
    Password_Edit->setText(account->value(0, 2).toString());
    // MatchFixedString matches the stored role exactly but ignoring case. A stored role that is
    // neither item gives -1, so no role is chosen.
    Role_ComboBox->setCurrentIndex(Role_ComboBox->findText(account->value(0, 3).toString(), Qt::MatchFixedString));
    // Locked so that an edit changes only the role and, through the new-password box, the
    // password.
    UserName_Edit->setEnabled(false);
    Password_Edit->setEnabled(false);
}

void TUserForm::FormClose()
{
    UserFormMode = UserMode::Add;
}

// Reached through the close box and through close(), so cmdexitClick's own reset is done a second
// time here.
void TUserForm::closeEvent(QCloseEvent* event)
{
    FormClose();
    QDialog::closeEvent(event);
}

void TUserForm::reject()
{
    // Escape closes the window like its close box.
    FormClose();
    QDialog::reject();
}

void TUserForm::DataRefresh()
{
    LoadUserList();
}

void TUserForm::cmdexitClick()
{
    UserFormMode = UserMode::Add;
    close();
}

void TUserForm::cmdokClick()
{
    // The mode as it stands now: another list action may have changed it since this window opened.
    if (UserFormMode == UserMode::Edit)
        saveEdit();
    else
        saveNew();
}

// Only the new password is required here. A blanks-only entry counts as missing, but the untrimmed
// text is what gets stored and length-checked.
void TUserForm::saveEdit()
{
    if (NewPassword_Edit->text().trimmed().isEmpty()) {
        toolkit::ShowStop(kInputMissing);
        NewPassword_Edit->setFocus();
        return;
    }
    if (!TextFits(QStringLiteral("新密码"), NewPassword_Edit->text())) {
        NewPassword_Edit->setFocus();
        return;
    }
    // The account picked in the list now, which may differ from the one loaded on opening.
    const QVariant picked = m_owner ? m_owner->SelectedUserId : QVariant();
    if (picked.isNull()) {
        toolkit::ShowStop(kPickToChange);
        return;
    }
    const data::Outcome changed =
        workshop::changeUser(DM->connection(), picked, Role_ComboBox->currentText(), NewPassword_Edit->text());
    ShowOutcome(changed);
    // The message depends on the outcome. For example, changes = 1 gives the success box, while a
    // saved outcome with changes = 0 means no row had the picked key. A failed outcome gets only
    // ShowOutcome's report.
    if (changed.saved() && changed.changes > 0)
        toolkit::MessageBox(kChanged, toolkit::kSystemCaption, QMessageBox::Ok, toolkit::MsgIcon::Question);
    else if (changed.saved())
        toolkit::ShowStop(kPickToChange); // the picked account no longer exists
    // Reached after every changeUser call, so the list shows the result of the write.
    DataRefresh();
}

// The checks run in this order: all three inputs present, then name length, then password length,
// then a name look-up, and only then the insert. Blank-only input counts as missing.
void TUserForm::saveNew()
{
    const QString name = UserName_Edit->text();
    const QString password = Password_Edit->text();
    if (name.trimmed().isEmpty() || password.trimmed().isEmpty() || Role_ComboBox->currentIndex() < 0) {
        toolkit::ShowStop(kInputMissing);
        UserName_Edit->setFocus();
        return;
    }
    if (!TextFits(QStringLiteral("用户名"), name)) {
        UserName_Edit->setFocus();
        return;
    }
    if (!TextFits(QStringLiteral("密码"), password)) {
        Password_Edit->setFocus();
        return;
    }
    // The look-up runs in the list's own dataset, so the grid shows its result until the list is
    // reloaded.
    data::DataSet* query = DM->UserQuery;
    // A failed look-up reloads the list so the grid does not keep the broken result.
    if (!OpenQuery(query, kNameTakenSql, {name})) {
        DataRefresh();
        return;
    }
    if (query->recordCount() > 0) {
        // The list shows the row found until its next reload.
        toolkit::ShowStop(kNameTaken);
        return;
    }
    const data::Outcome added = workshop::addUser(DM->connection(), name, password, Role_ComboBox->currentText());
    if (!added.saved()) {
        ShowOutcome(added);
        DataRefresh();
        return;
    }
    // After a successful insert the inputs are cleared and the dialog stays open for the next
    // account.
    UserName_Edit->clear();
    Password_Edit->clear();
    Role_ComboBox->setCurrentIndex(-1);
    DataRefresh();
}
