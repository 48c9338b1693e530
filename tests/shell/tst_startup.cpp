#include "data/Connection.h"
#include "data/DataModule.h"
#include "platform/AutoStart.h"
#include "platform/DbFileBlock.h"
#include "platform/RegistryStore.h"
#include "platform/SingleInstance.h"
#include "shell/About.h"
#include "shell/DorvikFunction.h"
#include "shell/Login.h"
#include "shell/MAIN.h"
#include "shell/Startup.h"
#include "testsupport/BoxAnswerer.h"
#include "testsupport/TestProgramDir.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <memory>

using platform::RegistryStore;
using platform::RegType;
using testsupport::BoxAnswerer;
using testsupport::TestProgramDir;

namespace {

QString runValue()
{
    auto key = RegistryStore::openKey(QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run"), false);
    auto value = key ? key->value(QStringLiteral("Dorvik")) : std::nullopt;
    return value ? value->data.toString() : QString();
}

// Calls the action once the login window is up, from inside its modal loop.
void whenLoginShows(const std::function<void(TLoginForm*)>& action)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
        if (LoginForm && LoginForm->isVisible()) {
            timer->stop();
            timer->deleteLater();
            action(LoginForm);
        }
    });
    timer->start(10);
}

void whenMainWindowShows(const std::function<void(TMainForm*)>& action)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
        if (MainForm && MainForm->isVisible()) {
            timer->stop();
            timer->deleteLater();
            action(MainForm);
        }
    });
    timer->start(10);
}

// The lock another copy of the program holds beside the database while it runs.
class OtherCopysLock {
public:
    explicit OtherCopysLock(const QString& databasePath)
        : m_fd(::open(QFile::encodeName(platform::SingleInstance::databaseLockPath(databasePath)).constData(),
                      O_RDONLY | O_CREAT | O_CLOEXEC, 0644))
    {
        m_held = m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
    }
    ~OtherCopysLock() { release(); }
    bool held() const { return m_held; }
    void release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_held = false;
    }

private:
    int m_fd;
    bool m_held = false;
};

// Makes this test process the running copy: it takes the guard under the program's title.
void claimAsTheProgram()
{
    const QString ownName = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(kApplicationTitle);
    platform::SingleInstance::instance().release(); // held under this test's name by earlier logins
    CheckSingleInstance();
    QCoreApplication::setApplicationName(ownName);
}

// A database and a copy of the built program in the test's program folder, with this process as
// the running copy; empty when the program is not built.
QString prepareSecondStart(const TestProgramDir& dir)
{
    dir.createDatabase();
    const QString program = qEnvironmentVariable("DORVIK_BUILD_DIR") + QStringLiteral("/Dorvik");
    const QString copy = dir.file(QStringLiteral("Dorvik"));
    if (!QFile::exists(program) || !QFile::copy(program, copy))
        return {};
    claimAsTheProgram();
    return copy;
}

// Starts the program's copy headless; a runtime folder given replaces the inherited one.
void startSecondCopy(QProcess& second, const QString& copy, const QString& runtimeDir = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (!runtimeDir.isEmpty())
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    second.setProcessEnvironment(env);
    second.start(copy, {});
}

void logInAsBuiltIn(TLoginForm* form)
{
    form->User_edit->setText(QStringLiteral("Dorvik"));
    form->Password_edit->setText(QStringLiteral("qekw"));
    form->CmdLogin->click();
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void firstStartWritesConfigRegistryAndAutostart();
    void laterStartsKeepTheUsersAutorunChoice_data();
    void laterStartsKeepTheUsersAutorunChoice();
    void autorunOffWhenTheEntryIsGoneChangesOnlyTheSetting();
    void failedDataSourceRegistrationIsReportedOnce();
    void unwritableConfigAndDatabaseStillReachTheLogin();
    void startWithTheMarkerOpensTheDatabase();
    void anotherProgramsDatabaseIsNeverMarked();
    void dataSourceFollowsTheDataFolder();
    void endingPathsLeaveTheRightBlock_data();
    void endingPathsLeaveTheRightBlock();
    void missingDatabaseIsNeverCreated();
    void secondInstanceRestoresTheFirstAndEnds();
    void copyThatCannotReachTheFirstSaysSoAndEnds();
    void databaseInUseRefusesTheStart_data();
    void databaseInUseRefusesTheStart();
    void markerWaitsWhileAnotherCopyHoldsTheDatabase();
    void helpAndVersionAnswerOnTheTerminal_data();
    void helpAndVersionAnswerOnTheTerminal();
    void serverDataSourceKeepsNothingOfTheFile_data();
    void serverDataSourceKeepsNothingOfTheFile();
    void connectAndInitServerAnswerOnTheTerminal_data();
    void connectAndInitServerAnswerOnTheTerminal();
    // Last: it makes this process the program, fonts and Qt's Chinese texts included.
    void windowsCarryTheProgramsIconAndMenuEntryName();

private:
    std::unique_ptr<TestProgramDir> m_dir;
    std::unique_ptr<BoxAnswerer> m_boxes;
};

void TestStartup::init()
{
    m_dir = std::make_unique<TestProgramDir>();
    m_boxes = std::make_unique<BoxAnswerer>();
    LoginUser.clear();
    LoginRole.clear();
}

void TestStartup::cleanup()
{
    QCOMPARE(m_boxes->unexpected(), 0);
    m_boxes.reset();
    m_dir.reset();
}

void TestStartup::firstStartWritesConfigRegistryAndAutostart()
{
    m_dir->createDatabase();
    {
        TLoginForm form;
        QVERIFY(DM != nullptr);
        QCOMPARE(testsupport::readFile(ConfigFilePath()),
                 QByteArray("[Dorvik]\r\nAutoRun=1\r\nCreateConfig=1\r\nCreateDns=1\r\n"));
    }
    QVERIFY(DM == nullptr); // the login's data module goes with it
    QCOMPARE(runValue(), m_dir->file(QStringLiteral("Dorvik")));
    QVERIFY(platform::AutoStart::entryExists());
    QVERIFY(testsupport::readFile(platform::AutoStart::entryPath())
                .contains(m_dir->file(QStringLiteral("Dorvik")).toUtf8()));
    QCOMPARE(ReadAutoRun(), 1);

    auto sources = RegistryStore::openKey(QStringLiteral("Software\\ODBC\\ODBC.INI\\ODBC Data Sources"), false);
    QVERIFY(sources);
    QCOMPARE(sources->value(QStringLiteral("Dorvik"))->data.toString(),
             QStringLiteral("Microsoft Access Driver (*.mdb)"));

    auto dorvik = RegistryStore::openKey(QStringLiteral("Software\\ODBC\\ODBC.INI\\Dorvik"), false);
    QVERIFY(dorvik);
    QStringList names;
    for (const auto& v : dorvik->values())
        names << v.name;
    QCOMPARE(names, (QStringList{"DBQ", "Description", "Driver", "DriverId", "FIL", "SafeTransaction", "UID", "Pwd",
                                 "Exclusive", "ReadOnly"}));
    QCOMPARE(dorvik->value(QStringLiteral("DBQ"))->data.toString(), m_dir->dbPath());
    QCOMPARE(dorvik->value(QStringLiteral("Description"))->data.toString(), QString());
    QCOMPARE(dorvik->value(QStringLiteral("Driver"))->data.toString(),
             QStringLiteral("C:\\WIN98\\SYSTEM\\odbcjt32.dll"));
    QCOMPARE(dorvik->value(QStringLiteral("DriverId"))->type, RegType::Dword);
    QCOMPARE(dorvik->value(QStringLiteral("DriverId"))->data.toUInt(), 25u);
    QCOMPARE(dorvik->value(QStringLiteral("FIL"))->data.toString(), QStringLiteral("Ms Access;"));
    QCOMPARE(dorvik->value(QStringLiteral("SafeTransaction"))->data.toUInt(), 0u);
    QCOMPARE(dorvik->value(QStringLiteral("UID"))->data.toString(), QStringLiteral("tavik"));
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}$"))
                .match(dorvik->value(QStringLiteral("Pwd"))->data.toString())
                .hasMatch());
    QCOMPARE(dorvik->value(QStringLiteral("Exclusive"))->type, RegType::Binary);
    QCOMPARE(dorvik->value(QStringLiteral("Exclusive"))->data.toByteArray(), QByteArray(1, '\0'));
    QCOMPARE(dorvik->value(QStringLiteral("ReadOnly"))->data.toByteArray(), QByteArray(1, '\0'));

    auto jet = RegistryStore::openKey(QStringLiteral("Software\\ODBC\\ODBC.INI\\Dorvik\\Engines\\Jet"), false);
    QVERIFY(jet);
    const auto jetValues = jet->values();
    QCOMPARE(jetValues.size(), 5);
    QCOMPARE(jetValues[0].name, QStringLiteral("ImplicitCommitSync"));
    QCOMPARE(jetValues[0].data.toString(), QStringLiteral("Yes"));
    QCOMPARE(jetValues[1].data.toUInt(), 512u);
    QCOMPARE(jetValues[2].data.toUInt(), 10u);
    QCOMPARE(jetValues[3].data.toUInt(), 3u);
    QCOMPARE(jetValues[4].name, QStringLiteral("UserCommitSync"));
    QCOMPARE(m_boxes->take().size(), 0);
}

void TestStartup::laterStartsKeepTheUsersAutorunChoice_data()
{
    QTest::addColumn<int>("autoRun");
    QTest::addColumn<int>("read");
    QTest::newRow("switched off") << 2 << 2;
    QTest::newRow("unknown value") << 3 << 3;
}

void TestStartup::laterStartsKeepTheUsersAutorunChoice()
{
    QFETCH(int, autoRun);
    QFETCH(int, read);
    m_dir->createDatabase();
    const QByteArray config =
        QStringLiteral("[Dorvik]\r\nAutoRun=%1\r\nCreateConfig=1\r\nCreateDns=1\r\n").arg(autoRun).toUtf8();
    QVERIFY(testsupport::writeFile(ConfigFilePath(), config));
    {
        TLoginForm form;
    }
    QCOMPARE(testsupport::readFile(ConfigFilePath()), config);
    QVERIFY(runValue().isEmpty());
    QVERIFY(!platform::AutoStart::entryExists());
    QCOMPARE(ReadAutoRun(), read);
    // The data source was registered before: a later start does not register it again.
    QVERIFY(!RegistryStore::keyExists(QStringLiteral("Software\\ODBC\\ODBC.INI\\Dorvik")));

    AutoRunOn();
    QCOMPARE(ReadAutoRun(), 1);
    QCOMPARE(runValue(), m_dir->file(QStringLiteral("Dorvik")));
    QVERIFY(platform::AutoStart::entryExists());
}

void TestStartup::autorunOffWhenTheEntryIsGoneChangesOnlyTheSetting()
{
    AutoRunOn();
    auto run = RegistryStore::openKey(QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run"), false);
    QVERIFY(run->deleteValue(QStringLiteral("Dorvik")));
    QFile::remove(platform::AutoStart::entryPath());
    AutoRunOff();
    QCOMPARE(ReadAutoRun(), 2);
    QVERIFY(runValue().isEmpty());
    QVERIFY(!platform::AutoStart::entryExists());
    AutoRunOn();
    AutoRunOff();
    QVERIFY(runValue().isEmpty());
    QVERIFY(!platform::AutoStart::entryExists());
}

void TestStartup::failedDataSourceRegistrationIsReportedOnce()
{
    QVERIFY(testsupport::writeFile(m_dir->file(QStringLiteral("blocked")), "x"));
    qputenv("DORVIK_REGISTRY", m_dir->file(QStringLiteral("blocked/registry.json")).toUtf8());
    {
        TLoginForm form;
    }
    const auto boxes = m_boxes->take();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, QStringLiteral("创建ODBC数据源失败,请与技术员联系!"));
    QCOMPARE(boxes[0].caption, QStringLiteral("蓝栎服装计件工资管理系统"));
    QCOMPARE(boxes[0].icon, toolkit::MsgIcon::Question);
    QCOMPARE(testsupport::readFile(ConfigFilePath()),
             QByteArray("[Dorvik]\r\nAutoRun=1\r\nCreateConfig=1\r\nCreateDns=1\r\n"));
    {
        TLoginForm again;
    }
    QCOMPARE(m_boxes->take().size(), 0);
}

void TestStartup::unwritableConfigAndDatabaseStillReachTheLogin()
{
    // A folder where each file should be: neither can be written.
    QVERIFY(QDir().mkpath(ConfigFilePath()));
    QVERIFY(QDir().mkpath(DatabaseFilePath()));
    whenLoginShows(logInAsBuiltIn);
    bool reachedMainWindow = false;
    whenMainWindowShows([&reachedMainWindow](TMainForm* form) {
        reachedMainWindow = LoginRole == QStringLiteral("系统管理员");
        form->ExitSystemClick();
    });
    QCOMPARE(RunProgram(*qApp), 0);
    QVERIFY(reachedMainWindow);
    QVERIFY(LoginRole.isEmpty()); // cleared when the program ends
    QCOMPARE(ReadAutoRun(), 1);
    QVERIFY(DM == nullptr);
    QCOMPARE(m_boxes->take().size(), 0);
}

void TestStartup::startWithTheMarkerOpensTheDatabase()
{
    m_dir->createDatabase();
    m_dir->registerDataSource();
    testsupport::execSql(
        m_dir->dbPath(),
        QStringLiteral("Insert Into UserData (\"User\",Password,Role) Values ('anna','pw','普通操作员')"));
    QVERIFY(platform::writeDbFileBlock(m_dir->dbPath(), platform::closingMarkerBlock()));
    TLoginForm form;
    QCOMPARE(m_dir->fileHead(QStringLiteral("DorvikSalary.mdb")), platform::databaseHeaderBlock());
    form.User_edit->setText(QStringLiteral("anna"));
    form.Password_edit->setText(QStringLiteral("pw"));
    form.CmdLogin->click();
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(LoginRole, QStringLiteral("普通操作员"));
    QCOMPARE(m_boxes->take().size(), 0);
}

// Started on another program's SQLite file, the program refuses it and must leave it readable by its
// own program: no closing marker over its header at the end.
void TestStartup::anotherProgramsDatabaseIsNeverMarked()
{
    m_dir->registerDataSource();
    QVERIFY(testsupport::writeFile(m_dir->dbPath(), QByteArray())); // an empty database to SQLite
    testsupport::execSql(m_dir->dbPath(), QStringLiteral("Create Table Notes (id INTEGER PRIMARY KEY, text TEXT)"));
    testsupport::execSql(m_dir->dbPath(), QStringLiteral("Insert Into Notes (text) Values ('kept')"));
    const QByteArray foreign = testsupport::readFile(m_dir->dbPath());
    whenLoginShows([](TLoginForm* form) {
        form->User_edit->setText(QStringLiteral("anna"));
        form->Password_edit->setText(QStringLiteral("pw"));
        form->CmdLogin->click(); // the look-up fails (not this program's database), then the log-in
        form->CmdExit->click();
    });
    QCOMPARE(RunProgram(*qApp), 0);
    const QStringList boxes = m_boxes->takeTexts();
    QCOMPARE(boxes.size(), 2);
    QVERIFY2(boxes[0].contains(QStringLiteral("数据库文件不是本系统的数据库")), qPrintable(boxes[0]));
    QCOMPARE(testsupport::readFile(m_dir->dbPath()), foreign);
    WriteDbMarker();
    QCOMPARE(testsupport::readFile(m_dir->dbPath()), foreign);
}

// A copied program folder finds the data source naming the former folder's database: the start
// points it at the database of the folder it runs with, so that the header steps and the
// statements reach the same file, and the former folder's file is left alone.
void TestStartup::dataSourceFollowsTheDataFolder()
{
    QTemporaryDir former;
    const QString formerDb = former.filePath(QStringLiteral("DorvikSalary.mdb"));
    m_dir->createDatabase();
    QVERIFY(QFile::copy(m_dir->dbPath(), formerDb));
    const QByteArray formerBytes = testsupport::readFile(formerDb);
    testsupport::execSql(
        m_dir->dbPath(),
        QStringLiteral("Insert Into UserData (\"User\",Password,Role) Values ('anna','pw','普通操作员')"));
    QVERIFY(platform::writeDbFileBlock(m_dir->dbPath(), platform::closingMarkerBlock()));
    QVERIFY(testsupport::writeFile(ConfigFilePath(), "[Dorvik]\r\nAutoRun=1\r\nCreateConfig=1\r\nCreateDns=1\r\n"));
    m_dir->registerDataSource();
    RegistryStore::openKey(QStringLiteral("Software\\ODBC\\ODBC.INI\\Dorvik"), false)
        ->writeString(QStringLiteral("DBQ"), formerDb);

    TLoginForm form;
    QCOMPARE(RegistryStore::openKey(QStringLiteral("Software\\ODBC\\ODBC.INI\\Dorvik"), false)
                 ->value(QStringLiteral("DBQ"))
                 ->data.toString(),
             DatabaseFilePath());
    QCOMPARE(m_dir->fileHead(QStringLiteral("DorvikSalary.mdb")), platform::databaseHeaderBlock());
    form.User_edit->setText(QStringLiteral("anna"));
    form.Password_edit->setText(QStringLiteral("pw"));
    form.CmdLogin->click();
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(m_boxes->take().size(), 0);
    QCOMPARE(testsupport::readFile(formerDb), formerBytes);
}

void TestStartup::endingPathsLeaveTheRightBlock_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("login cancelled") << "cancel";
    QTest::newRow("login window closed") << "close login";
    QTest::newRow("fourth press after three failures") << "three failures";
    QTest::newRow("main window closed") << "close main";
    QTest::newRow("exit system") << "exit system";
}

void TestStartup::endingPathsLeaveTheRightBlock()
{
    QFETCH(QString, path);
    m_dir->createDatabase();
    const QByteArray body = testsupport::readFile(m_dir->dbPath()).mid(16);
    whenLoginShows([path](TLoginForm* form) {
        if (path == QLatin1String("cancel")) {
            form->CmdExit->click();
        } else if (path == QLatin1String("close login")) {
            form->close();
        } else if (path == QLatin1String("three failures")) {
            form->User_edit->setText(QStringLiteral("nobody"));
            form->Password_edit->setText(QStringLiteral("x"));
            for (int i = 0; i < 4; ++i)
                form->CmdLogin->click();
        } else {
            logInAsBuiltIn(form);
        }
    });
    // Only the paths that log in reach the main window; a watcher left waiting would leak and act
    // in a later test.
    if (path == QLatin1String("close main") || path == QLatin1String("exit system")) {
        whenMainWindowShows([path](TMainForm* form) {
            // The main window runs on its own data module, the login's is gone.
            QVERIFY(DM != nullptr && DM->parent() == form);
            if (path == QLatin1String("close main"))
                form->close();
            else
                form->ExitSystemClick();
        });
    }
    QCOMPARE(RunProgram(*qApp), 0);
    QCOMPARE(m_dir->fileHead(QStringLiteral("DorvikSalary.mdb")), platform::closingMarkerBlock());
    QCOMPARE(testsupport::readFile(m_dir->dbPath()).mid(16), body);
    QVERIFY(DM == nullptr);
    QVERIFY(MainForm == nullptr);
    const int failures = path == QLatin1String("three failures") ? 3 : 0;
    QCOMPARE(m_boxes->take().size(), failures);
}

void TestStartup::missingDatabaseIsNeverCreated()
{
    whenLoginShows([](TLoginForm* form) { form->CmdExit->click(); });
    QCOMPARE(RunProgram(*qApp), 0);
    QVERIFY(!QFile::exists(m_dir->dbPath()));
    QCOMPARE(m_boxes->take().size(), 0);
}

void TestStartup::secondInstanceRestoresTheFirstAndEnds()
{
    const QString copy = prepareSecondStart(*m_dir);
    if (copy.isEmpty())
        QSKIP("the program is not built");

    // The running copy's main window, shown maximised as the program does, then minimised, and
    // no longer the active window (the desktop has the focus).
    LoginUser = QStringLiteral("Dorvik");
    LoginRole = kAdministratorRole;
    auto* form = new TMainForm; // not MainForm: the other tests' waits look for that one
    form->showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    form->showMinimized();
    QApplication::setActiveWindow(nullptr);
    QVERIFY(form->isMinimized());
    QCOMPARE(QApplication::activeWindow(), nullptr);

    QProcess second;
    startSecondCopy(second, copy);
    QVERIFY(second.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 20000);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    // Back at its former size, in front.
    QTRY_VERIFY(!form->isMinimized());
    QCOMPARE(form->windowState() & ~Qt::WindowActive, Qt::WindowMaximized);
    QVERIFY(form->isVisible());
    // The second copy touched nothing.
    QCOMPARE(m_dir->fileHead(QStringLiteral("DorvikSalary.mdb")), platform::databaseHeaderBlock());
    QVERIFY(!QFile::exists(ConfigFilePath()));
    QVERIFY(!QFile::exists(m_dir->registryPath()));

    form->PopExitClick(); // ends without the closing steps
    delete form;
    LoginUser.clear();
    LoginRole.clear();
}

void TestStartup::copyThatCannotReachTheFirstSaysSoAndEnds()
{
    const QString copy = prepareSecondStart(*m_dir);
    if (copy.isEmpty())
        QSKIP("the program is not built");
    const QByteArray database = testsupport::readFile(m_dir->dbPath());

    // Another runtime folder (as for another user, or another session): the running copy's
    // socket is out of reach, only the lock beside the database tells.
    QTemporaryDir otherRuntime;
    QFile::setPermissions(otherRuntime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess second;
    startSecondCopy(second, copy, otherRuntime.path());
    QVERIFY(second.waitForStarted());
    // It says so (on the terminal as in its box, which waits for the user) and goes no further.
    QByteArray said;
    QTRY_VERIFY2_WITH_TIMEOUT((said += second.readAllStandardError()).contains(kDatabaseInUse.toUtf8()),
                              said.constData(), 20000);
    QVERIFY2(second.state() == QProcess::Running, said.constData());
    second.kill();
    QVERIFY(second.waitForFinished(5000));

    QCOMPARE(testsupport::readFile(m_dir->dbPath()), database);
    QVERIFY(!QFile::exists(ConfigFilePath()));
    QVERIFY(!QFile::exists(m_dir->registryPath()));
    QVERIFY(!platform::SingleInstance::instance().databaseHeldElsewhere(m_dir->dbPath()));
    // This copy still holds the database: an orderly end here writes the marker.
    WriteDbMarker();
    QCOMPARE(m_dir->fileHead(QStringLiteral("DorvikSalary.mdb")), platform::closingMarkerBlock());
}

void TestStartup::databaseInUseRefusesTheStart_data()
{
    QTest::addColumn<bool>("readOnlyLockFile");
    QTest::newRow("lock file of this user") << false;
    QTest::newRow("lock file of another user (read-only here)") << true;
}

void TestStartup::databaseInUseRefusesTheStart()
{
    QFETCH(bool, readOnlyLockFile);
    m_dir->createDatabase();
    platform::SingleInstance::instance().release();
    OtherCopysLock other(m_dir->dbPath());
    QVERIFY(other.held());
    if (readOnlyLockFile)
        QVERIFY(QFile::setPermissions(platform::SingleInstance::databaseLockPath(m_dir->dbPath()),
                                      QFile::ReadOwner | QFile::ReadOther));

    QVERIFY(!ClaimSingleInstance());
    QCOMPARE(m_boxes->takeTexts(), QStringList{kDatabaseInUse});
    QVERIFY(!platform::SingleInstance::instance().isHeld());

    // Once the other copy has ended the program starts, quietly.
    other.release();
    QVERIFY(ClaimSingleInstance());
    QVERIFY(platform::SingleInstance::instance().isHeld());
    QCOMPARE(m_boxes->take().size(), 0);
}

void TestStartup::markerWaitsWhileAnotherCopyHoldsTheDatabase()
{
    m_dir->createDatabase();
    OtherCopysLock other(m_dir->dbPath());
    QVERIFY(other.held());
    WriteDbMarker();
    QCOMPARE(m_dir->fileHead(QStringLiteral("DorvikSalary.mdb")), platform::databaseHeaderBlock());
    other.release();
    WriteDbMarker();
    QCOMPARE(m_dir->fileHead(QStringLiteral("DorvikSalary.mdb")), platform::closingMarkerBlock());
}

void TestStartup::helpAndVersionAnswerOnTheTerminal_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("help");
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << true;
    QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << true;
    QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << false;
    QTest::newRow("-v after a Qt option")
        << QStringList{QStringLiteral("-style"), QStringLiteral("fusion"), QStringLiteral("-v")} << false;
}

// The built program answers on the terminal and ends: no window, no lock, no file written, not even
// the first start's settings, data source or autostart entry.
void TestStartup::helpAndVersionAnswerOnTheTerminal()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, help);
    const QString program = qEnvironmentVariable("DORVIK_BUILD_DIR") + QStringLiteral("/Dorvik");
    if (!QFile::exists(program))
        QSKIP("the program is not built");
    QTemporaryDir home;
    const QString data = home.filePath(QStringLiteral("data"));
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(data) && QDir().mkpath(runtime));
    QVERIFY(testsupport::writeFile(data + QStringLiteral("/unrelated.sql"), "select 1;\n")); // not an empty folder
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DORVIK_DATA_DIR"), data);
    env.insert(QStringLiteral("DORVIK_REGISTRY"), home.filePath(QStringLiteral("registry.json")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("share")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    QVERIFY(process.waitForStarted());
    // The administrator's password, for --password-fd 0.
    process.write("Tr0ub4dor\n");
    process.closeWriteChannel();
    const bool ended = process.waitForFinished(20000);
    if (!ended) {
        process.kill();
        process.waitForFinished(5000);
    }
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    QVERIFY2(ended, "still running: it opened the program instead of answering");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardError(), QByteArray());
    if (help) {
        QVERIFY2(out.startsWith(QStringLiteral("Usage: ") + program), qPrintable(out));
        for (const QString& option : {QStringLiteral("-h, --help"), QStringLiteral("-v, --version"),
                                      QStringLiteral("--connect <URI|file>"), QStringLiteral("--init-server <URI>"),
                                      QStringLiteral("DORVIK_DATA_DIR"), QStringLiteral("蓝栎服装计件工资管理系统")})
            QVERIFY2(out.contains(option), qPrintable(out));
        // Lines fit 80 columns (a Chinese character takes two), and each description line is filled:
        // the first word of the next line under the same option would not have fitted on it.
        const auto columns = [](const QString& line) {
            int width = 0;
            for (const QChar c : line)
                width += c.unicode() >= 0x1100 ? 2 : 1;
            return width;
        };
        const QStringList lines = out.split(QLatin1Char('\n'));
        const qsizetype options = lines.indexOf(QStringLiteral("Options:"));
        QVERIFY(options > 0);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QVERIFY2(columns(lines.at(i)) <= 80, qPrintable(lines.at(i)));
            const QString next = i + 1 < lines.size() ? lines.at(i + 1) : QString();
            const bool continues = i > options && next.startsWith(QStringLiteral("    ")) && !lines.at(i).isEmpty();
            if (continues)
                QVERIFY2(columns(lines.at(i)) + 1 + columns(next.trimmed().section(QLatin1Char(' '), 0, 0)) > 80,
                         qPrintable(lines.at(i) + QLatin1Char('\n') + next));
        }
    } else {
        // The About box's version with the package's patch level: "版本号：1.12" gives 1.12.<n>.
        TAboutBox about;
        const QString shown = about.findChild<QLabel*>(QStringLiteral("Version"))->text();
        QCOMPARE(shown, QStringLiteral("版本号：1.12"));
        QVERIFY2(QRegularExpression(QStringLiteral("^Dorvik 1\\.12\\.\\d+\n$")).match(out).hasMatch(), qPrintable(out));
    }
    // Nothing but the file put there before.
    QStringList files;
    QDirIterator it(home.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(home.path()).relativeFilePath(it.next());
    files.sort();
    QCOMPARE(files,
             (QStringList{QStringLiteral("data"), QStringLiteral("data/unrelated.sql"), QStringLiteral("runtime")}));
}

void TestStartup::serverDataSourceKeepsNothingOfTheFile_data()
{
    QTest::addColumn<bool>("firstStart");
    QTest::newRow("server chosen before the first start") << true;
    QTest::newRow("later start") << false;
}

// With a server as the data source the start leaves the data source as it is, and the data
// folder's file gets no header step, no lock beside it and no closing marker.
void TestStartup::serverDataSourceKeepsNothingOfTheFile()
{
    QFETCH(bool, firstStart);
    const QString server = QStringLiteral("postgresql://db.example/dorvik");
    m_dir->createDatabase();
    QVERIFY(platform::writeDbFileBlock(m_dir->dbPath(), platform::closingMarkerBlock()));
    if (!firstStart)
        QVERIFY(testsupport::writeFile(ConfigFilePath(), "[Dorvik]\r\nAutoRun=1\r\nCreateConfig=1\r\nCreateDns=1\r\n"));
    RegistryStore::openKey(QStringLiteral("Software\\ODBC\\ODBC.INI\\Dorvik"), true)
        ->writeString(QStringLiteral("DBQ"), server);
    platform::SingleInstance::instance().release();
    {
        TLoginForm form;
        QVERIFY(platform::SingleInstance::instance().isHeld()); // the guard of this PC stays
        QCOMPARE(data::Connection::dataSource(), server);
        QCOMPARE(m_dir->fileHead(QStringLiteral("DorvikSalary.mdb")), platform::closingMarkerBlock());
        QVERIFY(!QFile::exists(platform::SingleInstance::databaseLockPath(m_dir->dbPath())));
    }
    QVERIFY(platform::writeDbFileBlock(m_dir->dbPath(), platform::databaseHeaderBlock()));
    WriteDbMarker();
    QCOMPARE(m_dir->fileHead(QStringLiteral("DorvikSalary.mdb")), platform::databaseHeaderBlock());
    QCOMPARE(m_boxes->take().size(), 0);
}

void TestStartup::connectAndInitServerAnswerOnTheTerminal_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");   // part of the standard output on success, of the error output otherwise
    QTest::addColumn<QString>("stored"); // DBQ afterwards; "file": the data folder's database
    const QString noServer = QStringLiteral("postgresql:///dorvik?host=%1").arg(QDir::tempPath() + "/no-server-here");
    const QString before = QStringLiteral("postgresql://before.example/dorvik");
    QTest::newRow("back to the file") << QStringList{"--connect", "file"} << 0 << "已指向数据库文件"
                                      << "file";
    QTest::newRow("neither a server nor file")
        << QStringList{"--connect", "/tmp/other.mdb"} << 1 << "postgresql://" << before;
    QTest::newRow("password in the address")
        << QStringList{"--connect", "postgresql://u:secret@db.example/d"} << 1 << "~/.pgpass" << before;
    QTest::newRow("server not reachable")
        << QStringList{"--connect", noServer} << 1 << "无法连接数据库服务器" << before;
    // Accounts are the cluster's roles: each run names its administrator apart.
    const QStringList admin{"--admin", QStringLiteral("管理员%1").arg(QCoreApplication::applicationPid()),
                            "--password-fd", "0"};
    QTest::newRow("init: no administrator") << QStringList{"--init-server", noServer} << 1 << "--admin" << before;
    QTest::newRow("init: server not reachable")
        << QStringList{"--init-server", noServer} + admin << 1 << "数据库没有建立：无法连接数据库服务器" << before;
    // A password is refused by every command before it connects, and never shown.
    QTest::newRow("init: password in the address")
        << QStringList{"--init-server", "postgresql://u:secret@db.example/d"} + admin << 1 << "~/.pgpass" << before;
    QTest::newRow("init: password among the settings")
        << QStringList{"--init-server", noServer + "&password=secret"} + admin << 1 << "~/.pgpass" << before;
    QTest::newRow("migrate: password in the address")
        << QStringList{"--migrate", "FILE", "postgresql://u:secret@db.example/d"} << 1 << "~/.pgpass" << before;
    const QString socket = qEnvironmentVariable("DORVIK_TEST_PG_SOCKET");
    if (socket.isEmpty())
        return;
    const QString empty = QStringLiteral("postgresql:///terminal_%1?host=%2&user=dorvik")
                              .arg(QCoreApplication::applicationPid())
                              .arg(socket);
    QTest::newRow("server, not prepared") << QStringList{"--connect", empty} << 1 << "不是本系统的数据库" << before;
    QTest::newRow("init: an empty database")
        << QStringList{"--init-server", empty} + admin << 0 << "系统管理员：管理员" << before;
    QTest::newRow("init: again") << QStringList{"--init-server", empty} + admin << 1 << "不需要再设置" << before;
    QTest::newRow("server, prepared") << QStringList{"--connect", empty} << 0 << "已指向数据库服务器" << empty;
    // Clerks log in with their own passwords: a server that wants one is stored all the same.
    const QString wantsPassword = QStringLiteral("postgresql:///postgres?host=%1&user=dorvik_pw").arg(socket);
    QTest::newRow("server wants a password")
        << QStringList{"--connect", wantsPassword} << 0 << "服务器要求密码" << wantsPassword;
}

// The set-up options answer on the terminal without a window system, change nothing but the data
// source or the server database, and end.
void TestStartup::connectAndInitServerAnswerOnTheTerminal()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    QFETCH(QString, stored);
    const QString program = qEnvironmentVariable("DORVIK_BUILD_DIR") + QStringLiteral("/Dorvik");
    if (!QFile::exists(program))
        QSKIP("the program is not built");
    const QString socket = qEnvironmentVariable("DORVIK_TEST_PG_SOCKET");
    const QString database = QStringLiteral("terminal_%1").arg(QCoreApplication::applicationPid());
    if (!socket.isEmpty() && QByteArray(QTest::currentDataTag()) == "server, not prepared") {
        QProcess::execute(QStringLiteral("psql"), {"-X", "-q", "-h", socket, "-U", "dorvik", "-d", "postgres", "-c",
                                                   QStringLiteral("CREATE DATABASE %1").arg(database)});
    }
    m_dir->createDatabase();
    RegistryStore::openKey(QStringLiteral("Software\\ODBC\\ODBC.INI\\Dorvik"), true)
        ->writeString(QStringLiteral("DBQ"), QStringLiteral("postgresql://before.example/dorvik"));
    const QByteArray database0 = testsupport::readFile(m_dir->dbPath());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No window system at all: a window, or even a GUI application object, would end the program.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "PGPASSWORD"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("DORVIK_DATA_DIR"), m_dir->path());
    env.insert(QStringLiteral("PGPASSFILE"), m_dir->file(QStringLiteral("no-pgpass")));
    QProcess process;
    process.setProcessEnvironment(env);
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^FILE$")), m_dir->dbPath());
    process.start(program, arguments);
    QVERIFY(process.waitForStarted());
    // The administrator's password, for --password-fd 0.
    process.write("Tr0ub4dor\n");
    process.closeWriteChannel();
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished(5000);
        QFAIL("still running: it opened the program instead of answering");
    }
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == exitCode, qPrintable(out + err));
    QVERIFY2((exitCode == 0 ? out : err).contains(said), qPrintable(out + err));
    QVERIFY2((exitCode == 0 ? err : out).isEmpty(), qPrintable(out + err));
    QVERIFY2(!(out + err).contains(QStringLiteral("secret")), qPrintable(out + err));
    QVERIFY2(!(out + err).contains(QStringLiteral("Tr0ub4dor")), qPrintable(out + err));
    QCOMPARE(data::Connection::dataSource(), stored == QLatin1String("file") ? m_dir->dbPath() : stored);
    // Nothing of the start: no settings, no header step, no lock beside the database.
    QVERIFY(!QFile::exists(ConfigFilePath()));
    QCOMPARE(testsupport::readFile(m_dir->dbPath()), database0);
    QVERIFY(!QFile::exists(platform::SingleInstance::databaseLockPath(m_dir->dbPath())));
    if (!socket.isEmpty() && QByteArray(QTest::currentDataTag()) == "server, prepared")
        QProcess::execute(QStringLiteral("psql"), {"-X", "-q", "-h", socket, "-U", "dorvik", "-d", "postgres", "-c",
                                                   QStringLiteral("DROP DATABASE IF EXISTS %1").arg(database)});
}

// The names docks use to match a window to its menu entry: the desktop file's name (Wayland's
// application id) and the window class, which Qt's X11 windows take from the application name.
// The login window, the first one a user sees, shows the program's picture.
void TestStartup::windowsCarryTheProgramsIconAndMenuEntryName()
{
    const QString entryPath = QStringLiteral(DORVIK_SOURCE_DIR "/packaging/dorvik.desktop");
    const QStringList entry = QString::fromUtf8(testsupport::readFile(entryPath)).split(QLatin1Char('\n'));
    QVERIFY2(!entry.isEmpty(), qPrintable(entryPath));
    QImage picture(32, 32, QImage::Format_ARGB32);
    picture.fill(QColor(12, 150, 90));
    QVERIFY(QDir().mkpath(m_dir->file(QStringLiteral("icon"))));
    QVERIFY(picture.save(m_dir->file(QStringLiteral("icon/dorvik.png"))));
    m_dir->createDatabase();

    const QString ownName = QCoreApplication::applicationName();
    PrepareApplication(*qApp);
    const QString applicationName = QCoreApplication::applicationName();
    const QString desktopFileName = QGuiApplication::desktopFileName();
    QCoreApplication::setApplicationName(ownName);
    QCOMPARE(applicationName, kApplicationTitle);
    QCOMPARE(desktopFileName + QStringLiteral(".desktop"), QFileInfo(entryPath).fileName());
    QVERIFY2(entry.contains(QStringLiteral("StartupWMClass=") + applicationName),
             qPrintable(entry.join(QLatin1Char('|'))));

    QColor loginIcon;
    whenLoginShows([&loginIcon](TLoginForm* form) {
        loginIcon = form->windowIcon().pixmap(32, 32).toImage().pixelColor(16, 16);
        form->CmdExit->click();
    });
    QCOMPARE(RunProgram(*qApp), 0);
    QCOMPARE(loginIcon, picture.pixelColor(16, 16));
    QCOMPARE(m_boxes->take().size(), 0);
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
