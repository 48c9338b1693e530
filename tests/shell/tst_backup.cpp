/*
 * Tests the main window's backup and restore commands against a real SQLite database file in a
 * temporary program folder. Each test gets a fresh folder, database, box answerer and main window
 * from init, and cleanup fails the test if any message box came that no expect call matched. Tests
 * drive DataBackupClick and DataGiveBackClick, take the boxes that appeared from the answerer, and
 * compare the live file, the backup file and the ChangeLog table byte for byte or row by row.
 * FullDisk swaps SQLite's default file system for one that refuses writes past the live file's
 * starting size, so a restore can be cut off part way through its copy.
 */
#include "data/Backup.h"
#include "data/DataModule.h"
#include "platform/DbFileBlock.h"
#include "shell/Login.h"
#include "shell/MAIN.h"
#include "testsupport/BoxAnswerer.h"
#include "testsupport/OneUnit.h"
#include "testsupport/TestProgramDir.h"
#include "toolkit/Statements.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sqlite3.h>

#include <memory>

namespace {

// A disk that runs out of room while it stands in as SQLite's file system: writes that would make
// one database file grow past its size at the start fail as on a full disk; every other file
// operation, and every write within that size, goes through to the real file system.
class FullDisk {
public:
    // All state is static because SQLite calls the hooks as plain function pointers, so only one
    // FullDisk may exist at a time; it applies only to connections opened after it is made.
    explicit FullDisk(const QString& dbPath)
    {
        // Canonical paths let openFile match the file however SQLite names it.
        s_path = QFileInfo(dbPath).canonicalFilePath();
        // The limit is the size at construction: with a 40960-byte file, a 4096-byte write at
        // offset 40960 ends at 45056 and is refused, while a rewrite of any page inside 40960
        // passes.
        s_limit = QFileInfo(dbPath).size();
        s_written = 0;
        s_refused = 0;
        // A null name makes sqlite3_vfs_find return the current default file system, which every
        // call is forwarded to.
        s_real = sqlite3_vfs_find(nullptr);
        s_vfs = *s_real;
        s_vfs.zName = "dorvik-full-disk";
        // Each file object SQLite allocates gets room for a File header followed by the real file
        // system's own file object, which openFile places right after the header.
        s_vfs.szOsFile = int(sizeof(File)) + s_real->szOsFile;
        s_vfs.xOpen = &openFile;
        // The second argument 1 makes this file system the default for connections opened without
        // naming one.
        sqlite3_vfs_register(&s_vfs, 1);
    }
    // The real file system becomes the default again, so connections opened after the scope ends
    // write without limit.
    ~FullDisk()
    {
        sqlite3_vfs_unregister(&s_vfs);
        sqlite3_vfs_register(s_real, 1);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    // Writes into the file that went through before the first refused one, and the refused ones.
    static int writtenBeforeFull() { return s_written; }
    static int refused() { return s_refused; }

private:
    // base comes first so the sqlite3_file pointer SQLite hands over can be cast to File.
    struct File {
        sqlite3_file base;
        sqlite3_file* real;
        bool limited;
    };
    static sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

    static int openFile(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags)
    {
        auto* file = reinterpret_cast<File*>(f);
        // file + 1 points just past the header, into the extra bytes reserved through szOsFile.
        file->real = reinterpret_cast<sqlite3_file*>(file + 1);
        const int rc = s_real->xOpen(s_real, name, file->real, flags, outFlags);
        // Only the main database file at the recorded path is limited; journals and every other
        // file pass freely, and a null name never matches.
        file->limited =
            name && (flags & SQLITE_OPEN_MAIN_DB) && QFileInfo(QString::fromUtf8(name)).canonicalFilePath() == s_path;
        // When the real open leaves no methods, this object also gets none, so SQLite makes no
        // calls on a file that never opened.
        file->base.pMethods = file->real->pMethods ? &s_methods : nullptr;
        return rc;
    }
    static int writeFile(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset)
    {
        auto* file = reinterpret_cast<File*>(f);
        // A refused write returns SQLITE_FULL without touching the real file, as a full disk
        // would.
        if (file->limited && offset + amount > s_limit) {
            ++s_refused;
            return SQLITE_FULL;
        }
        const int rc = file->real->pMethods->xWrite(file->real, data, amount, offset);
        // Counting stops at the first refusal, so writtenBeforeFull shows whether the copy had
        // already reached the live file when the disk filled.
        if (file->limited && rc == SQLITE_OK && s_refused == 0)
            ++s_written;
        return rc;
    }

    static inline QString s_path;
    static inline qint64 s_limit = 0;
    static inline int s_written = 0;
    static inline int s_refused = 0;
    static inline sqlite3_vfs* s_real = nullptr;
    static inline sqlite3_vfs s_vfs{};
    // iVersion 1 tells SQLite the shared-memory and memory-map members are absent, so their null
    // entries are never called; every other method forwards to the real file unchanged.
    static inline const sqlite3_io_methods s_methods = {
        .iVersion = 1,
        .xClose = [](sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); },
        .xRead = [](sqlite3_file* f, void* data, int amount,
                    sqlite3_int64 offset) { return real(f)->pMethods->xRead(real(f), data, amount, offset); },
        .xWrite = &writeFile,
        .xTruncate = [](sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); },
        .xSync = [](sqlite3_file* f, int flags) { return real(f)->pMethods->xSync(real(f), flags); },
        .xFileSize = [](sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); },
        .xLock = [](sqlite3_file* f, int lock) { return real(f)->pMethods->xLock(real(f), lock); },
        .xUnlock = [](sqlite3_file* f, int lock) { return real(f)->pMethods->xUnlock(real(f), lock); },
        .xCheckReservedLock = [](sqlite3_file* f,
                                 int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); },
        .xFileControl = [](sqlite3_file* f, int op,
                           void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); },
        .xSectorSize = [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); },
        .xDeviceCharacteristics = [](sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); },
        .xShmMap = nullptr,
        .xShmLock = nullptr,
        .xShmBarrier = nullptr,
        .xShmUnmap = nullptr,
        .xFetch = nullptr,
        .xUnfetch = nullptr,
    };
};

// A missing or unreadable file yields an empty array, the same as an empty file does.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads the file through testsupport::queryRows rather than the program's connection, in insertion
// order by id.
QStringList teamsIn(const QString& dbPath)
{
    QStringList names;
    for (const QVariantList& row :
         testsupport::queryRows(dbPath, QStringLiteral("Select DeptName From Dept Order by id")))
        names << row.first().toString();
    return names;
}

// Reads only the rows the dataset already holds in its first column; it runs no query, so rows
// loaded before a restore stay as loaded.
QStringList teamsOf(data::DataSet* set)
{
    QStringList names;
    for (int r = 0; r < set->recordCount(); ++r)
        names << set->value(r, 0).toString();
    return names;
}

} // namespace

// Backup and restore as the main window runs them, on a real database file.
class TestBackup : public QObject {
    Q_OBJECT

private slots:
    // Each test starts from a new program folder and a new main window.
    void init();
    void cleanup();

    void backupWhileConnectedHoldsTheLastCommit();
    void nextBackupReplacesThePrevious();
    void failedBackupKeepsThePrevious_data();
    void failedBackupKeepsThePrevious();
    void restoreBringsBackTheBackedUpRows();
    void restoreWithoutBackupChangesNothing();
    void restoreRefusesAFileOfAnotherKind_data();
    void restoreRefusesAFileOfAnotherKind();
    void restoreFailingHalfWayLeavesTheLiveDatabase();
    void restoreAsksWhatItUndoes_data();
    void restoreAsksWhatItUndoes();
    void restoreKeepsTheChangeRecord();
    void restoreOfAnOlderBackupRecordsItself();
    void restoreWhoseLineIsRefusedLeavesTheLiveDatabase();
    void restoreOfAForeignBackupKeepsEveryLiveLine();
    void operatorCannotRestore();

private:
    void addTeam(const QString& name);
    // The single slot the program backs up into, inside the folder's backup directory.
    QString backupFile() const { return m_dir->file(QStringLiteral("backup/DorvikSalary.mdb")); }
    // Hidden entries are listed too, so a leftover temporary file would show in the comparison.
    QStringList backupFolder() const
    {
        return QDir(m_dir->file(QStringLiteral("backup")))
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    // Takes every box shown so far and returns the text only when exactly one Stop box with the
    // system caption came; anything else yields a marker text that fails the comparison and shows
    // in its output.
    QString singleStop();
    // One line of the change record, written through the program's connection, note as given.
    void logLine(const QString& note);
    // The change record of a database file: kind, table, note and user of each line, oldest first.
    QList<QStringList> changeLines(const QString& dbPath) const;
    QString restoreNote() const;
    // The next box is the question before a restore, answered so; its text goes to m_question.
    void answerRestoreQuestion(QMessageBox::StandardButton answer = QMessageBox::Yes);
    // The work of two clerks' day after the backup: see the test that uses it.
    void workAfterTheBackup();
    // Every line of the change record of a database file, every column, oldest first.
    QList<QVariantList> fullChangeLog(const QString& dbPath) const
    {
        return testsupport::queryRows(dbPath, QStringLiteral("SELECT * FROM ChangeLog ORDER BY Id"));
    }

    // Destroyed by cleanup in the reverse order of init: window, then answerer, then folder.
    std::unique_ptr<testsupport::TestProgramDir> m_dir;
    std::unique_ptr<testsupport::BoxAnswerer> m_boxes;
    std::unique_ptr<TMainForm> m_form;
    // Filled by the expect predicate of answerRestoreQuestion, even when the box does not match.
    QString m_question;
};

void TestBackup::init()
{
    m_dir = std::make_unique<testsupport::TestProgramDir>();
    m_dir->prepareDatabase();
    m_boxes = std::make_unique<testsupport::BoxAnswerer>();
    // User and role are set before the window is built; operatorCannotRestore changes the role
    // afterwards.
    LoginUser = QStringLiteral("Dorvik");
    LoginRole = QStringLiteral("系统管理员");
    m_form = std::make_unique<TMainForm>();
}

void TestBackup::cleanup()
{
    // The window goes first, while the answerer still exists, so boxes raised during its teardown
    // are still caught and counted.
    m_form.reset();
    LoginUser.clear();
    LoginRole.clear();
    // Any box that no expect call matched fails the test here.
    QCOMPARE(m_boxes->unexpected(), 0);
    m_boxes.reset();
    m_dir.reset();
}

// Through the program's own connection, committed at once.
void TestBackup::addTeam(const QString& name)
{
    QVERIFY(ExecQuery(DM->DmQuery, QStringLiteral("Insert Into Dept (DeptName) Values (?)"), {name}));
}

void TestBackup::logLine(const QString& note)
{
    QVERIFY(testsupport::inOneUnit([&](data::UnitOfWork& unit) {
        // Record 1 of Dept, no before or after values, in its own unit so the line is committed at
        // once.
        return unit.log(ChangeLine{change::kAddTeam, QStringLiteral("Dept"), 1, QString(), QString(), note});
    }));
}

QList<QStringList> TestBackup::changeLines(const QString& dbPath) const
{
    QList<QStringList> lines;
    for (const QVariantList& row : testsupport::queryRows(
             dbPath, QStringLiteral("SELECT ChangeKind, TableName, Note, UserName FROM ChangeLog ORDER BY Id")))
        lines << QStringList{row.at(0).toString(), row.at(1).toString(), row.at(2).toString(), row.at(3).toString()};
    return lines;
}

// The note of the restore's line: the backup file and its modification time.
QString TestBackup::restoreNote() const
{
    // The path uses native separators and the time the backup file's modification time to the
    // second, so it must be called while the backup file is as the restore found it.
    return QStringLiteral("由备份文件 %1 恢复（备份文件的修改时间：%2）")
        .arg(QDir::toNativeSeparators(backupFile()),
             QFileInfo(backupFile()).lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

void TestBackup::answerRestoreQuestion(QMessageBox::StandardButton answer)
{
    m_question.clear();
    // Registers one expected box: a Question with the system caption, Yes and No buttons and the
    // restore warning at the start of its text, answered with the given button.
    m_boxes->expect(
        QStringLiteral("the question before the restore"),
        [this](const toolkit::MessageRequest& request) {
            // The text is kept before the check, so a mismatching box still shows what it said.
            m_question = request.text;
            return request.icon == toolkit::MsgIcon::Question && request.caption == toolkit::kSystemCaption &&
                   request.buttons == (QMessageBox::Yes | QMessageBox::No) &&
                   request.text.startsWith(QStringLiteral("恢复数据库将用备份文件替换数据库中的全部数据。"));
        },
        answer);
}

QString TestBackup::singleStop()
{
    const auto boxes = m_boxes->take();
    if (boxes.size() != 1 || boxes.first().icon != toolkit::MsgIcon::Stop ||
        boxes.first().caption != toolkit::kSystemCaption)
        return QStringLiteral("<not one stop box>");
    return boxes.first().text;
}

void TestBackup::backupWhileConnectedHoldsTheLastCommit()
{
    addTeam(QStringLiteral("一组"));
    addTeam(QStringLiteral("二组"));
    // A dataset left open on the connection must not keep the two committed rows out of the
    // backup.
    QVERIFY(OpenQuery(DM->DmQuery, QStringLiteral("Select DeptName From Dept"))); // a dataset open meanwhile
    m_form->DataBackupClick();
    QCOMPARE(m_boxes->takeTexts(), QStringList{QStringLiteral("数据备份成功......")});
    QCOMPARE(teamsIn(backupFile()), (QStringList{"一组", "二组"}));
    // An undamaged SQLite file gives a single row reading ok.
    const auto check = testsupport::queryRows(backupFile(), QStringLiteral("PRAGMA integrity_check"));
    QCOMPARE(check.first().first().toString(), QStringLiteral("ok"));
    // The backup starts with the same 16-byte block as a database file.
    QCOMPARE(fileBytes(backupFile()).left(16), platform::databaseHeaderBlock());
    // Only the backup itself is in the folder: no temporary file is left.
    QCOMPARE(backupFolder(), QStringList{QStringLiteral("DorvikSalary.mdb")});
    // The program goes on working on its connection.
    addTeam(QStringLiteral("三组"));
    QCOMPARE(teamsIn(m_dir->dbPath()).size(), 3);
}

void TestBackup::nextBackupReplacesThePrevious()
{
    addTeam(QStringLiteral("一组"));
    m_form->DataBackupClick();
    addTeam(QStringLiteral("二组"));
    m_form->DataBackupClick();
    QCOMPARE(m_boxes->takeTexts(), (QStringList{"数据备份成功......", "数据备份成功......"}));
    QCOMPARE(teamsIn(backupFile()), (QStringList{"一组", "二组"}));
    // The second backup overwrote the first in the same slot rather than adding a file.
    QCOMPARE(backupFolder(), QStringList{QStringLiteral("DorvikSalary.mdb")});
    // A backup holds every account and wage: its owner alone may read it.
    const QFile::Permissions everyone = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                        QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther |
                                        QFile::ExeOther;
    // The mask keeps only the owner, group and other bits, so the comparison expects read and
    // write for the owner and nothing else.
    QCOMPARE(QFileInfo(backupFile()).permissions() & everyone, QFile::ReadOwner | QFile::WriteOwner);
}

void TestBackup::failedBackupKeepsThePrevious_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("reason");
    // Each row names the setup that makes the backup fail and a part its stop box must contain.
    QTest::newRow("database unreachable") << "no database"
                                          << "无法连接数据库";
    QTest::newRow("backup slot taken by a folder") << "slot is a folder"
                                                   << "文件夹占用";
    QTest::newRow("backup folder cannot be made") << "folder is a file"
                                                  << "无法创建备份文件夹";
}

void TestBackup::failedBackupKeepsThePrevious()
{
    QFETCH(QString, failure);
    QFETCH(QString, reason);
    addTeam(QStringLiteral("一组"));
    const QString backupDir = m_dir->file(QStringLiteral("backup"));
    QByteArray previous;
    // Makes a good backup first, then closes the connection and moves the database away so the
    // next backup cannot reach it.
    if (failure == QLatin1String("no database")) {
        m_form->DataBackupClick();
        QCOMPARE(m_boxes->takeTexts(), QStringList{QStringLiteral("数据备份成功......")});
        previous = fileBytes(backupFile());
        DM->connection()->close();
        QVERIFY(QFile::rename(m_dir->dbPath(), m_dir->dbPath() + QStringLiteral(".away")));
    } else if (failure == QLatin1String("slot is a folder")) {
        // A folder with a child at the backup file's path cannot be replaced by a file.
        QVERIFY(QDir().mkpath(backupFile() + QStringLiteral("/inside")));
    } else {
        // A plain file named backup stands where the backup folder must be made.
        QFile blocker(backupDir);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.write("not a folder");
    }
    // Empty when the backup path is no folder, as in the last case.
    const QStringList folderBefore = QFileInfo(backupDir).isDir() ? backupFolder() : QStringList();

    m_form->DataBackupClick();
    const QString text = singleStop();
    QVERIFY2(text.startsWith(QStringLiteral("数据备份失败：")) && text.contains(reason), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("原有的备份文件没有改动")));
    // Only this case had a backup before the failure to compare against.
    if (failure == QLatin1String("no database"))
        QCOMPARE(fileBytes(backupFile()), previous);
    // When the backup path is a plain file, its bytes must be as written.
    if (QFileInfo(backupDir).isDir())
        QCOMPARE(backupFolder(), folderBefore); // no half-written file left behind
    else
        QCOMPARE(fileBytes(backupDir), QByteArray("not a folder"));
}

void TestBackup::restoreBringsBackTheBackedUpRows()
{
    addTeam(QStringLiteral("一组"));
    addTeam(QStringLiteral("二组"));
    m_form->DataBackupClick();
    // After the backup one team is deleted and another added, so the live rows differ from the
    // backed-up ones.
    QVERIFY(ExecQuery(DM->DmQuery, QStringLiteral("Delete From Dept Where DeptName = ?"), {QStringLiteral("一组")}));
    addTeam(QStringLiteral("三组"));
    QVERIFY(OpenQuery(DM->UserQuery, QStringLiteral("Select DeptName From Dept Order by id")));
    QCOMPARE(teamsOf(DM->UserQuery), (QStringList{"二组", "三组"}));

    // Without this expect call the question box would count as unexpected and fail cleanup.
    answerRestoreQuestion();
    m_form->DataGiveBackClick();
    // The backup's box is in the list too, since nothing was taken after it; the answered question
    // is not.
    QCOMPARE(m_boxes->takeTexts(), (QStringList{"数据备份成功......", "数据恢复成功......"}));
    // Loaded rows stay until the list reloads; the next statement reads the restored file.
    QCOMPARE(teamsOf(DM->UserQuery), (QStringList{"二组", "三组"}));
    QVERIFY(OpenQuery(DM->DmQuery, QStringLiteral("Select DeptName From Dept Order by id")));
    QCOMPARE(teamsOf(DM->DmQuery), (QStringList{"一组", "二组"}));
    QCOMPARE(teamsIn(m_dir->dbPath()), (QStringList{"一组", "二组"}));
    // fileHead reads the start of the live file, which must still begin like a database.
    QCOMPARE(m_dir->fileHead(QStringLiteral("DorvikSalary.mdb")), platform::databaseHeaderBlock());
    const auto check = testsupport::queryRows(m_dir->dbPath(), QStringLiteral("PRAGMA integrity_check"));
    QCOMPARE(check.first().first().toString(), QStringLiteral("ok"));
    // Work goes on on the restored database, and the backup stays as it was.
    addTeam(QStringLiteral("四组"));
    // The new team joins the restored rows, and the backup file keeps only its own two.
    QCOMPARE(teamsIn(m_dir->dbPath()), (QStringList{"一组", "二组", "四组"}));
    QCOMPARE(teamsIn(backupFile()), (QStringList{"一组", "二组"}));
}

void TestBackup::restoreWithoutBackupChangesNothing()
{
    addTeam(QStringLiteral("一组"));
    // The connection is closed before the bytes are read, so they are compared as the file stands
    // on disk.
    DM->connection()->close();
    const QByteArray live = fileBytes(m_dir->dbPath());
    // No question is expected: the missing backup is reported before it, or the question would
    // fail cleanup.
    m_form->DataGiveBackClick();
    const QString text = singleStop();
    QVERIFY2(text.contains(QStringLiteral("没有找到备份文件")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("数据库没有做任何改动")));
    QCOMPARE(fileBytes(m_dir->dbPath()), live);
    // The connection opens again for the next query and still finds the live row.
    QVERIFY(OpenQuery(DM->DmQuery, QStringLiteral("Select DeptName From Dept")));
    QCOMPARE(teamsOf(DM->DmQuery), QStringList{QStringLiteral("一组")});
}

void TestBackup::restoreRefusesAFileOfAnotherKind_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    // Each row damages or replaces the backup in a way the restore must refuse, and names the
    // reason its stop box must give.
    QTest::newRow("text file") << "text"
                               << "不是完好的数据库";
    QTest::newRow("database of another program") << "other schema"
                                                 << "不是本系统的数据库";
    QTest::newRow("copy carrying the closing marker") << "marker"
                                                      << "不是完好的数据库";
    QTest::newRow("cut-off copy") << "truncated"
                                  << "不是完好的数据库";
}

void TestBackup::restoreRefusesAFileOfAnotherKind()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    // Team names run from 班组0 plus 44 x, 47 characters, to 班组1199 plus 44 x, 50 characters, over
    // 1200 rows.
    QVERIFY(testsupport::inOneUnit([](data::UnitOfWork& unit) { // enough pages that a cut-off copy misses some
        // Names of at most 50 characters, the most a team name takes.
        for (int i = 0; i < 1200; ++i)
            if (!unit.exec(QStringLiteral("Insert Into Dept (DeptName) Values (?)"),
                           {QStringLiteral("班组%1").arg(i) + QString(44, QLatin1Char('x'))}))
                return false;
        return true;
    }));
    m_form->DataBackupClick();
    QCOMPARE(m_boxes->takeTexts(), QStringList{QStringLiteral("数据备份成功......")});
    const QByteArray good = fileBytes(backupFile());
    QFile slot(backupFile());
    // Truncating empties the slot; the text, marker and truncated cases then write their bytes,
    // and the other-schema case leaves it empty.
    QVERIFY(slot.open(QIODevice::WriteOnly | QIODevice::Truncate));
    if (kind == QLatin1String("text")) {
        slot.write("DorvikSalary backup, honest\n");
    } else if (kind == QLatin1String("marker")) {
        // Only the first 16 bytes are replaced by the closing marker block; the rest is the good
        // copy.
        slot.write(platform::closingMarkerBlock() + good.mid(16));
    } else if (kind == QLatin1String("truncated")) {
        // Half the good bytes, so some pages are missing from the copy.
        slot.write(good.left(good.size() / 2));
    }
    slot.close();
    if (kind == QLatin1String("other schema")) {
        // The slot was emptied above; an empty file is an empty database to SQLite.
        testsupport::execSql(backupFile(), QStringLiteral("Create Table Notes (id INTEGER PRIMARY KEY, text TEXT)"));
    }
    // The live database now has 1201 rows, one more than the backup.
    addTeam(QStringLiteral("新班组"));
    DM->connection()->close();
    const QByteArray live = fileBytes(m_dir->dbPath());

    // Refused before any question, so no expect call is made.
    m_form->DataGiveBackClick();
    const QString text = singleStop();
    QVERIFY2(text.contains(QStringLiteral("备份文件不能使用")) && text.contains(reason), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("数据库没有做任何改动")));
    QCOMPARE(fileBytes(m_dir->dbPath()), live);
    QVERIFY(OpenQuery(DM->DmQuery, QStringLiteral("Select count(*) From Dept")));
    // 1200 rows from the unit plus the team added after the backup.
    QCOMPARE(DM->DmQuery->field(0).asInteger(), 1201);
}

void TestBackup::restoreFailingHalfWayLeavesTheLiveDatabase()
{
    // A backup larger than the live database, so that the restore has to grow the live file.
    QVERIFY(testsupport::inOneUnit([](data::UnitOfWork& unit) {
        // Names of at most 50 characters, the most a team name takes.
        for (int i = 0; i < 1200; ++i)
            if (!unit.exec(QStringLiteral("Insert Into Dept (DeptName) Values (?)"),
                           {QStringLiteral("班组%1").arg(i) + QString(44, QLatin1Char('x'))}))
                return false;
        return true;
    }));
    m_form->DataBackupClick();
    QCOMPARE(m_boxes->takeTexts(), QStringList{QStringLiteral("数据备份成功......")});
    // Clearing the table, adding one team and vacuuming shrinks the live file below the 1200-row
    // backup.
    QVERIFY(ExecQuery(DM->DmQuery, QStringLiteral("Delete From Dept")));
    addTeam(QStringLiteral("新班组"));
    QVERIFY(ExecQuery(DM->DmQuery, QStringLiteral("Vacuum")));
    DM->connection()->close();
    const QByteArray live = fileBytes(m_dir->dbPath());
    QVERIFY(live.size() < fileBytes(backupFile()).size());

    {
        // The disk holds the live file as it is and no page more.
        FullDisk disk(m_dir->dbPath());
        answerRestoreQuestion();
        m_form->DataGiveBackClick();
        // Proves the copy had begun writing into the live file before the disk filled, so the test
        // really covers a half-done restore.
        QVERIFY2(FullDisk::writtenBeforeFull() > 0, "the copy failed before it wrote into the live file");
        QVERIFY(FullDisk::refused() > 0);
    }
    QCOMPARE(singleStop(), QStringLiteral("数据恢复失败：磁盘空间不足。\n\n数据库没有做任何改动。"));
    QCOMPARE(fileBytes(m_dir->dbPath()), live);
    // No rollback journal is left beside the database.
    QVERIFY(!QFile::exists(m_dir->dbPath() + QStringLiteral("-journal")));
    QVERIFY(OpenQuery(DM->DmQuery, QStringLiteral("Select DeptName From Dept")));
    QCOMPARE(teamsOf(DM->DmQuery), QStringList{QStringLiteral("新班组")});
    const auto check = testsupport::queryRows(m_dir->dbPath(), QStringLiteral("PRAGMA integrity_check"));
    QCOMPARE(check.first().first().toString(), QStringLiteral("ok"));
}

// After a backup of two records, with 2024-01 closed and 2024-02 open: one record is added, one edited
// and one deleted; 2024-02 and 2024-03 are closed and 2024-01 reopened, each with its line.
void TestBackup::workAfterTheBackup()
{
    // Inserts go through the program's connection and are committed at once, without a change
    // line.
    const auto addRecord = [](const QString& worker) {
        QVERIFY(ExecQuery(DM->DmQuery, QStringLiteral("Insert Into Salary (WorkerName, ProcessDate) Values (?,?)"),
                          {worker, QStringLiteral("2024-02-10")}));
    };
    addRecord(QStringLiteral("张三"));
    addRecord(QStringLiteral("李四"));
    // January is closed before the backup, so reopening it afterwards is work the restore undoes.
    QVERIFY(ExecQuery(DM->DmQuery, QStringLiteral("Insert Into MonthClose (Month, ClosedBy, ClosedAt) Values (?,?,?)"),
                      {QStringLiteral("2024-01"), QStringLiteral("Dorvik"), QStringLiteral("2024-02-01 08:00:00")}));
    logLine(QStringLiteral("备份前"));
    m_form->DataBackupClick();
    QCOMPARE(m_boxes->takeTexts(), QStringList{QStringLiteral("数据备份成功......")});

    // Record 3, added after the backup.
    addRecord(QStringLiteral("王五"));
    // After the backup come 7 lines: two edits of record 1, a delete of 2, an edit of 3, two
    // closings and one reopening; the question counts them as 1 added, 2 changed or deleted and 7
    // in all.
    QVERIFY(testsupport::inOneUnit([](data::UnitOfWork& unit) {
        return unit.exec(QStringLiteral("Update Salary Set ProductCount=? Where id=?"), {5, 1}) &&
               unit.log(ChangeLine{change::kEditRecord, QStringLiteral("Salary"), 1, QStringLiteral("{\"id\":1}"),
                                   QStringLiteral("{\"id\":1,\"ProductCount\":5}"), QString()}) &&
               unit.log(ChangeLine{change::kEditRecord, QStringLiteral("Salary"), 1, {}, {}, QString()}) &&
               unit.exec(QStringLiteral("Delete From Salary Where id=?"), {2}) &&
               unit.log(ChangeLine{change::kDeleteRecord, QStringLiteral("Salary"), 2, {}, {}, QString()}) &&
               // The record added since and edited: counted once, as added.
               unit.log(ChangeLine{change::kEditRecord, QStringLiteral("Salary"), 3, {}, {}, QString()});
    }));
    QVERIFY(testsupport::inOneUnit([](data::UnitOfWork& unit) {
        for (const QString& month : {QStringLiteral("2024-02"), QStringLiteral("2024-03")})
            if (!ExecQuery(DM->DmQuery,
                           QStringLiteral("Insert Into MonthClose (Month, ClosedBy, ClosedAt) Values (?,?,?)"),
                           {month, QStringLiteral("Dorvik"), QStringLiteral("2024-04-01 08:00:00")}) ||
                !unit.log(ChangeLine{change::kCloseMonth, QStringLiteral("MonthClose"), month, {}, {}, QString()}))
                return false;
        // Reopening January removes its closing row and logs the reason.
        return unit.exec(QStringLiteral("Delete From MonthClose Where Month=?"), {QStringLiteral("2024-01")}) &&
               unit.log(ChangeLine{change::kReopenMonth,
                                   QStringLiteral("MonthClose"),
                                   QStringLiteral("2024-01"),
                                   {},
                                   {},
                                   QStringLiteral("算错了")});
    }));
}

void TestBackup::restoreAsksWhatItUndoes_data()
{
    // The same question is checked both after a day's work and with nothing done since the backup.
    QTest::addColumn<bool>("workDone");
    QTest::newRow("work since the backup") << true;
    QTest::newRow("nothing since the backup") << false;
}

void TestBackup::restoreAsksWhatItUndoes()
{
    QFETCH(bool, workDone);
    if (workDone) {
        workAfterTheBackup();
    } else {
        logLine(QStringLiteral("备份前"));
        m_form->DataBackupClick();
        QCOMPARE(m_boxes->takeTexts(), QStringList{QStringLiteral("数据备份成功......")});
    }
    // Closed so the bytes compared after the refusal are the file as it stands.
    DM->connection()->close();
    const QByteArray live = fileBytes(m_dir->dbPath());
    const QByteArray backup = fileBytes(backupFile());

    // Answering No must leave both files untouched.
    answerRestoreQuestion(QMessageBox::No);
    m_form->DataGiveBackClick();
    // The question must give the backup's time as its modification time, to the second.
    const QString backupTime = QFileInfo(backupFile()).lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY2(m_question.contains(QStringLiteral("备份时间：") + backupTime), qPrintable(m_question));
    QVERIFY2(m_question.endsWith(QStringLiteral("确定要恢复数据库吗?")), qPrintable(m_question));
    const QStringList lost = {
        QStringLiteral("备份之后新增的计件记录 1 条"), QStringLiteral("备份之后修改或删除的计件记录 2 条"),
        QStringLiteral("备份之后结账的月份将重新打开：2024-02、2024-03"),
        QStringLiteral("备份之后反结账的月份将重新结账：2024-01"), QStringLiteral("备份之后的全部修改共 7 项")};
    // Each part appears exactly when work was done since the backup.
    for (const QString& part : lost)
        QVERIFY2(m_question.contains(part) == workDone, qPrintable(m_question));
    // The sentence saying there are no changes since the backup appears exactly when no work was
    // done.
    QVERIFY2(m_question.contains(QStringLiteral("修改记录中没有备份之后的修改")) != workDone, qPrintable(m_question));
    // A file has no other clerks.
    QVERIFY2(!m_question.contains(QStringLiteral("正在使用数据库")), qPrintable(m_question));

    // "否": neither the database nor the backup changed.
    DM->connection()->close();
    QCOMPARE(fileBytes(m_dir->dbPath()), live);
    QCOMPARE(fileBytes(backupFile()), backup);
}

void TestBackup::restoreKeepsTheChangeRecord()
{
    workAfterTheBackup();
    const QList<QVariantList> recordBefore = fullChangeLog(m_dir->dbPath());
    // One line before the backup and seven after it.
    QCOMPARE(recordBefore.size(), 8);
    // Record 3, added after the backup, gives the highest number before the restore.
    const qint64 highestRecord =
        testsupport::queryRows(m_dir->dbPath(), QStringLiteral("SELECT max(id) FROM Salary")).at(0).at(0).toLongLong();

    answerRestoreQuestion();
    m_form->DataGiveBackClick();
    QCOMPARE(m_boxes->takeTexts(), QStringList{QStringLiteral("数据恢复成功......")});

    // The backup's rows and months are back.
    QCOMPARE(testsupport::queryRows(m_dir->dbPath(), QStringLiteral("SELECT id, ProductCount FROM Salary ORDER BY id")),
             (QList<QVariantList>{{1, QVariant()}, {2, QVariant()}}));
    // Only January is closed, as in the backup.
    QCOMPARE(testsupport::queryRows(m_dir->dbPath(), QStringLiteral("SELECT Month FROM MonthClose")),
             QList<QVariantList>{{QStringLiteral("2024-01")}});
    // Every line stays as it was, number, time, user and values; the restore's line follows and names
    // the months whose closing it turned back.
    const QList<QVariantList> record = fullChangeLog(m_dir->dbPath());
    QCOMPARE(record.size(), recordBefore.size() + 1);
    // The first eight lines are identical in every column.
    QCOMPARE(record.mid(0, recordBefore.size()), recordBefore);
    const QVariantList restoreLine = record.last();
    // As read here, column 0 holds the line's number, 2 the user, 4 the kind and 9 the note.
    QCOMPARE(restoreLine.at(0).toLongLong(), recordBefore.last().at(0).toLongLong() + 1);
    QCOMPARE(restoreLine.at(2).toString(), QStringLiteral("Dorvik"));
    QCOMPARE(restoreLine.at(4).toString(), change::kRestore);
    QCOMPARE(restoreLine.at(9).toString(),
             restoreNote() + QStringLiteral("；重新打开备份之后结账的月份：2024-02、2024-03"
                                            "；重新结账备份之后反结账的月份：2024-01"));
    // The backup itself stays as it was.
    QCOMPARE(changeLines(backupFile()).size(), 1);

    // New numbers go on past every one given out before: lines and records alike.
    logLine(QStringLiteral("恢复后"));
    // The next line takes the number after the restore's.
    QCOMPARE(fullChangeLog(m_dir->dbPath()).last().at(0).toLongLong(), restoreLine.at(0).toLongLong() + 1);
    QVERIFY(
        ExecQuery(DM->DmQuery, QStringLiteral("Insert Into Salary (WorkerName) Values (?)"), {QStringLiteral("赵六")}));
    // The restored table's highest id is 2, yet the new record gets 4, one past the 3 given out
    // before the restore.
    QCOMPARE(testsupport::queryRows(m_dir->dbPath(), QStringLiteral("SELECT id FROM Salary WHERE WorkerName = '赵六'")),
             QList<QVariantList>{{highestRecord + 1}});
    // The guard that keeps the record's lines holds on the restored database.
    QVERIFY(!ExecQuery(DM->DmQuery, QStringLiteral("Delete From ChangeLog Where Id=?"), {restoreLine.at(0)}));
    QVERIFY(singleStop().startsWith(QStringLiteral("操作数据表时出错")));
    // Nothing was deleted: the lines as after the restore plus the one logged since.
    QCOMPARE(fullChangeLog(m_dir->dbPath()).size(), record.size() + 1);
}

void TestBackup::restoreOfAnOlderBackupRecordsItself()
{
    addTeam(QStringLiteral("一组"));
    m_form->DataBackupClick();
    QCOMPARE(m_boxes->takeTexts(), QStringList{QStringLiteral("数据备份成功......")});
    // A backup made by an earlier version has neither the closed months nor the change record.
    testsupport::execSql(backupFile(), QStringLiteral("DROP TABLE ChangeLog"));
    testsupport::execSql(backupFile(), QStringLiteral("DROP TABLE MonthClose"));
    logLine(QStringLiteral("恢复前"));

    answerRestoreQuestion();
    m_form->DataGiveBackClick();
    QCOMPARE(m_boxes->takeTexts(), QStringList{QStringLiteral("数据恢复成功......")});
    QCOMPARE(teamsIn(m_dir->dbPath()), QStringList{QStringLiteral("一组")});
    // The restored database has the tables again, with the live line and the restore's.
    QCOMPARE(changeLines(m_dir->dbPath()),
             (QList<QStringList>{{change::kAddTeam, "Dept", "恢复前", QStringLiteral("Dorvik")},
                                 {change::kRestore, "*", restoreNote(), QStringLiteral("Dorvik")}}));
    // The month table comes back empty.
    QCOMPARE(testsupport::queryRows(m_dir->dbPath(), QStringLiteral("SELECT count(*) FROM MonthClose")),
             QList<QVariantList>{{0}});
    // The guard that keeps the record's lines came with the tables.
    QVERIFY(!ExecQuery(DM->DmQuery, QStringLiteral("Delete From ChangeLog")));
    QVERIFY(singleStop().startsWith(QStringLiteral("操作数据表时出错")));
    QCOMPARE(changeLines(m_dir->dbPath()).size(), 2);
}

void TestBackup::restoreWhoseLineIsRefusedLeavesTheLiveDatabase()
{
    workAfterTheBackup();
    // The backup refuses the restore's own line, the last statement of the restore.
    testsupport::execSql(
        backupFile(), QStringLiteral("CREATE TRIGGER NoRestoreLine BEFORE INSERT ON ChangeLog "
                                     "WHEN NEW.ChangeKind = '恢复数据库' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    DM->connection()->close();
    const QByteArray live = fileBytes(m_dir->dbPath());
    const QList<QVariantList> record = fullChangeLog(m_dir->dbPath());

    answerRestoreQuestion();
    m_form->DataGiveBackClick();
    const QString text = singleStop();
    QVERIFY2(text.startsWith(QStringLiteral("数据恢复失败：")) &&
                 text.endsWith(QStringLiteral("数据库没有做任何改动。")),
             qPrintable(text));
    // Closed before comparing, as the click may have opened it.
    DM->connection()->close();
    QCOMPARE(fileBytes(m_dir->dbPath()), live);
    // The change record is unchanged line for line.
    QCOMPARE(fullChangeLog(m_dir->dbPath()), record);
    // No copy is left beside the database.
    QCOMPARE(QDir(QFileInfo(m_dir->dbPath()).absolutePath())
                 .entryList({QStringLiteral("DorvikSalary.mdb.*")}, QDir::Files | QDir::Hidden),
             QStringList());
}

// A backup whose record is not a beginning of the live one (a file of another PC, say): every live line
// stays as it is, the backup's lines join where their numbers are free.
void TestBackup::restoreOfAForeignBackupKeepsEveryLiveLine()
{
    logLine(QStringLiteral("一"));
    logLine(QStringLiteral("二"));
    m_form->DataBackupClick();
    QCOMPARE(m_boxes->takeTexts(), QStringList{QStringLiteral("数据备份成功......")});
    testsupport::execSql(backupFile(), QStringLiteral("DROP TRIGGER ChangeLog_Keptupdate"));
    testsupport::execSql(backupFile(), QStringLiteral("UPDATE ChangeLog SET Note = 'elsewhere' WHERE Id = 2"));
    // Number 7 is free in the live record.
    testsupport::execSql(backupFile(), QStringLiteral("INSERT INTO ChangeLog (Id, ChangeKind, Note) VALUES (7, ?, ?)"),
                         {change::kAddWorker, QStringLiteral("七")});
    // The live record has three lines now, numbered 1 to 3.
    logLine(QStringLiteral("三"));
    const QList<QVariantList> live = fullChangeLog(m_dir->dbPath());

    answerRestoreQuestion();
    m_form->DataGiveBackClick();
    QCOMPARE(m_boxes->takeTexts(), QStringList{QStringLiteral("数据恢复成功......")});
    const QList<QVariantList> record = fullChangeLog(m_dir->dbPath());
    QCOMPARE(record.size(), 5);
    QCOMPARE(record.mid(0, 3), live);
    QCOMPARE(record.at(3).at(0).toInt(), 7);
    QCOMPARE(record.at(3).at(9).toString(), QStringLiteral("七"));
    QCOMPARE(record.at(4).at(0).toInt(), 8);
    QCOMPARE(record.at(4).at(4).toString(), change::kRestore);
}

void TestBackup::operatorCannotRestore()
{
    addTeam(QStringLiteral("一组"));
    m_form->DataBackupClick();
    QCOMPARE(m_boxes->takeTexts(), QStringList{QStringLiteral("数据备份成功......")});
    addTeam(QStringLiteral("二组"));
    // The role changes after the backup, so only the restore meets the refusal.
    LoginRole = QStringLiteral("普通操作员");
    // Not even the question appears (an unexpected box fails the test).
    m_form->DataGiveBackClick();
    // Both teams remain, so nothing was restored.
    QCOMPARE(teamsIn(m_dir->dbPath()), (QStringList{"一组", "二组"}));
}

// Creates the application and runs each test slot between init and cleanup.
QTEST_MAIN(TestBackup)
#include "tst_backup.moc"
