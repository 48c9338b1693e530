#include "data/Connection.h"
#include "data/DataModule.h"
#include "data/LoginIdentity.h"
#include "data/Schema.h"
#include "masterdata/Dept.h"
#include "platform/RegistryStore.h"
#include "shell/Connect.h"
#include "shell/DorvikFunction.h"
#include "shell/MAIN.h"
#include "testsupport/BoxAnswerer.h"
#include "testsupport/TestProgramDir.h"
#include "toolkit/Statements.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sqlite3.h>

#include <memory>

using testsupport::BoxAnswerer;
using testsupport::TestProgramDir;

namespace {

const QString kSaved = QStringLiteral("数据库连接已保存，以后的操作将使用这个数据库!");

QString storedSource()
{
    auto key = platform::RegistryStore::openKey(QStringLiteral("Software\\ODBC\\ODBC.INI\\Dorvik"), false);
    auto dbq = key ? key->value(QStringLiteral("DBQ")) : std::nullopt;
    return dbq ? dbq->data.toString() : QString();
}

void storeSource(const QString& source)
{
    platform::RegistryStore::openKey(QStringLiteral("Software\\ODBC\\ODBC.INI\\Dorvik"), true)
        ->writeString(QStringLiteral("DBQ"), source);
}

// The team names the data module's connection reads now.
QStringList teamsSeen()
{
    QStringList names;
    if (!OpenQuery(DM->DmQuery, QStringLiteral("Select DeptName From Dept Order By DeptName")))
        return {QStringLiteral("(failed)")};
    for (; !DM->DmQuery->eof(); DM->DmQuery->next())
        names << DM->DmQuery->field(0).asString();
    return names;
}

} // namespace

class TestConnect : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void showsTheDatabaseInUse_data();
    void showsTheDatabaseInUse();
    void refusalsNameTheCauseAndStoreNothing_data();
    void refusalsNameTheCauseAndStoreNothing();
    void testOfTheFileSaysConnected();
    void savingTheFileSwitchesAndClosesTheOtherWindows();
    void savingAServerSwitchesAndBackToTheFile();
    void requiringAVerifiedServerIsSavedWithIt();

private:
    // connected: the data module's connection is open first, as after the login.
    TConnectForm* openConnectForm(bool connected = false);

    std::unique_ptr<TestProgramDir> m_dir;
    std::unique_ptr<BoxAnswerer> m_boxes;
    QPointer<TMainForm> m_main;
};

void TestConnect::init()
{
    qunsetenv("PGPASSWORD");
    m_dir = std::make_unique<TestProgramDir>();
    qputenv("PGPASSFILE", m_dir->file(QStringLiteral("no-pgpass")).toUtf8());
    m_dir->prepareDatabase();
    m_boxes = std::make_unique<BoxAnswerer>();
    LoginUser = QStringLiteral("Dorvik");
    LoginRole = kAdministratorRole;
}

void TestConnect::cleanup()
{
    delete m_main;
    QCOMPARE(ConnectForm, nullptr);
    QCOMPARE(DM, nullptr);
    LoginUser.clear();
    LoginRole.clear();
    QCOMPARE(m_boxes->unexpected(), 0);
    m_boxes.reset();
    m_dir.reset();
}

// The window as the menu opens it, in the main window's workspace.
TConnectForm* TestConnect::openConnectForm(bool connected)
{
    m_main = new TMainForm;
    MainForm = m_main;
    m_main->show();
    if (connected && !DM->connection()->open())
        return nullptr;
    m_main->DataConnect->trigger();
    return ConnectForm;
}

void TestConnect::showsTheDatabaseInUse_data()
{
    QTest::addColumn<QString>("source"); // "file": the test's database file
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("server");
    QTest::addColumn<QString>("edit");   // the server address shown for editing
    QTest::addColumn<QString>("caFile"); // empty: no verified server required
    QTest::addColumn<QString>("encryption");
    const QString notConnected = QStringLiteral("尚未连接数据库服务器");
    QTest::newRow("the database file") << "file"
                                       << "file" << false << ""
                                       << ""
                                       << "";
    QTest::newRow("a server") << "postgresql://db.example:5432/dorvik?sslmode=require"
                              << "postgresql://db.example:5432/dorvik?sslmode=require" << true
                              << "postgresql://db.example:5432/dorvik?sslmode=require"
                              << "" << notConnected;
    const QString verified = QStringLiteral("postgresql://db.example/dorvik?connect_timeout=3&sslmode=verify-full&"
                                            "sslrootcert=/etc/dorvik/CA%20%E8%AF%81%E4%B9%A6.crt");
    QTest::newRow("a server proved by its certificate")
        << verified << verified << true << "postgresql://db.example/dorvik?connect_timeout=3"
        << QDir::toNativeSeparators(QStringLiteral("/etc/dorvik/CA 证书.crt")) << notConnected;
    QTest::newRow("nothing registered") << ""
                                        << "（数据源 Dorvik 没有登记）" << false << ""
                                        << ""
                                        << "";
}

void TestConnect::showsTheDatabaseInUse()
{
    if (testsupport::onServer())
        QSKIP("a file case");
    QFETCH(QString, source);
    QFETCH(QString, shown);
    QFETCH(bool, server);
    QFETCH(QString, edit);
    QFETCH(QString, caFile);
    QFETCH(QString, encryption);
    const QString dbPath = QDir::toNativeSeparators(m_dir->dbPath());
    storeSource(source == QLatin1String("file") ? m_dir->dbPath() : source);
    TConnectForm* form = openConnectForm(source == QLatin1String("file"));
    QVERIFY(form);
    QCOMPARE(form->objectName(), QStringLiteral("ConnectForm"));
    QCOMPARE(form->windowTitle(), QStringLiteral("数据库连接"));
    QCOMPARE(form->findChild<QLabel*>(QStringLiteral("CurrentSource"))->text(),
             shown == QLatin1String("file") ? dbPath : shown);
    QCOMPARE(form->findChild<QLabel*>(QStringLiteral("EncryptionState"))->text(), encryption);
    QCOMPARE(form->findChild<QLabel*>(QStringLiteral("FilePath"))->text(), dbPath);
    QCOMPARE(form->findChild<QRadioButton*>(QStringLiteral("ServerRadio"))->isChecked(), server);
    QCOMPARE(form->findChild<QRadioButton*>(QStringLiteral("FileRadio"))->isChecked(), !server);
    QCOMPARE(form->findChild<QLineEdit*>(QStringLiteral("ServerEdit"))->text(), edit);
    QCOMPARE(form->findChild<QCheckBox*>(QStringLiteral("RequireTls"))->isChecked(), !caFile.isEmpty());
    QCOMPARE(form->findChild<QLineEdit*>(QStringLiteral("CaFileEdit"))->text(), caFile);
}

void TestConnect::refusalsNameTheCauseAndStoreNothing_data()
{
    QTest::addColumn<QString>("typed");  // "-": the file is chosen and has been removed
    QTest::addColumn<QString>("caFile"); // typed after ticking RequireTls; "-": not ticked
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("box");
    const QString noServer = QStringLiteral("postgresql:///dorvik?host=%1").arg(QDir::tempPath() + "/no-server-here");
    QTest::newRow("test: nothing typed") << ""
                                         << "-"
                                         << "cmdtest"
                                         << "对不起，请输入数据库服务器的地址!";
    QTest::newRow("save: not a server") << "mysql://db.example/dorvik"
                                        << "-"
                                        << "cmdsave"
                                        << "对不起，数据库服务器的地址应以 postgresql:// 开头!";
    QTest::newRow("test: password in the address") << "postgresql://clerk:secret@db.example/dorvik"
                                                   << "-"
                                                   << "cmdtest"
                                                   << "~/.pgpass 文件或 PGPASSWORD 环境变量";
    QTest::newRow("save: password in the address") << "postgresql://clerk:secret@db.example/dorvik"
                                                   << "-"
                                                   << "cmdsave"
                                                   << "~/.pgpass 文件或 PGPASSWORD 环境变量";
    QTest::newRow("save: password setting") << "postgresql:///dorvik?host=/run/pg&password=secret"
                                            << "-"
                                            << "cmdsave"
                                            << "~/.pgpass 文件或 PGPASSWORD 环境变量";
    QTest::newRow("test: no server there") << noServer << "-"
                                           << "cmdtest"
                                           << "对不起，连接失败：无法连接数据库服务器";
    QTest::newRow("save: no server there") << noServer << "-"
                                           << "cmdsave"
                                           << "对不起，连接失败，数据库连接没有保存：无法连接数据库服务器";
    QTest::newRow("test: the file is missing") << "-"
                                               << "-"
                                               << "cmdtest"
                                               << "对不起，连接失败：找不到数据库文件";
    const QString noCaFile = QStringLiteral("对不起，请选择服务器的CA证书文件!");
    QTest::newRow("test: no CA file named") << noServer << ""
                                            << "cmdtest" << noCaFile;
    QTest::newRow("save: no CA file there") << noServer << QDir::tempPath() + "/no-such-ca.crt"
                                            << "cmdsave" << noCaFile;
    QTest::newRow("save: a folder for the CA file") << noServer << QDir::tempPath() << "cmdsave" << noCaFile;
}

// A refusal names its cause in a box; the data source, the connection and the open windows stay.
void TestConnect::refusalsNameTheCauseAndStoreNothing()
{
    if (testsupport::onServer())
        QSKIP("a file case");
    QFETCH(QString, typed);
    QFETCH(QString, caFile);
    QFETCH(QString, button);
    QFETCH(QString, box);
    TConnectForm* form = openConnectForm();
    m_main->DeptClick();
    QVERIFY(DeptForm && DM->connection()->isOpen());
    const QByteArray registry = testsupport::readFile(m_dir->registryPath());
    if (typed == QLatin1String("-")) {
        QVERIFY(QFile::remove(m_dir->dbPath()));
    } else {
        auto* edit = form->findChild<QLineEdit*>(QStringLiteral("ServerEdit"));
        edit->setFocus();
        QTest::keyClicks(edit, typed);
        QCOMPARE(form->findChild<QRadioButton*>(QStringLiteral("ServerRadio"))->isChecked(), !typed.isEmpty());
        if (typed.isEmpty())
            form->findChild<QRadioButton*>(QStringLiteral("ServerRadio"))->click();
    }
    if (caFile != QLatin1String("-")) {
        form->findChild<QCheckBox*>(QStringLiteral("RequireTls"))->click();
        QTest::keyClicks(form->findChild<QLineEdit*>(QStringLiteral("CaFileEdit")), caFile);
    }
    form->findChild<QPushButton*>(button)->click();
    const QStringList boxes = m_boxes->takeTexts();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].startsWith(QStringLiteral("对不起，")) && boxes[0].contains(box), qPrintable(boxes[0]));
    QCOMPARE(testsupport::readFile(m_dir->registryPath()), registry);
    QVERIFY(DeptForm != nullptr);
    QVERIFY(DM->connection()->isOpen());
}

void TestConnect::testOfTheFileSaysConnected()
{
    if (testsupport::onServer())
        QSKIP("a file case");
    TConnectForm* form = openConnectForm();
    form->findChild<QPushButton*>(QStringLiteral("cmdtest"))->click();
    QCOMPARE(m_boxes->takeTexts(), QStringList{QStringLiteral("连接成功!")});
}

// The data source named a former folder's file: saving the data folder's file closes the windows
// showing the former one's rows and the connection, and the next statement reads the chosen file.
void TestConnect::savingTheFileSwitchesAndClosesTheOtherWindows()
{
    if (testsupport::onServer())
        QSKIP("a file case");
    QTemporaryDir former;
    const QString formerDb = former.filePath(QStringLiteral("DorvikSalary.mdb"));
    QVERIFY(QFile::copy(m_dir->dbPath(), formerDb));
    testsupport::execSql(formerDb, QStringLiteral("Insert Into Dept (DeptName) Values ('旧组')"));
    testsupport::execSql(m_dir->dbPath(), QStringLiteral("Insert Into Dept (DeptName) Values ('新组')"));
    storeSource(formerDb);
    TConnectForm* form = openConnectForm();
    m_main->DeptClick();
    QCOMPARE(teamsSeen(), QStringList{QStringLiteral("旧组")});

    form->findChild<QRadioButton*>(QStringLiteral("FileRadio"))->click();
    form->findChild<QPushButton*>(QStringLiteral("cmdsave"))->click();
    QCOMPARE(m_boxes->takeTexts(), QStringList{kSaved});
    QCOMPARE(storedSource(), DatabaseFilePath());
    QVERIFY(!DM->connection()->isOpen());
    QVERIFY(!DM->DmQuery->isActive());
    QCOMPARE(DeptForm, nullptr);
    QCOMPARE(ConnectForm, form); // stays open, showing the new choice
    QCOMPARE(form->findChild<QLabel*>(QStringLiteral("CurrentSource"))->text(),
             QDir::toNativeSeparators(DatabaseFilePath()));
    QCOMPARE(teamsSeen(), QStringList{QStringLiteral("新组")});
}

// From the file to the test's server database and back.
void TestConnect::savingAServerSwitchesAndBackToTheFile()
{
    if (!testsupport::onServer())
        QSKIP("a server case");
    const QString uri = m_dir->dbPath();
    testsupport::execSql(uri, QStringLiteral("INSERT INTO Dept (DeptName) VALUES ('服务器组')"));
    // The data folder's file beside it, with a team of its own.
    sqlite3* file = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(DatabaseFilePath()).constData(), &file), SQLITE_OK);
    const QByteArray schema =
        data::schemaText(data::Dialect::Sqlite).toUtf8() + "\nInsert Into Dept (DeptName) Values ('文件组');";
    const int made = sqlite3_exec(file, schema.constData(), nullptr, nullptr, nullptr);
    sqlite3_close(file);
    QCOMPARE(made, SQLITE_OK);
    storeSource(DatabaseFilePath());

    TConnectForm* form = openConnectForm();
    m_main->DeptClick();
    QCOMPARE(teamsSeen(), QStringList{QStringLiteral("文件组")});
    QVERIFY(!m_main->OnlineUsers->isEnabled()); // only a server has other users
    auto* edit = form->findChild<QLineEdit*>(QStringLiteral("ServerEdit"));
    QTest::keyClicks(edit, uri);
    const quint64 fileOpening = DM->connection()->generation();
    form->findChild<QPushButton*>(QStringLiteral("cmdtest"))->click();
    QCOMPARE(m_boxes->takeTexts(), QStringList{QStringLiteral("连接成功!")});
    form->findChild<QPushButton*>(QStringLiteral("cmdsave"))->click();
    QCOMPARE(m_boxes->takeTexts(), QStringList{kSaved});
    QCOMPARE(storedSource(), uri);
    QVERIFY(DM->connection()->generation() != fileOpening); // the file's connection was closed
    QCOMPARE(DeptForm, nullptr);
    QCOMPARE(form->findChild<QLabel*>(QStringLiteral("CurrentSource"))->text(), uri);
    // The window connects to the new server at once to show how; a Unix socket is never encrypted.
    QCOMPARE(form->findChild<QLabel*>(QStringLiteral("EncryptionState"))->text(), QStringLiteral("连接未加密"));
    QCOMPARE(teamsSeen(), QStringList{QStringLiteral("服务器组")});
    QVERIFY(DM->connection()->onServer());
    QVERIFY(m_main->OnlineUsers->isEnabled());

    // And back to the file.
    form->findChild<QRadioButton*>(QStringLiteral("FileRadio"))->click();
    form->findChild<QPushButton*>(QStringLiteral("cmdsave"))->click();
    QCOMPARE(m_boxes->takeTexts(), QStringList{kSaved});
    QCOMPARE(storedSource(), DatabaseFilePath());
    QVERIFY(!DM->connection()->isOpen());
    QCOMPARE(form->findChild<QLabel*>(QStringLiteral("EncryptionState"))->text(), QString());
    QCOMPARE(teamsSeen(), QStringList{QStringLiteral("文件组")});
    QVERIFY(!DM->connection()->onServer());
    QVERIFY(!m_main->OnlineUsers->isEnabled());
}

// The administrator requires the test server to prove itself with a certificate: the saved source
// carries the settings (the CA file's path percent-encoded, an sslmode written in the address
// replaced), the window shows them as its box and file again, and unticking the box saves the
// address without them. The test server is reached through a Unix socket, which is never encrypted
// and where libpq leaves the settings aside.
void TestConnect::requiringAVerifiedServerIsSavedWithIt()
{
    if (!testsupport::onServer())
        QSKIP("a server case");
    // The address the program connects with (the clerk's account, not the owner of dbPath()).
    const QString uri = data::Connection::dataSource();
    const QString caFile = m_dir->file(QStringLiteral("证书 ca.crt"));
    QVERIFY(testsupport::writeFile(caFile, "-----BEGIN CERTIFICATE-----\n"));
    TConnectForm* form = openConnectForm(true);
    QVERIFY(form);
    auto* state = form->findChild<QLabel*>(QStringLiteral("EncryptionState"));
    auto* edit = form->findChild<QLineEdit*>(QStringLiteral("ServerEdit"));
    auto* required = form->findChild<QCheckBox*>(QStringLiteral("RequireTls"));
    auto* caEdit = form->findChild<QLineEdit*>(QStringLiteral("CaFileEdit"));
    QCOMPARE(state->text(), QStringLiteral("连接未加密"));
    QCOMPARE(edit->text(), uri);
    QVERIFY(!required->isChecked());

    edit->setText(uri + QStringLiteral("&sslmode=require"));
    // The file is chosen in the file dialog "浏览..." opens.
    QTimer::singleShot(0, [caFile] {
        if (auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            files->selectFile(caFile);
            QMetaObject::invokeMethod(files, "accept");
        }
    });
    form->findChild<QPushButton*>(QStringLiteral("CaFileButton"))->click();
    QCOMPARE(caEdit->text(), QDir::toNativeSeparators(caFile));
    QVERIFY(required->isChecked());
    form->findChild<QPushButton*>(QStringLiteral("cmdtest"))->click();
    QCOMPARE(m_boxes->takeTexts(), QStringList{QStringLiteral("连接成功!")});
    form->findChild<QPushButton*>(QStringLiteral("cmdsave"))->click();
    QCOMPARE(m_boxes->takeTexts(), QStringList{kSaved});
    QCOMPARE(storedSource(), uri + QStringLiteral("&sslmode=verify-full&sslrootcert=") + m_dir->path() +
                                 QStringLiteral("/%E8%AF%81%E4%B9%A6%20ca.crt"));
    QCOMPARE(edit->text(), uri);
    QVERIFY(required->isChecked());
    QCOMPARE(caEdit->text(), QDir::toNativeSeparators(caFile));
    QCOMPARE(state->text(), QStringLiteral("连接未加密"));
    QCOMPARE(teamsSeen(), QStringList()); // the saved source connects

    required->click();
    form->findChild<QPushButton*>(QStringLiteral("cmdsave"))->click();
    QCOMPARE(m_boxes->takeTexts(), QStringList{kSaved});
    QCOMPARE(storedSource(), uri);
    QVERIFY(!required->isChecked());
}

QTEST_MAIN(TestConnect)
#include "tst_connect.moc"
