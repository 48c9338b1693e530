#pragma once

#include "data/RestoreCheck.h"
#include "data/ServerCopy.h"

#include <QString>

namespace data {

class Connection;

// The outcome of a backup or a restore: success, or what went wrong in the user's words.
struct CopyOutcome {
    bool ok = false;
    QString message; // empty on success
    int code = 0;    // SQLite's result code when the engine refused; 0 otherwise
};

// What an administrator who is not the tables' owner is told on a restore into a server whose accounts
// are its roles.
inline const QString kOwnerOnlyRestoreText = QStringLiteral("对不起，只有数据库的所有者才能恢复服务器上的数据库!");

// The one backup slot: DorvikSalary.mdb in the folder "backup" of the program folder.
QString backupFilePath();

// Copies the database behind the connection into backupFile, while the program stays connected: the
// copy holds every committed record and is consistent. A file database is copied with SQLite's
// online backup; a server's rows go into a file database of the same schema from one snapshot of
// the server. Either way the copy is written
// beside backupFile first and takes its place only when complete, so a failed backup leaves the
// previous backup file as it was. The backup folder is created when missing.
CopyOutcome backupDatabase(Connection& connection, const QString& backupFile);

// Checks that backupFile can be restored (it exists and is a sound database with this program's
// tables) and reads what its restore would undo (RestoreLoss), writing neither the backup nor the live
// database. A failure says why, as restoreDatabase would; on a server whose accounts are its roles,
// a user who is not the tables' owner is refused first (kOwnerOnlyRestoreText).
CopyOutcome checkRestore(Connection& connection, const QString& backupFile, RestoreLoss* loss);

// Puts backupFile in place of the live database that the connection uses. The backup file must be
// a sound database with this program's tables. The backup's rows and closed months replace the live
// ones, but the change record survives: every line of the live record is kept with its number, time,
// user and values (the backup's lines with numbers the live record lacks join them), and the restore's
// own line follows, for the logged-in user, naming every month whose closing it turns back. Keys
// continue past the highest the live database had given, so no record or line gets a number given
// out before. The connection is closed first (datasets keep their loaded rows; the next statement
// reconnects and reads the restored data). A file database is prepared in a copy beside it and goes
// into the live file through SQLite in one transaction; on a server everything happens in one
// transaction. Either way a failure (no room, no rights, file in use, a refused row) leaves the live
// database, its change record included, exactly as it was. A server whose accounts are its roles is
// restored by its tables' owner only, and keeps its user list (the accounts) as it is.
CopyOutcome restoreDatabase(Connection& connection, const QString& backupFile);

// Loads a file database of this program into the server database at uri, in one transaction. A
// server database without any table is given the program's tables first; one whose program tables
// (or history tables) hold any row is refused, so nothing is overwritten. The progress is told after each table.
// A server whose accounts are its roles keeps its accounts: the file's user list is not loaded.
CopyOutcome migrateToServer(const QString& file, const QString& uri, const TableProgress& progress = {});

} // namespace data
