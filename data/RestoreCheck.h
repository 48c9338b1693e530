#pragma once

#include "data/Error.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

struct sqlite3;

namespace data {

class Connection;

// Another connection to the server's database: the clerk and the PC its name gives, or another
// program's own name as the clerk with no PC.
struct OtherClient {
    QString user;
    QString host;
};

// What a restore of a backup would undo, read from the live database and the backup without writing
// either. The counts come from the keys and the change record: records past the backup's highest
// key, and the backup's records that a line of the change record written since the backup edited or
// deleted.
struct RestoreLoss {
    QDateTime backupTime;
    qint64 recordsAdded = 0;
    qint64 recordsChanged = 0;
    qint64 linesSince = 0;         // lines of the change record past the backup's highest one (kept)
    QStringList monthsReopened;    // closed in the live database, open in the backup
    QStringList monthsClosedAgain; // open in the live database, closed in the backup
    QList<OtherClient> others;     // on a server: every other connection to the database
};

bool readRestoreLoss(Connection& live, sqlite3* backup, RestoreLoss* loss, Error* error);

// The closed months ("yyyy-MM", in order) of a database file's schema "main" or of another schema
// attached to it; none when it has no such table.
bool closedMonthsOfFile(sqlite3* file, const QString& schema, QStringList* months, Error* error);

// The months of one list that the other lacks, in order.
QStringList monthsOnlyIn(const QStringList& months, const QStringList& others);

// The restore's own line of the change record: the backup it came from, and every month whose state
// it turns back.
struct RestoreLine {
    QString changedAt; // "yyyy-MM-dd HH:mm:ss", the PC's clock; a server writes its own time instead
    QString user;
    QString host;
    QString backupFile;
    QDateTime backupTime;

    QString note(const QStringList& reopened, const QStringList& closedAgain) const;
    // The line for the logged-in user on this PC, now.
    static RestoreLine now(const QString& backupFile);
};

// The columns of the restore's line, in the order of restoreLineValues.
inline const QString kRestoreLineColumns =
    QStringLiteral("ChangedAt, UserName, Host, ChangeKind, TableName, RowKey, Note");
QStringList restoreLineValues(const RestoreLine& line, const QStringList& reopened, const QStringList& closedAgain);

// Carries the live database file's change record and key counters into copy, a file database that
// holds the backup's pages, and adds the restore's line: in one transaction of the copy, which the
// live file only reads. The live record's lines replace the backup's of the same numbers; the key
// counters keep the higher of the two.
bool carryIntoRestoredFile(sqlite3* copy, const QString& livePath, const RestoreLine& line, Error* error);

} // namespace data
