/*
 * Qt Test cases for the account list window TPasswordForm and the add and edit windows TUserForm
 * that it opens. init builds a fixture with one administrator and two operators and logs in as the
 * administrator; cases open the list, pick rows, open a user window and check UserData rows, the
 * captured message boxes and the grid. The globals UserFormMode, UserForm and PasswordForm tie the
 * windows together: the list sets the mode before showing a user window, and 保存 follows the mode
 * as it stands at the click. Server cases skip unless testsupport::onServer() holds; there
 * accounts are also server roles.
 */
#include "MasterFixture.h"
#include "data/LoginIdentity.h"
#include "data/PasswordHash.h"
#include "data/ServerLogin.h"
#include "masterdata/Password.h"
#include "masterdata/Useradd.h"
#include "testsupport/ServerAccounts.h"
#include "toolkit/Statements.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

using namespace masterfixture;

namespace {
// Role texts as stored in UserData; the role box offers them at index 0 and 1.
const QString kOperator = QStringLiteral("普通操作员");
const QString kAdministrator = QStringLiteral("系统管理员");
const QString kPickToDelete = QStringLiteral("对不起，请选择所要删除的用户!");
const QString kPickToChange = QStringLiteral("对不起，请选择所要修改的用户!");
const QString kInputMissing = QStringLiteral("对不起，请输入用户名、密码、操作权限!");
const QString kNameTaken = QStringLiteral("用户名有重复，请另选其他名字.....");
const QString kChanged = QStringLiteral("用户信息资料已被修改成功......");
const QString kAskDelete = QStringLiteral("是否确定要删除此数据?  ");
const QString kAdminPassword = QStringLiteral("Adm1n-pw");
} // namespace

class TestUsers : public QObject {
    Q_OBJECT

private slots:
    // The mode starts at Add and the login is admin as administrator; the three ids are kept to
    // check rows directly.
    void init()
    {
        env = std::make_unique<Env>();
        UserFormMode = UserMode::Add;
        LoginUser = QStringLiteral("admin");
        LoginRole = kAdministrator;
        admin = env->addUser(QStringLiteral("admin"), QStringLiteral("a1"), kAdministrator);
        clerk = env->addUser(QStringLiteral("小李"), QStringLiteral("l1"), kOperator);
        other = env->addUser(QStringLiteral("小王"), QStringLiteral("w1"), kOperator);
    }
    // The server login is cleared first so a server case's credentials stay out of the next case.
    // Deleting the list must also leave both global window pointers null, since user windows are
    // its children.
    void cleanup()
    {
        data::clearServerLogin();
        delete list;
        QCOMPARE(PasswordForm, nullptr);
        QCOMPARE(UserForm, nullptr);
        QCOMPARE(env->boxes.unexpected(), 0);
        QCOMPARE(env->boxes.take().size(), 0);
        env.reset();
    }

    void listFollowsRole_data();
    void listFollowsRole();
    void listWindowControls();
    void operatorChangesOwnRole();
    void addStoresAccountAsTyped_data();
    void addStoresAccountAsTyped();
    void addRefusals_data();
    void addRefusals();
    void takenNameLeavesCheckResultInList();
    void editLoadsPickedAccount();
    void editRequiresNewPassword();
    void editOfUnknownRoleWritesEmptyRole();
    void editWritesNewlyPickedAccount();
    void newInListTurnsEditIntoAdd();
    void closingAnyEditWindowResetsMode();
    void successOnlyWhenUpdateSucceeded();
    void editRefusedWithoutSelection();
    void deleteAccount();
    void userFormsGoWithTheList();
    void serverAccountsFollowTheList();
    void serverRefusals_data();
    void serverRefusals();
    void operatorChangesOwnServerPassword();

private:
    TPasswordForm* openList()
    {
        list = new TPasswordForm;
        list->show();
        return list;
    }
    // Column 1 holds the name; the row index follows the grid's current order.
    void pick(const QString& user)
    {
        const int row = int(gridColumn(list->UserGrid, 1).indexOf(user));
        QVERIFY2(row >= 0, qPrintable(user));
        pressRow(list->UserGrid, row);
    }
    // Returns the global UserForm, which stays null when the list refuses the edit.
    TUserForm* openEdit(const QString& user)
    {
        pick(user);
        click(list->cmdedit);
        return UserForm;
    }
    // "User" is quoted in the SQL because USER is a reserved word.
    QList<QVariantList> accounts() const
    {
        return env->rows(QStringLiteral("SELECT \"User\", Password, Role FROM UserData ORDER BY Id"));
    }
    // Empty when the id is gone, so a deleted account is checked with isEmpty.
    QVariantList account(qlonglong id) const
    {
        const auto rows = env->rows(QStringLiteral("SELECT \"User\", Password, Role FROM UserData WHERE Id=?"), {id});
        return rows.isEmpty() ? QVariantList() : rows.at(0);
    }
    // True when a stored account has the name and role given and opens with the password given
    // (a hash in a file, the text as typed on a server).
    static bool holds(const QVariantList& row, const QString& name, const QString& password, const QString& role)
    {
        // passwordMatches handles both stored forms, so the checks run the same on a file and on a
        // server.
        return row.size() == 3 && row.at(0).toString() == name && row.at(2).toString() == role &&
               data::passwordMatches(row.at(1).toString(), password);
    }

    // The program logs in to the accounts database as the account given, as the login window does.
    void useServerAccounts(const testsupport::ServerAccountsDatabase& db, const QString& user, const QString& password,
                           const QString& role)
    {
        // Data source and login are set first; closing the connection then makes the next query
        // connect as this account.
        db.registerDataSource();
        data::setServerLogin(user, password);
        DM->connection()->close();
        LoginUser = user;
        LoginRole = role;
    }
    // The role's stored password text from the server catalog; coalesce turns a role without
    // password into an empty string, and a missing role also gives an empty string.
    static QString rolePassword(const testsupport::ServerAccountsDatabase& db, const QString& role)
    {
        const auto rows = testsupport::queryRows(
            db.uri(), QStringLiteral("SELECT coalesce(rolpassword, '') FROM pg_authid WHERE rolname = ?"), {role});
        return rows.isEmpty() ? QString() : rows.at(0).at(0).toString();
    }

    std::unique_ptr<Env> env;
    QPointer<TPasswordForm> list;
    // Set by init; add further accounts with env->addUser.
    qlonglong admin = 0, clerk = 0, other = 0;
};

// Per login: name, role, names expected in column 1, and whether 新增 and 删除 are enabled. Only the
// exact operator role narrows the list, to the account matching the login while ignoring letter
// case (ADMIN sees admin); a role with a trailing blank or no role gets the full list and both
// buttons.
void TestUsers::listFollowsRole_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<bool>("mayAddDelete");
    const QStringList all{QStringLiteral("admin"), QStringLiteral("小李"), QStringLiteral("小王")};
    QTest::newRow("administrator") << QStringLiteral("admin") << kAdministrator << all << true;
    QTest::newRow("operator") << QStringLiteral("小李") << kOperator << QStringList{QStringLiteral("小李")} << false;
    QTest::newRow("operator, other case")
        << QStringLiteral("ADMIN") << kOperator << QStringList{QStringLiteral("admin")} << false;
    QTest::newRow("operator with a quote")
        << QStringLiteral("o'neil") << kOperator << QStringList{QStringLiteral("o'neil")} << false;
    QTest::newRow("role with a blank") << QStringLiteral("小李") << kOperator + QLatin1Char(' ')
                                       << all + QStringList{QStringLiteral("o'neil")} << true;
    QTest::newRow("no role") << QStringLiteral("小李") << QString() << all + QStringList{QStringLiteral("o'neil")}
                             << true;
}

void TestUsers::listFollowsRole()
{
    QFETCH(QString, user);
    QFETCH(QString, role);
    QFETCH(QStringList, listed);
    QFETCH(bool, mayAddDelete);
    // All rows but the administrator one add an account with a quote, so a quoted login name goes
    // through the filter too.
    if (!QString(QTest::currentDataTag()).startsWith(QStringLiteral("administrator")))
        env->addUser(QStringLiteral("o'neil"), QStringLiteral("q"), kOperator);
    LoginUser = user;
    LoginRole = role;
    openList();
    QCOMPARE(gridColumn(list->UserGrid, 1), listed);
    QCOMPARE(list->cmdadd->isEnabled(), mayAddDelete);
    QCOMPARE(list->cmddelete->isEnabled(), mayAddDelete);
    QVERIFY(list->cmdedit->isEnabled());
    QVERIFY(list->cmdexit->isEnabled());

    // Reloads keep to the same rule.
    list->DataRefresh();
    QCOMPARE(gridColumn(list->UserGrid, 1), listed);
}

void TestUsers::listWindowControls()
{
    openList();
    QAbstractItemModelTester tester(list->UserGrid->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(PasswordForm, list.data());
    QCOMPARE(list->windowTitle(), QStringLiteral("用户权限管理"));
    QCOMPARE(list->size(), QSize(622, 383));
    QCOMPARE(list->UserGrid->geometry(), QRect(0, 0, 433, 383));
    QCOMPARE(list->UserGrid->dataSource(), DM->UserSource);
    QCOMPARE(list->UserGrid->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(list->UserGrid->editTriggers(), QAbstractItemView::NoEditTriggers);
    const QStringList titles{QStringLiteral("用户编号"), QStringLiteral("用户名"), QStringLiteral("密码"),
                             QStringLiteral("用户权限")};
    for (int c = 0; c < 4; ++c)
        QCOMPARE(list->UserGrid->model()->headerData(c, Qt::Horizontal).toString(), titles.at(c));
    QCOMPARE(list->UserGrid->columnWidth(1), 124);
    QCOMPARE(list->UserGrid->columnWidth(2), 87);
    QCOMPARE(list->UserGrid->columnWidth(3), 122);
    // Column 3 is centred.
    QCOMPARE(list->UserGrid->model()->index(0, 3).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    QCOMPARE(gridRows(list->UserGrid).at(1),
             (QStringList{QString::number(clerk), QStringLiteral("小李"), QStringLiteral("******"), kOperator}));
    // No password is shown, neither as typed nor hashed.
    QCOMPARE(gridColumn(list->UserGrid, 2), QStringList(3, QStringLiteral("******")));
    // Buttons one below another: 新增, 删除, 编辑, 退出.
    const QList<QPushButton*> buttons{list->cmdadd, list->cmddelete, list->cmdedit, list->cmdexit};
    const QStringList captions{QStringLiteral("新增"), QStringLiteral("删除"), QStringLiteral("编辑"),
                               QStringLiteral("退出")};
    for (int i = 0; i < buttons.size(); ++i) {
        QCOMPARE(buttons.at(i)->text(), captions.at(i));
        // Every button sits right of the 433-wide grid, each below the one before.
        QVERIFY(buttons.at(i)->x() >= 433);
        if (i > 0)
            QVERIFY(buttons.at(i)->y() > buttons.at(i - 1)->y());
    }
    QVERIFY(list->SelectedUserId.isNull());
    // A title click on the id column reverses the id order.
    list->UserGrid->titleClick(0);
    QCOMPARE(gridColumn(list->UserGrid, 1),
             (QStringList{QStringLiteral("小王"), QStringLiteral("小李"), QStringLiteral("admin")}));

    // The add window: a separate window on top of the others that does not block.
    click(list->cmdadd);
    TUserForm* form = UserForm;
    QVERIFY(form && form->isVisible());
    QVERIFY(form->isWindow());
    QVERIFY(!form->isModal());
    QVERIFY(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // The list is the parent, so user windows go when the list does (userFormsGoWithTheList).
    QCOMPARE(form->parent(), list.data());
    QCOMPARE(form->windowTitle(), QStringLiteral("用户管理"));
    QCOMPARE(form->size(), QSize(355, 248));
    const QList<std::pair<QString, QString>> labels{
        {QStringLiteral("User_Label"), QStringLiteral("用 户 名：")},
        {QStringLiteral("PasswordLabel"), QStringLiteral("密    码：")},
        {QStringLiteral("Role_Label"), QStringLiteral("操作权限：")},
        {QStringLiteral("NewPassword_Label"), QStringLiteral("新 密 码：")}};
    for (const auto& [name, text] : labels)
        QCOMPARE(form->findChild<QLabel*>(name)->text(), text);
    QCOMPARE(form->Role_ComboBox->count(), 2);
    QCOMPARE(form->Role_ComboBox->itemText(0), kOperator);
    QCOMPARE(form->Role_ComboBox->itemText(1), kAdministrator);
    // No role is preselected, so 保存 refuses until one is chosen.
    QCOMPARE(form->Role_ComboBox->currentIndex(), -1);
    // Add mode hides the new-password field.
    QVERIFY(form->NewPassword_Label->isHidden());
    QVERIFY(form->NewPassword_Edit->isHidden());
    QCOMPARE(form->Password_Edit->echoMode(), QLineEdit::Normal);
    QCOMPARE(form->cmdok->text(), QStringLiteral("保存"));
    QCOMPARE(form->cmdexit->text(), QStringLiteral("退出"));
    // Tab goes from the name to the password, the role, 保存 and 退出.
    QWidget* stop = form->UserName_Edit;
    for (QWidget* next : QList<QWidget*>{form->Password_Edit, form->Role_ComboBox, form->cmdok, form->cmdexit})
        QCOMPARE(stop = nextTabStop(stop), next);
}

void TestUsers::operatorChangesOwnRole()
{
    // An operator may edit the own account, even to administrator; the list still follows the
    // login's role, so it shows that account alone and keeps 新增 disabled.
    LoginUser = QStringLiteral("小李");
    LoginRole = kOperator;
    openList();
    TUserForm* form = openEdit(QStringLiteral("小李"));
    QVERIFY(form);
    form->Role_ComboBox->setCurrentIndex(1);
    form->NewPassword_Edit->setText(QStringLiteral("l2"));
    click(form->cmdok);
    QCOMPARE(env->boxes.takeTexts(), QStringList{kChanged});
    QVERIFY(holds(account(clerk), QStringLiteral("小李"), QStringLiteral("l2"), kAdministrator));
    // The list keeps to the role of the login.
    QCOMPARE(gridRows(list->UserGrid), (QList<QStringList>{{QString::number(clerk), QStringLiteral("小李"),
                                                            QStringLiteral("******"), kAdministrator}}));
    QVERIFY(!list->cmdadd->isEnabled());
}

// Names and passwords that must be stored as typed, quotes and blanks included.
void TestUsers::addStoresAccountAsTyped_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << QStringLiteral("小张") << QStringLiteral("z1");
    QTest::newRow("quotes") << QStringLiteral("O'Hara") << QStringLiteral("p'w\"");
    QTest::newRow("blanks kept") << QStringLiteral(" 小张 ") << QStringLiteral(" z ");
}

void TestUsers::addStoresAccountAsTyped()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    openList();
    click(list->cmdadd);
    // 新增 sets the mode to Add before showing the window.
    QCOMPARE(UserFormMode, UserMode::Add);
    TUserForm* form = UserForm;
    form->UserName_Edit->setText(name);
    form->Password_Edit->setText(password);
    form->Role_ComboBox->setCurrentIndex(0);
    click(form->cmdok);

    QCOMPARE(accounts().size(), 4);
    // The fourth row by id is the new account.
    QVERIFY(holds(accounts().at(3), name, password, kOperator));
    // A file keeps the hash alone; a server keeps the password as typed.
    const QString stored = accounts().at(3).at(1).toString();
    QCOMPARE(data::isPasswordHash(stored), !testsupport::onServer());
    QCOMPARE(stored == password, testsupport::onServer());
    QCOMPARE(gridColumn(list->UserGrid, 1).last(), name);
    // After an add the window stays open with every field cleared and no role, ready for the next
    // account.
    QVERIFY(form->isVisible());
    QVERIFY(form->UserName_Edit->text().isEmpty());
    QVERIFY(form->Password_Edit->text().isEmpty());
    QCOMPARE(form->Role_ComboBox->currentIndex(), -1);

    // The same name again is found as typed and refused.
    form->UserName_Edit->setText(name);
    form->Password_Edit->setText(QStringLiteral("x"));
    form->Role_ComboBox->setCurrentIndex(1);
    click(form->cmdok);
    QCOMPARE(env->boxes.takeTexts(), QStringList{kNameTaken});
    QCOMPARE(accounts().size(), 4);
}

// Per row: name, password, role index (-1 for none) and the one box expected. Blank-only values
// count as missing, the duplicate check ignores letter case, each field takes at most 50
// characters, and a NUL in the password is refused.
void TestUsers::addRefusals_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("message");
    QTest::newRow("no name") << QString() << QStringLiteral("p") << 0 << kInputMissing;
    QTest::newRow("blank name") << QStringLiteral("  ") << QStringLiteral("p") << 0 << kInputMissing;
    QTest::newRow("blank password") << QStringLiteral("小张") << QStringLiteral(" ") << 0 << kInputMissing;
    QTest::newRow("no role") << QStringLiteral("小张") << QStringLiteral("p") << -1 << kInputMissing;
    QTest::newRow("taken") << QStringLiteral("小王") << QStringLiteral("p") << 1 << kNameTaken;
    QTest::newRow("taken, other case") << QStringLiteral("Admin") << QStringLiteral("p") << 1 << kNameTaken;
    QTest::newRow("name of 51 characters")
        << QString(51, QLatin1Char('u')) << QStringLiteral("p") << 0 << QStringLiteral("对不起，用户名不能超过50个字!");
    QTest::newRow("password of 51 characters") << QStringLiteral("小张") << QString(51, QLatin1Char('p')) << 0
                                               << QStringLiteral("对不起，密码不能超过50个字!");
    QTest::newRow("password holding U+0000") << QStringLiteral("小张") << QStringLiteral("p") + QChar(0) << 0
                                             << QStringLiteral("对不起，密码中不能含有空字符(U+0000)!");
}

void TestUsers::addRefusals()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(int, role);
    QFETCH(QString, message);
    openList();
    click(list->cmdadd);
    TUserForm* form = UserForm;
    form->UserName_Edit->setText(name);
    form->Password_Edit->setText(password);
    form->Role_ComboBox->setCurrentIndex(role);
    click(form->cmdok);
    // One box, no new row, and the typed name stays.
    QCOMPARE(env->boxes.takeTexts(), QStringList{message});
    QCOMPARE(accounts().size(), 3);
    QCOMPARE(form->UserName_Edit->text(), name);
}

void TestUsers::takenNameLeavesCheckResultInList()
{
    openList();
    pick(QStringLiteral("小李"));
    // The clerk is picked before the add window opens.
    click(list->cmdadd);
    UserForm->UserName_Edit->setText(QStringLiteral("小王"));
    UserForm->Password_Edit->setText(QStringLiteral("p"));
    UserForm->Role_ComboBox->setCurrentIndex(0);
    click(UserForm->cmdok);
    QCOMPARE(env->boxes.takeTexts(), QStringList{kNameTaken});

    // Only the name found by the check, until the next reload.
    QCOMPARE(gridRows(list->UserGrid), (QList<QStringList>{{QString(), QStringLiteral("小王"), QString(), QString()}}));
    // A press there picks nothing: delete still acts on the account picked before.
    pressRow(list->UserGrid, 0);
    // The pick still holds the clerk's id.
    QCOMPARE(list->SelectedUserId, QVariant(clerk));
    env->boxes.queueAnswer(QMessageBox::Yes);
    click(list->cmddelete);
    QCOMPARE(env->boxes.takeTexts(), QStringList{kAskDelete});
    // The delete removed the clerk, not the account named in the failed add, and the reload shows
    // the two left.
    QVERIFY(account(clerk).isEmpty());
    QVERIFY(!account(other).isEmpty());
    QCOMPARE(gridRows(list->UserGrid).size(), 2);
}

void TestUsers::editLoadsPickedAccount()
{
    openList();
    TUserForm* form = openEdit(QStringLiteral("小王"));
    QVERIFY(form);
    // 编辑 switches to Edit mode and shows the new-password field; name and password are read-only,
    // the password shown masked.
    QCOMPARE(UserFormMode, UserMode::Edit);
    QCOMPARE(list->SelectedUserId, QVariant(other));
    QVERIFY(!form->NewPassword_Label->isHidden());
    QVERIFY(!form->NewPassword_Edit->isHidden());
    QCOMPARE(form->UserName_Edit->text(), QStringLiteral("小王"));
    QCOMPARE(form->Password_Edit->text(), QStringLiteral("******"));
    QVERIFY(!form->UserName_Edit->isEnabled());
    QVERIFY(!form->Password_Edit->isEnabled());
    QCOMPARE(form->Role_ComboBox->currentText(), kOperator);

    // A role change needs a new password too; it may equal the old one.
    form->Role_ComboBox->setCurrentIndex(1);
    form->NewPassword_Edit->setText(QStringLiteral("w1"));
    click(form->cmdok);
    const auto boxes = env->boxes.take();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).text, kChanged);
    QCOMPARE(boxes.at(0).caption, QStringLiteral("蓝栎服装计件工资管理系统"));
    QCOMPARE(boxes.at(0).buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // A success box carries the question icon.
    QCOMPARE(boxes.at(0).icon, toolkit::MsgIcon::Question);
    QVERIFY(holds(account(other), QStringLiteral("小王"), QStringLiteral("w1"), kAdministrator));
    QVERIFY(holds(account(clerk), QStringLiteral("小李"), QStringLiteral("l1"), kOperator));
    // Row 2 of the reloaded grid shows the new role.
    QCOMPARE(gridRows(list->UserGrid).at(2).at(3), kAdministrator);
    // The window stays open with its contents.
    QVERIFY(form->isVisible());
    QCOMPARE(form->NewPassword_Edit->text(), QStringLiteral("w1"));
}

void TestUsers::editRequiresNewPassword()
{
    openList();
    TUserForm* form = openEdit(QStringLiteral("小王"));
    // An empty and a blank new password are both missing.
    for (const QString& typed : {QString(), QStringLiteral("   ")}) {
        form->NewPassword_Edit->setText(typed);
        click(form->cmdok);
        QCOMPARE(env->boxes.takeTexts(), QStringList{kInputMissing});
    }
    // A new password is held to the column's limit like every name.
    form->NewPassword_Edit->setText(QString(51, QLatin1Char('w')));
    click(form->cmdok);
    QCOMPARE(env->boxes.takeTexts(), QStringList{QStringLiteral("对不起，新密码不能超过50个字!")});
    // After all refusals the account keeps its old password and role.
    QVERIFY(holds(account(other), QStringLiteral("小王"), QStringLiteral("w1"), kOperator));
}

void TestUsers::editOfUnknownRoleWritesEmptyRole()
{
    // A stored role outside the two offered leaves the role box at -1, and saving then writes an
    // empty role rather than keeping the old one.
    const qlonglong odd = env->addUser(QStringLiteral("odd"), QStringLiteral("o"), QStringLiteral("guest"));
    openList();
    TUserForm* form = openEdit(QStringLiteral("odd"));
    QCOMPARE(form->Role_ComboBox->currentIndex(), -1);
    form->NewPassword_Edit->setText(QStringLiteral("o'2"));
    click(form->cmdok);
    QCOMPARE(env->boxes.takeTexts(), QStringList{kChanged});
    QVERIFY(holds(account(odd), QStringLiteral("odd"), QStringLiteral("o'2"), QString()));
}

void TestUsers::editWritesNewlyPickedAccount()
{
    openList();
    TUserForm* form = openEdit(QStringLiteral("小李"));
    QCOMPARE(form->UserName_Edit->text(), QStringLiteral("小李"));
    // The window was opened for the clerk but the list now picks the other account; 保存 writes
    // whichever account is picked at the click.
    pick(QStringLiteral("小王"));
    form->Role_ComboBox->setCurrentIndex(1);
    form->NewPassword_Edit->setText(QStringLiteral("new"));
    click(form->cmdok);
    QCOMPARE(env->boxes.takeTexts(), QStringList{kChanged});
    QVERIFY(holds(account(other), QStringLiteral("小王"), QStringLiteral("new"), kAdministrator));
    QVERIFY(holds(account(clerk), QStringLiteral("小李"), QStringLiteral("l1"), kOperator));
}

void TestUsers::newInListTurnsEditIntoAdd()
{
    openList();
    TUserForm* edit = openEdit(QStringLiteral("小李"));
    click(list->cmdadd);
    QCOMPARE(UserFormMode, UserMode::Add);
    // 新增 opens a second window rather than reusing the edit one.
    QVERIFY(UserForm != edit);

    // "保存" in the edit window now takes the add path, which finds the account's own name.
    edit->NewPassword_Edit->setText(QStringLiteral("x"));
    click(edit->cmdok);
    QCOMPARE(env->boxes.takeTexts(), QStringList{kNameTaken});
    // The refused add leaves three accounts and the clerk's untouched.
    QCOMPARE(accounts().size(), 3);
    QVERIFY(holds(account(clerk), QStringLiteral("小李"), QStringLiteral("l1"), kOperator));
}

void TestUsers::closingAnyEditWindowResetsMode()
{
    openList();
    TUserForm* first = openEdit(QStringLiteral("小李"));
    TUserForm* second = openEdit(QStringLiteral("小王"));
    QVERIFY(first != second);
    // Each 编辑 opens its own window; UserForm points at the newest.
    QCOMPARE(UserForm, second);

    // The close box of the older window: hidden, not destroyed, mode back to adding.
    first->close();
    QVERIFY(!first->isVisible());
    QCOMPARE(UserFormMode, UserMode::Add);
    second->NewPassword_Edit->setText(QStringLiteral("x"));
    // The newer window, now in Add mode, meets the duplicate check on its own name.
    click(second->cmdok);
    QCOMPARE(env->boxes.takeTexts(), QStringList{kNameTaken});

    // The mode is forced back to Edit to show that 退出 also resets it.
    UserFormMode = UserMode::Edit;
    click(second->cmdexit);
    QVERIFY(!second->isVisible());
    QCOMPARE(UserFormMode, UserMode::Add);
    // Closed windows stay as hidden children of the list until it goes.
    QVERIFY(list->findChildren<TUserForm*>().contains(first));
}

void TestUsers::successOnlyWhenUpdateSucceeded()
{
    openList();
    TUserForm* form = openEdit(QStringLiteral("小王"));
    // Every update of UserData now fails.
    testsupport::addRefusingTrigger(env->db(), QStringLiteral("BEFORE UPDATE ON UserData"));
    form->NewPassword_Edit->setText(QStringLiteral("w2"));
    click(form->cmdok);
    const QStringList texts = env->boxes.takeTexts();
    QCOMPARE(texts.size(), 1);
    QVERIFY2(texts.at(0).startsWith(QStringLiteral("操作数据表时出错, 执行语句为:\n\nUpdate UserData")),
             qPrintable(texts.at(0)));
    // The password column still holds what the fixture wrote, and the grid still has three rows.
    QCOMPARE(account(other).at(1).toString(), QStringLiteral("w1"));
    QCOMPARE(gridRows(list->UserGrid).size(), 3);

    // The picked account was deleted meanwhile: nothing is written, so no success either.
    testsupport::dropRefusingTrigger(env->db(), QStringLiteral("BEFORE UPDATE ON UserData"));
    env->exec(QStringLiteral("DELETE FROM UserData WHERE Id=?"), {other});
    click(form->cmdok);
    // A save for an account no longer present gives kPickToChange instead of kChanged.
    QCOMPARE(env->boxes.takeTexts(), QStringList{kPickToChange});
    QCOMPARE(accounts().size(), 2);
}

void TestUsers::editRefusedWithoutSelection()
{
    openList();
    // No window opens and the mode stays Add.
    click(list->cmdedit);
    QCOMPARE(env->boxes.takeTexts(), QStringList{kPickToChange});
    QCOMPARE(UserForm, nullptr);
    QCOMPARE(UserFormMode, UserMode::Add);
}

void TestUsers::deleteAccount()
{
    openList();
    click(list->cmddelete);
    QCOMPARE(env->boxes.takeTexts(), QStringList{kPickToDelete});

    pick(QStringLiteral("admin"));
    env->boxes.queueAnswer(QMessageBox::No);
    click(list->cmddelete);
    QCOMPARE(env->boxes.takeTexts(), QStringList{kAskDelete});
    QCOMPARE(accounts().size(), 3);

    // Even the logged-in administrator's own account can go.
    pressRow(list->UserGrid, 0, Qt::RightButton);
    env->boxes.queueAnswer(QMessageBox::Yes);
    click(list->cmddelete);
    const auto boxes = env->boxes.take();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).caption, QStringLiteral("提示"));
    QCOMPARE(boxes.at(0).icon, toolkit::MsgIcon::Question);
    QVERIFY(account(admin).isEmpty());
    QCOMPARE(gridColumn(list->UserGrid, 1), (QStringList{QStringLiteral("小李"), QStringLiteral("小王")}));
    // The pick keeps the deleted id.
    QCOMPARE(list->SelectedUserId, QVariant(admin));
}

void TestUsers::userFormsGoWithTheList()
{
    // Both user windows are children of the list, so 退出 on it takes them along and clears both
    // globals.
    openList();
    QPointer<TUserForm> edit = openEdit(QStringLiteral("小李"));
    click(list->cmdadd);
    QPointer<TUserForm> add = UserForm;
    click(list->cmdexit);
    QTRY_VERIFY(list.isNull());
    QVERIFY(edit.isNull());
    QVERIFY(add.isNull());
    QCOMPARE(PasswordForm, nullptr);
    QCOMPARE(UserForm, nullptr);

    // The next list starts without a selection; the program-wide mode stays as it was.
    UserFormMode = UserMode::Edit;
    openList();
    QVERIFY(list->SelectedUserId.isNull());
    click(list->cmddelete);
    QCOMPARE(env->boxes.takeTexts(), QStringList{kPickToDelete});
    QCOMPARE(UserFormMode, UserMode::Edit);
}

// On a server with its accounts as server roles, the list's changes are the server's roles: an added
// account is a role that logs in with its password, a role change moves it to the other group, a
// delete drops it. The password goes to the server as a verifier only, and nothing keeps its text.
void TestUsers::serverAccountsFollowTheList()
{
    if (!testsupport::onServer())
        QSKIP("a server case");
    const QString adminName = testsupport::ownRoleName(QStringLiteral("管理员"));
    const QString clerkName = testsupport::ownRoleName(QStringLiteral("小张"));
    // A separate accounts database on the server with the administrator role; the program then
    // logs in as that role.
    testsupport::ServerAccountsDatabase db(adminName, kAdminPassword);
    useServerAccounts(db, adminName, kAdminPassword, kAdministrator);
    openList();
    QCOMPARE(gridColumn(list->UserGrid, 1), QStringList{adminName});

    click(list->cmdadd);
    UserForm->UserName_Edit->setText(clerkName);
    UserForm->Password_Edit->setText(QStringLiteral("z'pw 1"));
    UserForm->Role_ComboBox->setCurrentIndex(0);
    click(UserForm->cmdok);
    // A successful add raises no box.
    QCOMPARE(env->boxes.take().size(), 0);
    QCOMPARE(db.accounts().values(clerkName), QStringList{kOperator});
    QCOMPARE(gridColumn(list->UserGrid, 1), (QStringList{adminName, clerkName}));
    QCOMPARE(gridColumn(list->UserGrid, 2), QStringList(2, QStringLiteral("******")));
    testsupport::checkPasswordOf(clerkName);
    // The new role logs in with the password as typed, quote and blank included, and not with
    // another.
    QVERIFY(testsupport::connectsAs(db.name(), clerkName, QStringLiteral("z'pw 1")));
    QVERIFY(!testsupport::connectsAs(db.name(), clerkName, QStringLiteral("z'pw 2")));
    // No UserData row keeps a password, and the role's stored text is a SCRAM-SHA-256 verifier
    // that does not contain the password.
    const auto noPasswordText = [&](const QString& password) {
        QCOMPARE(testsupport::queryRows(db.uri(), QStringLiteral("SELECT count(*) FROM UserData "
                                                                 "WHERE Password IS NOT NULL")),
                 (QList<QVariantList>{{0LL}}));
        const QString kept = rolePassword(db, clerkName);
        QVERIFY2(kept.startsWith(QStringLiteral("SCRAM-SHA-256$")) && !kept.contains(password), qPrintable(kept));
    };
    noPasswordText(QStringLiteral("z'pw 1"));

    // A new role and password: the account moves to the administrators' group.
    TUserForm* form = openEdit(clerkName);
    QVERIFY(form);
    form->Role_ComboBox->setCurrentIndex(1);
    form->NewPassword_Edit->setText(QStringLiteral("z'pw 2"));
    click(form->cmdok);
    QCOMPARE(env->boxes.takeTexts(), QStringList{kChanged});
    QCOMPARE(db.accounts().values(clerkName), QStringList{kAdministrator});
    QVERIFY(testsupport::connectsAs(db.name(), clerkName, QStringLiteral("z'pw 2")));
    QVERIFY(!testsupport::connectsAs(db.name(), clerkName, QStringLiteral("z'pw 1")));
    noPasswordText(QStringLiteral("z'pw 2"));
    // The administrator's own login is untouched by another account's change.
    QCOMPARE(data::serverLoginPassword(), kAdminPassword.toUtf8());

    pick(clerkName);
    env->boxes.queueAnswer(QMessageBox::Yes);
    click(list->cmddelete);
    QCOMPARE(env->boxes.takeTexts(), QStringList{kAskDelete});
    QVERIFY(!db.accounts().contains(clerkName));
    // The server role itself is dropped, not only the row.
    QCOMPARE(testsupport::queryRows(db.uri(), QStringLiteral("SELECT count(*) FROM pg_roles WHERE rolname = ?"),
                                    {clerkName}),
             (QList<QVariantList>{{0LL}}));
    QCOMPARE(gridColumn(list->UserGrid, 1), QStringList{adminName});
}

void TestUsers::serverRefusals_data()
{
    QTest::addColumn<QString>("name"); // empty: the edit of the only administrator
    QTest::addColumn<QString>("refusal");
    // 22 × 3 = 66 bytes, over the 63 the message names; 21 characters would be exactly 63.
    const QString tooLong = QString(22, QChar(0x5F20)); // 22 times 张, 3 bytes each
    QTest::newRow("name longer than a role name")
        << tooLong
        << QStringLiteral("对不起，服务器上的用户名最多63个字节（一个汉字占3个字节），用户名 %1 太长!").arg(tooLong);
    // A role that exists on the server but belongs to no account of this database is not taken
    // over.
    QTest::newRow("another role of the server")
        << QStringLiteral("dorvik_pw")
        << QStringLiteral("对不起，服务器上已有名为 dorvik_pw 的用户，它不是本数据库的账户!");
    // The empty name selects the edit case below.
    QTest::newRow("the last administrator made an operator")
        << QString() << QStringLiteral("对不起，这是最后一个系统管理员，不能改为其他用户类别!");
}

// What the server refuses comes in its own words, and no box shows the password or its verifier.
void TestUsers::serverRefusals()
{
    if (!testsupport::onServer())
        QSKIP("a server case");
    QFETCH(QString, name);
    QFETCH(QString, refusal);
    const QString adminName = testsupport::ownRoleName(QStringLiteral("管理员"));
    testsupport::ServerAccountsDatabase db(adminName, kAdminPassword);
    useServerAccounts(db, adminName, kAdminPassword, kAdministrator);
    openList();
    // Checked below not to appear in any box.
    const QString password = QStringLiteral("secret-pw");
    if (name.isEmpty()) {
        TUserForm* form = openEdit(adminName);
        form->Role_ComboBox->setCurrentIndex(0);
        form->NewPassword_Edit->setText(password);
        click(form->cmdok);
    } else {
        click(list->cmdadd);
        UserForm->UserName_Edit->setText(name);
        UserForm->Password_Edit->setText(password);
        UserForm->Role_ComboBox->setCurrentIndex(0);
        click(UserForm->cmdok);
    }
    const QStringList texts = env->boxes.takeTexts();
    QCOMPARE(texts.size(), 1);
    // The box may begin with other text; only its end is compared.
    QVERIFY2(texts.at(0).endsWith(refusal), qPrintable(texts.at(0)));
    QVERIFY2(!texts.at(0).contains(password) && !texts.at(0).contains(QStringLiteral("SCRAM")),
             qPrintable(texts.at(0)));
    // In the edit case the box quotes the statement, with the password masked.
    if (name.isEmpty())
        QVERIFY2(texts.at(0).contains(QStringLiteral("'******'")), qPrintable(texts.at(0)));
    // A refusal leaves one account, still administrator, and one UserData row.
    QCOMPARE(db.accounts().size(), 1);
    QCOMPARE(db.accounts().values(adminName), QStringList{kAdministrator});
    QCOMPARE(testsupport::queryRows(db.uri(), QStringLiteral("SELECT count(*) FROM UserData")),
             (QList<QVariantList>{{1LL}}));
}

// An operator sees the own account only, the server's row security as much as the list's; a new own
// password is the one the program's next connection logs in with.
void TestUsers::operatorChangesOwnServerPassword()
{
    if (!testsupport::onServer())
        QSKIP("a server case");
    const QString adminName = testsupport::ownRoleName(QStringLiteral("管理员"));
    const QString clerkName = testsupport::ownRoleName(QStringLiteral("小李"));
    testsupport::ServerAccountsDatabase db(adminName, kAdminPassword);
    // The clerk account is written straight into the server's table.
    testsupport::execSql(db.uri(), QStringLiteral("INSERT INTO UserData (\"User\", Password, Role) VALUES (?, ?, ?)"),
                         {clerkName, QStringLiteral("l1"), kOperator});
    testsupport::checkPasswordOf(clerkName);
    // The program now logs in as the operator.
    useServerAccounts(db, clerkName, QStringLiteral("l1"), kOperator);
    // Even a query of every row on the shared dataset returns only the operator's own account.
    QVERIFY(OpenQuery(DM->DmQuery, QStringLiteral("Select \"User\" From UserData Order By Id")));
    QCOMPARE(DM->DmQuery->recordCount(), 1);
    QCOMPARE(DM->DmQuery->value(0, 0).toString(), clerkName);

    openList();
    TUserForm* form = openEdit(clerkName);
    QVERIFY(form);
    form->NewPassword_Edit->setText(QStringLiteral("l2"));
    click(form->cmdok);
    QCOMPARE(env->boxes.takeTexts(), QStringList{kChanged});
    // The saved login now holds the new password, so the next connection uses it.
    QCOMPARE(data::serverLoginPassword(), QByteArray("l2"));
    // The old password no longer logs in.
    QVERIFY(!testsupport::connectsAs(db.name(), clerkName, QStringLiteral("l1")));
    // The program connects again with the new password.
    DM->connection()->close();
    QVERIFY(OpenQuery(DM->DmQuery, QStringLiteral("Select Cast(session_user As text) As Who")));
    QCOMPARE(DM->DmQuery->value(0, 0).toString(), clerkName);
    // The role stays operator.
    QCOMPARE(db.accounts().values(clerkName), QStringList{kOperator});
}

QTEST_MAIN(TestUsers)
#include "tst_users.moc"
