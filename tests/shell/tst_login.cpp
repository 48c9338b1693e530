#include "data/ClientName.h"
#include "data/DataModule.h"
#include "data/PasswordHash.h"
#include "data/ServerLogin.h"
#include "platform/RegistryStore.h"
#include "shell/Login.h"
#include "testsupport/BoxAnswerer.h"
#include "testsupport/ServerAccounts.h"
#include "testsupport/TestProgramDir.h"
#include "workshop/Users.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

using testsupport::BoxAnswerer;
using testsupport::TestProgramDir;

namespace {
const QString kFailure = QStringLiteral("对不起，密码输入错误，再试一次？");
const QString kAdmin = kAdministratorRole;
const QString kOperator = kOperatorRole;
const QString kNoAccount = QStringLiteral("对不起，该用户不是本系统的用户!");
} // namespace

class TestLogin : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void windowLooksAsDesigned();
    void loginCases_data();
    void loginCases();
    void threeFailuresThenTheFourthPressEnds();
    void enterMovesOnThenLogsIn();
    void unreachableDatabase();
    void theServerConnectionTakesTheClerksName();
    void serverAccountsDecideTheLogin_data();
    void serverAccountsDecideTheLogin();
    void passwordKeptAsTypedIsHashedAtLogin();
    void builtInAccountTakesANewPassword_data();
    void builtInAccountTakesANewPassword();

private:
    bool logIn(const QString& user, const QString& password);
    void addUser(const QString& user, const QVariant& password, const QString& role);
    std::unique_ptr<TestProgramDir> m_dir;
    std::unique_ptr<BoxAnswerer> m_boxes;
    // On the server: a database with its accounts as server roles, another one, and a role that may
    // connect to the first but is no account of it.
    std::unique_ptr<testsupport::ServerAccountsDatabase> m_accounts;
    std::unique_ptr<testsupport::ServerAccountsDatabase> m_otherAccounts;
    QString m_guest;
};

namespace {
const QString kAdminPassword = QStringLiteral("Adm1n-pw");
const QString kOperatorPassword = QStringLiteral("0p-pw");
QString adminName()
{
    return testsupport::ownRoleName(QStringLiteral("管理员"));
}
QString operatorName()
{
    return testsupport::ownRoleName(QStringLiteral("XiaoLi"));
}
QString otherAdminName()
{
    return testsupport::ownRoleName(QStringLiteral("别厂管理员"));
}
} // namespace

void TestLogin::initTestCase()
{
    if (!testsupport::onServer())
        return;
    m_accounts = std::make_unique<testsupport::ServerAccountsDatabase>(adminName(), kAdminPassword);
    testsupport::execSql(m_accounts->uri(),
                         QStringLiteral("INSERT INTO UserData (\"User\", Password, Role) VALUES (?, ?, ?)"),
                         {operatorName(), kOperatorPassword, kOperator});
    m_otherAccounts = std::make_unique<testsupport::ServerAccountsDatabase>(otherAdminName(), kAdminPassword);
    for (const QString& role : {adminName(), operatorName(), otherAdminName()})
        testsupport::checkPasswordOf(role);
    m_guest = testsupport::ownRoleName(QStringLiteral("guest"));
    testsupport::execSql(testsupport::serverAdminUri(), QStringLiteral("CREATE ROLE %1 LOGIN").arg(m_guest));
    testsupport::execSql(testsupport::serverAdminUri(),
                         QStringLiteral("GRANT CONNECT ON DATABASE %1 TO %2").arg(m_accounts->name(), m_guest));
}

void TestLogin::cleanupTestCase()
{
    m_accounts.reset();
    m_otherAccounts.reset();
    if (!m_guest.isEmpty())
        testsupport::execSql(testsupport::serverAdminUri(), QStringLiteral("DROP ROLE IF EXISTS %1").arg(m_guest));
}

void TestLogin::init()
{
    m_dir = std::make_unique<TestProgramDir>();
    m_dir->createDatabase();
    m_boxes = std::make_unique<BoxAnswerer>();
    LoginUser.clear();
    LoginRole.clear();
}

void TestLogin::cleanup()
{
    data::clearServerLogin();
    QCOMPARE(m_boxes->unexpected(), 0);
    m_boxes.reset();
    m_dir.reset();
}

void TestLogin::addUser(const QString& user, const QVariant& password, const QString& role)
{
    testsupport::execSql(m_dir->dbPath(),
                         QStringLiteral("Insert Into UserData (\"User\",Password,Role) Values (?,?,?)"),
                         {user, password, role});
}

void TestLogin::windowLooksAsDesigned()
{
    TLoginForm form;
    QCOMPARE(form.windowTitle(), QStringLiteral("登录窗口"));
    QCOMPARE(form.size(), QSize(315, 140));
    // A fixed dialog frame without title-bar buttons.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QVERIFY(form.windowFlags().testFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint));
    QVERIFY(!(form.windowFlags() & (Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint)));
    QCOMPARE(form.User_Label->text(), QStringLiteral("用户名："));
    QCOMPARE(form.Password_Label->text(), QStringLiteral("密  码："));
    QCOMPARE(form.CmdLogin->text(), QStringLiteral("登录"));
    QCOMPARE(form.CmdExit->text(), QStringLiteral("退出"));
    QCOMPARE(form.Password_edit->echoMode(), QLineEdit::Password);
    QCOMPARE(form.findChild<QLineEdit*>(QStringLiteral("User_edit")), form.User_edit);
    QCOMPARE(form.findChild<QPushButton*>(QStringLiteral("CmdLogin")), form.CmdLogin);
    // Tab order: name, password, then the two buttons.
    QList<QWidget*> tabOrder;
    QWidget* w = form.User_edit;
    do {
        if (w->focusPolicy() & Qt::TabFocus)
            tabOrder << w;
        w = w->nextInFocusChain();
    } while (w != form.User_edit);
    QCOMPARE(tabOrder, (QList<QWidget*>{form.User_edit, form.Password_edit, form.CmdLogin, form.CmdExit}));
    form.show();
    QVERIFY(form.CmdLogin->x() < form.CmdExit->x());
}

void TestLogin::loginCases_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("focus"); // the field that has the focus after a failure

    // A server has no built-in account: its user list's "dorvik" matches the name there.
    QTest::newRow("built-in account") << "Dorvik"
                                      << "qekw" << true << (testsupport::onServer() ? kOperator : kAdmin) << "";
    QTest::newRow("built-in, wrong password case") << "Dorvik"
                                                   << "QEKW" << false << ""
                                                   << "Password_edit";
    QTest::newRow("built-in name in lower case is looked up") << "dorvik"
                                                              << "qekw" << true << kOperator << "";
    QTest::newRow("stored name in another case") << "ALICE"
                                                 << "secret" << true << kAdmin << "";
    QTest::newRow("password is case-sensitive") << "alice"
                                                << "SECRET" << false << ""
                                                << "Password_edit";
    QTest::newRow("no such user") << "bob"
                                  << "secret" << false << ""
                                  << "Password_edit";
    QTest::newRow("name is not trimmed") << "alice "
                                         << "secret" << false << ""
                                         << "Password_edit";
    QTest::newRow("quote in a stored name") << "O'Brien"
                                            << "pw" << true << kOperator << "";
    QTest::newRow("statement trick does not log in") << "x' or '1'='1"
                                                     << "pw" << false << ""
                                                     << "Password_edit";
    QTest::newRow("hashed password") << "carol"
                                     << "c1" << true << kOperator << "";
    QTest::newRow("hashed password, wrong one") << "carol"
                                                << "c2" << false << ""
                                                << "Password_edit";
    QTest::newRow("the hash itself typed") << "carol"
                                           << "#hash" << false << ""
                                           << "Password_edit";
    QTest::newRow("stored empty password never matches") << "nopass"
                                                         << "x" << false << ""
                                                         << "Password_edit";
    QTest::newRow("empty password") << "alice"
                                    << "" << false << ""
                                    << "User_edit";
    QTest::newRow("empty user") << ""
                                << "secret" << false << ""
                                << "User_edit";
}

void TestLogin::loginCases()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    QFETCH(QString, role);
    QFETCH(QString, focus);
    m_dir->registerDataSource();
    addUser(QStringLiteral("alice"), QStringLiteral("secret"), kAdmin);
    addUser(QStringLiteral("dorvik"), QStringLiteral("qekw"), kOperator);
    addUser(QStringLiteral("O'Brien"), QStringLiteral("pw"), kOperator);
    addUser(QStringLiteral("nopass"), QVariant(), kOperator);
    const QString carolHash = data::hashPassword(QStringLiteral("c1"));
    addUser(QStringLiteral("carol"), carolHash, kOperator);
    if (password == QLatin1String("#hash"))
        password = carolHash;

    TLoginForm form;
    form.show();
    QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.User_edit->setText(user);
    form.Password_edit->setText(password);
    form.CmdLogin->click();

    // A database from before the server accounts: the clerks are no roles of the server, and the
    // program stays connected as the data source's own user.
    QVERIFY(!data::hasServerLogin());
    if (accepted) {
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QCOMPARE(LoginUser, user);
        QCOMPARE(LoginRole, role);
        QCOMPARE(m_boxes->take().size(), 0);
        if (testsupport::onServer())
            QCOMPARE(testsupport::queryRows(m_dir->dbPath(),
                                            QStringLiteral("SELECT usename::text FROM pg_stat_activity WHERE "
                                                           "datname = current_database() AND pid <> pg_backend_pid()")),
                     (QList<QVariantList>{{QStringLiteral("dorvik")}}));
    } else {
        QVERIFY(form.isVisible());
        QVERIFY(LoginUser.isEmpty() && LoginRole.isEmpty());
        QCOMPARE(form.failCount(), 1);
        const auto boxes = m_boxes->take();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, kFailure);
        QCOMPARE(boxes[0].caption, QStringLiteral("蓝栎服装计件工资管理系统"));
        QCOMPARE(boxes[0].icon, toolkit::MsgIcon::Stop);
        QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    }
}

void TestLogin::threeFailuresThenTheFourthPressEnds()
{
    m_dir->registerDataSource();
    TLoginForm form;
    form.show();
    form.User_edit->setText(QStringLiteral("nobody"));
    form.Password_edit->setText(QStringLiteral("x"));
    form.CmdLogin->click();
    form.Password_edit->clear();
    form.CmdLogin->click(); // an empty field counts too
    form.Password_edit->setText(QStringLiteral("y"));
    form.CmdLogin->click();
    QCOMPARE(m_boxes->takeTexts(), (QStringList{kFailure, kFailure, kFailure}));
    QVERIFY(form.isVisible());

    // Even the right account cannot log in now: the press ends the program.
    form.User_edit->setText(QStringLiteral("Dorvik"));
    form.Password_edit->setText(QStringLiteral("qekw"));
    form.CmdLogin->click();
    QCOMPARE(form.result(), int(QDialog::Rejected));
    QVERIFY(!form.isVisible());
    QVERIFY(LoginUser.isEmpty());
    QCOMPARE(m_boxes->take().size(), 0);
}

void TestLogin::enterMovesOnThenLogsIn()
{
    TLoginForm form;
    form.show();
    QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QVERIFY(form.User_edit->hasFocus());
    QTest::keyClicks(form.User_edit, QStringLiteral("Dorvik"));
    QTest::keyClick(form.User_edit, Qt::Key_Return);
    QVERIFY(form.Password_edit->hasFocus());
    QCOMPARE(form.result(), int(QDialog::Rejected)); // Enter in the name field does not log in
    QVERIFY(form.isVisible());
    QTest::keyClicks(form.Password_edit, QStringLiteral("qekw"));
    QTest::keyClick(form.Password_edit, Qt::Key_Enter);
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(LoginUser, QStringLiteral("Dorvik"));
}

// A database file that cannot be read still lets the built-in administrator in, so that a backup can
// be restored. A server that cannot be reached says so, and that counts as no wrong password.
void TestLogin::unreachableDatabase()
{
    m_dir->registerDataSource();
    if (testsupport::onServer()) {
        auto key = platform::RegistryStore::openKey(QStringLiteral("Software\\ODBC\\ODBC.INI\\Dorvik"), true);
        QVERIFY(key && key->writeString(QStringLiteral("DBQ"),
                                        QStringLiteral("postgresql:///dorvik?host=/nonexistent-dorvik&user=dorvik")));
        TLoginForm form;
        for (const QString& user : {QStringLiteral("alice"), QStringLiteral("Dorvik")}) {
            form.User_edit->setText(user);
            form.Password_edit->setText(user == QLatin1String("Dorvik") ? QStringLiteral("qekw") : QStringLiteral("x"));
            form.CmdLogin->click();
            const auto boxes = m_boxes->take();
            QCOMPARE(boxes.size(), 1);
            QVERIFY2(boxes.at(0).text.startsWith(QStringLiteral("无法连接数据库服务器 /nonexistent-dorvik:5432")),
                     qPrintable(boxes.at(0).text));
            QCOMPARE(boxes.at(0).icon, toolkit::MsgIcon::Stop);
        }
        QCOMPARE(form.failCount(), 0);
        QCOMPARE(form.result(), int(QDialog::Rejected));
        QVERIFY(LoginUser.isEmpty());
        QVERIFY(!data::hasServerLogin());
        return;
    }
    // No database file.
    QFile::remove(m_dir->dbPath());
    TLoginForm form;
    form.User_edit->setText(QStringLiteral("alice"));
    form.Password_edit->setText(QStringLiteral("secret"));
    form.CmdLogin->click();
    const QStringList texts = m_boxes->takeTexts();
    QCOMPARE(texts.size(), 2);
    QCOMPARE(texts.at(0), QStringLiteral("操作数据表时出错, 执行语句为:\n\nSelect Password,Role From UserData Where "
                                         "\"User\"='alice'\n\n找不到数据库文件 ") +
                              m_dir->dbPath());
    QCOMPARE(texts.at(1), kFailure);
    form.User_edit->setText(QStringLiteral("Dorvik"));
    form.Password_edit->setText(QStringLiteral("qekw"));
    form.CmdLogin->click();
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(LoginRole, kAdmin);
    QVERIFY(!QFile::exists(m_dir->dbPath()));
}

// The look-up connected before anyone had logged in; after the login the server knows the clerk.
void TestLogin::theServerConnectionTakesTheClerksName()
{
    if (!testsupport::onServer())
        QSKIP("a server case");
    m_dir->registerDataSource();
    addUser(QStringLiteral("张三"), QStringLiteral("pw"), kOperator);
    TLoginForm form;
    form.User_edit->setText(QStringLiteral("张三"));
    form.Password_edit->setText(QStringLiteral("pw"));
    form.CmdLogin->click();
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QVERIFY(DM->connection()->isOpen());
    const auto names = testsupport::queryRows(
        m_dir->dbPath(), QStringLiteral("SELECT application_name FROM pg_stat_activity "
                                        "WHERE datname = current_database() AND pid <> pg_backend_pid()"));
    QCOMPARE(names, (QList<QVariantList>{
                        {QString::fromLatin1(data::applicationName(QStringLiteral("张三"), data::thisHostName()))}}));
    QCOMPARE(m_boxes->take().size(), 0);
}

void TestLogin::serverAccountsDecideTheLogin_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("role"); // empty: refused
    QTest::addColumn<QString>("refusal");
    if (!testsupport::onServer())
        return;
    QTest::newRow("administrator") << adminName() << kAdminPassword << kAdmin << "";
    QTest::newRow("operator") << operatorName() << kOperatorPassword << kOperator << "";
    QTest::newRow("wrong password") << adminName() << QStringLiteral("adm1n-pw") << "" << kFailure;
    // A server's names are exact, unlike a file's.
    QTest::newRow("name in another case") << operatorName().toUpper() << kOperatorPassword << "" << kFailure;
    QTest::newRow("unknown user") << testsupport::ownRoleName(QStringLiteral("nobody")) << kAdminPassword << ""
                                  << kFailure;
    QTest::newRow("account of another database") << otherAdminName() << kAdminPassword << "" << kFailure;
    QTest::newRow("a role that is no account")
        << testsupport::ownRoleName(QStringLiteral("guest")) << QStringLiteral("x") << "" << kNoAccount;
    QTest::newRow("built-in administrator") << "Dorvik"
                                            << "qekw"
                                            << "" << kFailure;
}

// On a server with its accounts as server roles the server checks the password: the program
// connects as the clerk, and the role comes from the account's group.
void TestLogin::serverAccountsDecideTheLogin()
{
    if (!testsupport::onServer())
        QSKIP("a server case");
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, role);
    QFETCH(QString, refusal);
    m_accounts->registerDataSource();
    TLoginForm form;
    form.User_edit->setText(user);
    form.Password_edit->setText(password);
    form.CmdLogin->click();
    if (!role.isEmpty()) {
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QCOMPARE(LoginUser, user);
        QCOMPARE(LoginRole, role);
        QCOMPARE(m_boxes->take().size(), 0);
        QVERIFY(data::hasServerLogin());
        QCOMPARE(data::serverLoginUser(), user);
        // The program's connection is the clerk's own session.
        QCOMPARE(testsupport::queryRows(m_accounts->uri(),
                                        QStringLiteral("SELECT usename::text FROM pg_stat_activity WHERE "
                                                       "datname = current_database() AND pid <> pg_backend_pid()")),
                 (QList<QVariantList>{{user}}));
        return;
    }
    QCOMPARE(form.result(), int(QDialog::Rejected));
    QCOMPARE(m_boxes->takeTexts(), QStringList{refusal});
    QCOMPARE(form.failCount(), 1);
    QVERIFY(LoginUser.isEmpty() && LoginRole.isEmpty());
    QVERIFY(!data::hasServerLogin());
    QVERIFY(!DM->connection()->isOpen());
}

bool TestLogin::logIn(const QString& user, const QString& password)
{
    LoginUser.clear();
    TLoginForm form;
    form.User_edit->setText(user);
    form.Password_edit->setText(password);
    form.CmdLogin->click();
    return form.result() == QDialog::Accepted && LoginUser == user;
}

// An account of a file written before the hashes logs in with its password as typed, which is
// then replaced by its hash; a wrong password changes nothing. A server keeps it as typed.
void TestLogin::passwordKeptAsTypedIsHashedAtLogin()
{
    m_dir->registerDataSource();
    addUser(QStringLiteral("alice"), QStringLiteral("secret"), kAdmin);
    const QString stored = QStringLiteral("SELECT Password FROM UserData WHERE \"User\" = 'alice'");
    QVERIFY(!logIn(QStringLiteral("alice"), QStringLiteral("Secret")));
    QCOMPARE(m_boxes->takeTexts(), QStringList{kFailure});
    QCOMPARE(testsupport::queryRows(m_dir->dbPath(), stored), (QList<QVariantList>{{QStringLiteral("secret")}}));

    QVERIFY(logIn(QStringLiteral("ALICE"), QStringLiteral("secret")));
    QCOMPARE(LoginRole, kAdmin);
    const QString kept = testsupport::queryRows(m_dir->dbPath(), stored).at(0).at(0).toString();
    if (testsupport::onServer()) {
        QCOMPARE(kept, QStringLiteral("secret"));
    } else {
        QVERIFY(data::isPasswordHash(kept));
        QVERIFY(data::passwordMatches(kept, QStringLiteral("secret")));
        const auto asTyped = testsupport::queryRows(
            m_dir->dbPath(), QStringLiteral("SELECT count(*) FROM UserData WHERE Password LIKE '%secret%'"));
        QCOMPARE(asTyped, (QList<QVariantList>{{0LL}}));
    }
    // The next login checks the hash.
    QVERIFY(logIn(QStringLiteral("alice"), QStringLiteral("secret")));
    QVERIFY(!logIn(QStringLiteral("alice"), QStringLiteral("SECRET")));
    QCOMPARE(m_boxes->takeTexts(), QStringList{kFailure});
}

void TestLogin::builtInAccountTakesANewPassword_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("its new password") << "neu" << true;
    QTest::newRow("its first password") << "qekw" << false;
    QTest::newRow("another") << "NEU" << false;
}

// Until an administrator gives it a password of its own in a database file, the built-in
// administrator opens it with its first one; after that only with the new one, which is kept hashed.
void TestLogin::builtInAccountTakesANewPassword()
{
    if (testsupport::onServer())
        QSKIP("a file's case: a server has no built-in account");
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    m_dir->registerDataSource();
    QVERIFY(logIn(QStringLiteral("Dorvik"), QStringLiteral("qekw")));
    {
        TLoginForm form; // a data module to write through, as the user list does
        QVERIFY(workshop::addUser(DM->connection(), QStringLiteral("Dorvik"), QStringLiteral("neu"), kAdmin).saved());
    }
    const auto rows = testsupport::queryRows(m_dir->dbPath(),
                                             QStringLiteral("SELECT Password FROM UserData WHERE \"User\" = 'Dorvik'"));
    QVERIFY(data::isPasswordHash(rows.at(0).at(0).toString()));

    QCOMPARE(logIn(QStringLiteral("Dorvik"), password), accepted);
    if (accepted)
        QCOMPARE(LoginRole, kAdmin);
    else
        QCOMPARE(m_boxes->takeTexts(), QStringList{kFailure});
}

QTEST_MAIN(TestLogin)
#include "tst_login.moc"
