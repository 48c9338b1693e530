#include "data/Backup.h"

#include "data/Connection.h"
#include "data/DataSet.h"
#include "data/PgEngine.h"
#include "data/Schema.h"
#include "data/ServerSetup.h"
#include "data/SqliteEngine.h"
#include "data/StatementWait.h"
#include "platform/DbFileBlock.h"
#include "platform/ProgramDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>

namespace data {

namespace {

// How long a copy waits for another connection's lock before it gives up.
constexpr int kBusyRetries = 40;
constexpr int kBusySleepMs = 50;

const QString kBackupKept = QStringLiteral("原有的备份文件没有改动。");
const QString kLiveKept = QStringLiteral("数据库没有做任何改动。");
const QString kLiveNotYetKept =
    QStringLiteral("数据库暂时无法读取；下次打开数据库时，未完成的恢复会被撤销，数据库回到恢复前的样子。");

CopyOutcome failed(const QString& text, int code = 0)
{
    return CopyOutcome{false, text, code};
}

// A failure's text as a sentence of the message; the cancel's own text ends with its mark already.
QString sentence(const Error& error)
{
    return error.kind == ErrorKind::Cancelled ? error.text : error.text + QStringLiteral("。");
}

struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using DbHandle = std::unique_ptr<sqlite3, DbCloser>;

enum class Access { Read, Write };

// Opens an existing database file (never creating it); nullptr with SQLite's result code when that
// fails.
DbHandle openDb(const QString& path, Access access, int* rc)
{
    sqlite3* db = nullptr;
    const QByteArray file = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    const int flags = access == Access::Read ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    *rc = sqlite3_open_v2(file.constData(), &db, flags, nullptr);
    if (*rc != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    return DbHandle(db);
}

// Copies the whole of source into destination in one step; SQLite's result code.
int copyPages(sqlite3* destination, sqlite3* source)
{
    sqlite3_backup* backup = sqlite3_backup_init(destination, "main", source, "main");
    if (!backup)
        return sqlite3_extended_errcode(destination);
    int rc;
    int retries = 0;
    while ((rc = sqlite3_backup_step(backup, -1)) != SQLITE_DONE) {
        const int primary = rc & 0xff;
        if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) || ++retries > kBusyRetries)
            break;
        sqlite3_sleep(kBusySleepMs);
    }
    const int finish = sqlite3_backup_finish(backup);
    return rc == SQLITE_DONE ? finish : rc;
}

// The reason for a failed SQLite operation on the backup or the live file, in the user's words: the
// engine's cause, except where a copy's file needs other words than the database's.
QString reasonOf(int rc, bool writing)
{
    switch (rc & 0xff) {
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return QStringLiteral("没有写入文件的权限。");
    case SQLITE_CANTOPEN:
        return writing ? QStringLiteral("无法打开或创建文件，可能没有写入的权限。")
                       : QStringLiteral("无法打开文件，可能没有读取的权限。");
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT: return QStringLiteral("文件不是完好的数据库。");
    case SQLITE_IOERR: return QStringLiteral("读写文件时出错（磁盘已满或损坏）。");
    default: return causeOfEngineCode(rc) + QStringLiteral("。");
    }
}

QString reasonOfErrno(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT: return QStringLiteral("磁盘空间不足。");
    case EACCES:
    case EPERM:
    case EROFS: return QStringLiteral("没有写入文件的权限。");
    case EISDIR: return QStringLiteral("备份文件的位置被一个文件夹占用。");
    default: return QStringLiteral("文件操作出错（系统错误代码 %1）。").arg(error);
    }
}

// A copy into the live file that failed half way is undone by the engine from its journal; when the
// engine could not do so at once, the journal stays beside the file and the next connection that
// reads the file plays it back. That is done here, so that the file on disk is the old database
// again before the user is told so. True when the file reads back whole.
bool rollBackInterruptedCopy(const QString& livePath)
{
    int rc = SQLITE_OK;
    DbHandle live = openDb(livePath, Access::Write, &rc);
    if (!live)
        return false;
    sqlite3_busy_timeout(live.get(), Connection::defaultBusyTimeout());
    return sqlite3_exec(live.get(), "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Empty when the database is sound and holds this program's tables; otherwise the reason.
QString checkDatabase(sqlite3* db)
{
    int rc = SQLITE_OK;
    const QString missing = missingProgramTable(db, &rc);
    if (rc != SQLITE_OK)
        return reasonOf(rc, false);
    if (!missing.isEmpty())
        return QStringLiteral("文件不是本系统的数据库（缺少数据表 %1）。").arg(missing);

    sqlite3_stmt* st = nullptr;
    // Every page must read back sound: a damaged copy must not replace good data.
    rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr);
    QString verdict;
    if (rc == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        verdict = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    rc = rc == SQLITE_OK ? sqlite3_finalize(st) : rc;
    if (rc != SQLITE_OK)
        return reasonOf(rc, false);
    if (verdict != QLatin1String("ok"))
        return QStringLiteral("文件已损坏。");
    return QString();
}

// True when the file begins with the given 16 bytes.
bool beginsWithBlock(const QString& path, const QByteArray& block)
{
    QFile in(path);
    return in.open(QIODevice::ReadOnly) && in.read(block.size()) == block;
}

} // namespace

QString backupFilePath()
{
    return platform::dataFile(QStringLiteral("backup/DorvikSalary.mdb"));
}

CopyOutcome backupDatabase(Connection& connection, const QString& backupFile)
{
    // A server's rows come while the window is served; the rows done are shown, and the user may
    // cancel (the half-made copy is then removed). A file's copy takes the program's own handle, which nothing else may
    // use meanwhile, so it runs without serving the event loop (it takes about a second).
    std::optional<StatementUnderWay> underWay;
    if (connection.onServer())
        underWay.emplace(StatementWait::Source::Server);
    const QString title = QStringLiteral("数据备份失败：");
    Error error;
    // A file database is copied page by page from the program's connection; a server's rows are
    // read on a connection of the backup's own, in one snapshot.
    std::unique_ptr<PgEngine> server;
    sqlite3* source = nullptr;
    if (connection.onServer()) {
        server = std::make_unique<PgEngine>(connection.busyTimeout());
        if (!server->open(Connection::dataSource(), &error))
            server.reset();
    } else {
        source = connection.fileHandle(&error);
    }
    if (!source && !server)
        return failed(title + QStringLiteral("无法连接数据库。\n") + error.text + QStringLiteral("。\n\n") +
                          kBackupKept,
                      error.code);

    const QFileInfo target(backupFile);
    const QString folder = target.absolutePath();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        return failed(title + QStringLiteral("无法创建备份文件夹\n") + QDir::toNativeSeparators(folder) +
                      QStringLiteral("\n\n") + kBackupKept);

    // The copy goes into a new file beside the backup file and replaces it only when complete.
    QString partPath;
    {
        QTemporaryFile part(QDir(folder).filePath(target.fileName() + QStringLiteral(".XXXXXX")));
        part.setAutoRemove(false);
        if (!part.open())
            return failed(title + QStringLiteral("无法在备份文件夹中写入文件，可能没有写入的权限或磁盘已满。\n") +
                          QDir::toNativeSeparators(folder) + QStringLiteral("\n\n") + kBackupKept);
        partPath = part.fileName();
    }
    const auto discardPart = [&partPath] {
        QFile::remove(partPath);
        QFile::remove(partPath + QStringLiteral("-journal"));
    };

    int rc = SQLITE_OK;
    QString reason;
    {
        DbHandle destination = openDb(partPath, Access::Write, &rc);
        if (destination && source) {
            rc = copyPages(destination.get(), source);
        } else if (destination) {
            rc = sqlite3_exec(destination.get(), schemaText(Dialect::Sqlite).toUtf8().constData(), nullptr, nullptr,
                              nullptr);
            if (rc == SQLITE_OK && !copyServerToFile(*server, destination.get(), &error)) {
                rc = error.code;
                reason = sentence(error);
            }
        }
        if (destination && rc == SQLITE_OK && sqlite3_close(destination.release()) != SQLITE_OK)
            rc = SQLITE_IOERR;
    }
    if (rc != SQLITE_OK) {
        discardPart();
        return failed(title + (reason.isEmpty() ? reasonOf(rc, true) : reason) + QStringLiteral("\n\n") + kBackupKept,
                      rc);
    }
    // A backup holds every account and wage: readable by its owner only.
    QFile::setPermissions(partPath, QFile::ReadOwner | QFile::WriteOwner);
    if (std::rename(QFile::encodeName(partPath).constData(), QFile::encodeName(backupFile).constData()) != 0) {
        const int renameError = errno;
        discardPart();
        return failed(title + reasonOfErrno(renameError) + QStringLiteral("\n") + QDir::toNativeSeparators(backupFile) +
                      QStringLiteral("\n\n") + kBackupKept);
    }
    return CopyOutcome{true, QString()};
}

namespace {

const QString kRestoreFailed = QStringLiteral("数据恢复失败：");

// Whether the connected user may restore into the live database. A server whose accounts are its
// roles lets only its tables' owner load a backup (empty the tables, write the closed months and the
// change record as the backup has them); an administrator is told so before anything is read or
// changed. The refusal to show, or empty.
QString restoreRefusal(Connection& connection)
{
    if (!connection.onServer())
        return QString();
    Error error;
    const auto unreadable = [&error] {
        return kRestoreFailed + QStringLiteral("无法读取数据库。\n") + error.text + QStringLiteral("。\n\n") +
               kLiveKept;
    };
    if (!connection.hasServerRoles(&error))
        return error.failed() ? unreadable() : QString();
    DataSet owner(QStringLiteral("RestoreOwner"), &connection);
    owner.setSql(QStringLiteral("Select Case When dorvik_is_owner() Then 1 Else 0 End As IsOwner"));
    if (!owner.open()) {
        error = owner.lastError();
        return unreadable();
    }
    return owner.value(0, 0).toInt() == 1 ? QString() : kOwnerOnlyRestoreText;
}

// The checks before a restore and before its question: the backup file opened for reading, or the
// failure to show.
CopyOutcome openBackup(Connection& connection, const QString& backupFile, DbHandle* source)
{
    const QString& title = kRestoreFailed;
    const QString tail = QStringLiteral("\n\n") + kLiveKept;
    QDir().mkpath(QFileInfo(backupFile).absolutePath());
    if (!QFileInfo(backupFile).isFile())
        return failed(title + QStringLiteral("没有找到备份文件\n") + QDir::toNativeSeparators(backupFile) +
                      QStringLiteral("\n请先进行数据库备份。") + tail);
    const bool onServer = connection.onServer();
    const QString livePath = Connection::dataSourcePath();
    if (!onServer && (livePath.isEmpty() || !QFileInfo(livePath).isFile()))
        return failed(title + QStringLiteral("找不到当前的数据库文件。\n") + QDir::toNativeSeparators(livePath));
    if (!onServer && QFileInfo(livePath).canonicalFilePath() == QFileInfo(backupFile).canonicalFilePath())
        return failed(title + QStringLiteral("备份文件就是当前的数据库文件。") + tail);

    int rc = SQLITE_OK;
    *source = openDb(backupFile, Access::Read, &rc);
    const QString problem = *source ? checkDatabase(source->get()) : reasonOf(rc, false);
    if (!problem.isEmpty())
        return failed(title + QStringLiteral("备份文件不能使用\n") + QDir::toNativeSeparators(backupFile) +
                      QStringLiteral("\n") + problem + tail);
    return CopyOutcome{true, QString()};
}

} // namespace

CopyOutcome checkRestore(Connection& connection, const QString& backupFile, RestoreLoss* loss)
{
    if (const QString refusal = restoreRefusal(connection); !refusal.isEmpty())
        return failed(refusal);
    DbHandle source;
    CopyOutcome outcome = openBackup(connection, backupFile, &source);
    if (!outcome.ok)
        return outcome;
    *loss = RestoreLoss{};
    loss->backupTime = QFileInfo(backupFile).lastModified();
    Error error;
    if (!readRestoreLoss(connection, source.get(), loss, &error))
        return failed(kRestoreFailed + QStringLiteral("无法读取数据库。\n") + error.text + QStringLiteral("。\n\n") +
                          kLiveKept,
                      error.code);
    return outcome;
}

CopyOutcome restoreDatabase(Connection& connection, const QString& backupFile)
{
    std::optional<StatementUnderWay> underWay;
    if (connection.onServer())
        underWay.emplace(StatementWait::Source::Server);
    const QString& title = kRestoreFailed;
    const QString tail = QStringLiteral("\n\n") + kLiveKept;
    if (const QString refusal = restoreRefusal(connection); !refusal.isEmpty())
        return failed(refusal);
    DbHandle source;
    if (CopyOutcome outcome = openBackup(connection, backupFile, &source); !outcome.ok)
        return outcome;
    const RestoreLine line = RestoreLine::now(backupFile);

    // The program's own connection goes first; its datasets keep the rows they hold, and the next
    // statement reconnects and reads the restored rows.
    connection.close();
    Error error;
    if (connection.onServer()) {
        // The rows go into the server on a connection of the restore's own, in one transaction.
        PgEngine server(connection.busyTimeout());
        if (!server.open(Connection::dataSource(), &error))
            return failed(title + QStringLiteral("无法连接数据库。\n") + error.text + QStringLiteral("。") + tail);
        // A COMMIT whose answer did not come was looked up on a new connection: one that landed is a
        // restore done, one that did not is a failure like any other.
        CommitDoubt doubt = CommitDoubt::None;
        if (copyFileToServer(source.get(), server, ServerLoad::Replace, {}, &error, &line, &doubt))
            return CopyOutcome{true, QString()};
        if (doubt == CommitDoubt::Unknown)
            return failed(QStringLiteral("对不起，与数据库服务器的连接在恢复时断开，无法查明数据是否已经恢复!"
                                         "请在网络恢复后查看：修改记录中有这次恢复数据库的记录，数据就已经恢复。"));
        return failed(title + sentence(error) + tail);
    }

    // The restored database is made complete in a copy beside the live file (the backup's pages, the
    // live change record, the restore's line), and goes into the live file in one step.
    const QString livePath = Connection::dataSourcePath();
    QString copyPath;
    {
        QTemporaryFile copy(livePath + QStringLiteral(".restore.XXXXXX"));
        copy.setAutoRemove(false);
        if (!copy.open())
            return failed(title + QStringLiteral("无法在数据库文件夹中写入文件，可能没有写入的权限或磁盘已满。\n") +
                          QDir::toNativeSeparators(QFileInfo(livePath).absolutePath()) + tail);
        copyPath = copy.fileName();
    }
    const auto discardCopy = [&copyPath] {
        QFile::remove(copyPath);
        QFile::remove(copyPath + QStringLiteral("-journal"));
    };
    int rc = SQLITE_OK;
    QString reason;
    {
        DbHandle copy = openDb(copyPath, Access::Write, &rc);
        if (copy) {
            sqlite3_busy_timeout(copy.get(), connection.busyTimeout());
            rc = copyPages(copy.get(), source.get());
        }
        if (copy && rc == SQLITE_OK && !carryIntoRestoredFile(copy.get(), livePath, line, &error)) {
            rc = error.code;
            reason = error.text + QStringLiteral("。");
        }
        if (copy && rc == SQLITE_OK && sqlite3_close(copy.release()) != SQLITE_OK)
            rc = SQLITE_IOERR;
    }
    source.reset();
    DbHandle prepared = rc == SQLITE_OK ? openDb(copyPath, Access::Read, &rc) : nullptr;
    if (rc != SQLITE_OK) {
        discardCopy();
        return failed(title + (reason.isEmpty() ? reasonOf(rc, true) : reason) + tail, rc);
    }
    DbHandle live = openDb(livePath, Access::Write, &rc);
    if (live)
        rc = copyPages(live.get(), prepared.get());
    prepared.reset();
    discardCopy();
    if (rc == SQLITE_OK)
        return CopyOutcome{true, QString()};
    live.reset();
    if (!rollBackInterruptedCopy(livePath))
        return failed(title + reasonOf(rc, true) + QStringLiteral("\n\n") + kLiveNotYetKept, rc);
    return failed(title + reasonOf(rc, true) + tail, rc);
}

CopyOutcome migrateToServer(const QString& file, const QString& uri, const TableProgress& progress)
{
    const QString tail = QStringLiteral("\n数据库服务器没有做任何改动。");
    // The address is not repeated: whatever it holds stays off the screen.
    if (!namesServer(uri))
        return failed(QStringLiteral("这不是数据库服务器的地址（应以 postgresql:// 开头）。") + tail);
    if (carriesPassword(uri))
        return failed(passwordInUriText() + QStringLiteral("。") + tail);
    if (!QFileInfo(file).isFile())
        return failed(QStringLiteral("没有找到数据库文件 %1。").arg(QDir::toNativeSeparators(file)) + tail);
    // A file this program closed begins with its closing marker, which SQLite does not take for a
    // database: it is read from a copy with the header written back, and the file itself stays as
    // it is.
    QTemporaryDir scratch;
    QString readable = file;
    if (beginsWithBlock(file, platform::closingMarkerBlock())) {
        readable = scratch.filePath(QStringLiteral("DorvikSalary.mdb"));
        if (!scratch.isValid() || !QFile::copy(file, readable) ||
            !QFile::setPermissions(readable, QFile::ReadOwner | QFile::WriteOwner) ||
            !platform::writeDbFileBlock(readable, platform::databaseHeaderBlock()))
            return failed(QStringLiteral("数据库文件 %1 带有程序关闭时留下的标记，无法在临时文件夹 %2 中复制一份来读取"
                                         "（磁盘空间不足或没有写入的权限）。")
                              .arg(QDir::toNativeSeparators(file), QDir::toNativeSeparators(QDir::tempPath())) +
                          tail);
    }
    int rc = SQLITE_OK;
    DbHandle source = openDb(readable, Access::Read, &rc);
    const QString problem = source ? checkDatabase(source.get()) : reasonOf(rc, false);
    if (!problem.isEmpty())
        return failed(QStringLiteral("数据库文件 %1 不能使用：").arg(QDir::toNativeSeparators(file)) + problem + tail);

    const StatementUnderWay underWay(StatementWait::Source::Server);
    PgEngine server(Connection::defaultBusyTimeout());
    server.setRequireProgramTables(false);
    Error error;
    if (!server.open(uri, &error))
        return failed(error.text + QStringLiteral("。") + tail);
    if (const Error unfit = checkServerToLoad(server.handle()); unfit.failed())
        return failed(unfit.text + QStringLiteral("。") + tail);
    CommitDoubt doubt = CommitDoubt::None;
    if (!copyFileToServer(source.get(), server, ServerLoad::IntoEmpty, progress, &error, nullptr, &doubt))
        return failed(doubt == CommitDoubt::Unknown
                          ? QStringLiteral("与数据库服务器的连接在写入时断开，无法查明数据是否已经写入。"
                                           "请在网络恢复后查看数据库服务器上的数据。")
                          : sentence(error) + tail);
    return CopyOutcome{true, QString()};
}

} // namespace data
