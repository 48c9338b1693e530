/*
 * Measures what restoring a backup would undo, and writes the live file's change record and key
 * counters into a restored copy. The small helpers work on raw SQLite handles: fileFailed turns a
 * result code into an Error, prepare wraps each statement so that it is finalized when dropped,
 * and fileHasTable and fileHighestKey read a file's catalog and keys. readRestoreLoss compares the
 * backup file with the live connection through one reused DataSet and writes to neither.
 * carryIntoRestoredFile attaches the live file to the copy as schema "live", changes only the copy
 * in one transaction that it commits or rolls back, and detaches at the end.
 */
#include "data/RestoreCheck.h"

#include "data/ClientName.h"
#include "data/Connection.h"
#include "data/DataSet.h"
#include "data/History.h"
#include "data/LoginIdentity.h"
#include "data/Schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <sqlite3.h>

#include <memory>

namespace data {

namespace {

using Statement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

// When rc is SQLITE_OK the failure carries no code of its own, so the connection's extended code
// is read instead. It always returns false, so callers can return it directly.
bool fileFailed(sqlite3* file, int rc, Error* error)
{
    const int code = rc == SQLITE_OK ? sqlite3_extended_errcode(file) : rc;
    if (error)
        *error = Error{code, causeOfEngineCode(code), kindOfEngineCode(code)};
    return false;
}

// Prepares a statement of the program's own text on the file; nullptr after a failure.
Statement prepare(sqlite3* file, const QString& sql, Error* error)
{
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(file, sql.toUtf8().constData(), -1, &raw, nullptr);
    // Wrapped before rc is checked, so a statement that SQLite handed back is still finalized on
    // the failure path.
    Statement st(raw, sqlite3_finalize);
    if (rc != SQLITE_OK) {
        fileFailed(file, rc, error);
        return Statement(nullptr, sqlite3_finalize);
    }
    return st;
}

// The schema is spliced into the text while the table name is bound, and NOCASE makes "salary"
// match a table named "Salary".
bool fileHasTable(sqlite3* file, const QString& schema, const QString& table, bool* has, Error* error)
{
    // The schema's name is the program's own ("main" or the name it attached a file as).
    Statement st = prepare(
        file,
        QStringLiteral("SELECT 1 FROM %1.sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE").arg(schema),
        error);
    if (!st)
        return false;
    const QByteArray name = table.toUtf8();
    sqlite3_bind_text(st.get(), 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(st.get());
    // SQLITE_ROW means the table exists and SQLITE_DONE means it does not; any other code is a
    // failure.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return fileFailed(file, rc, error);
    *has = rc == SQLITE_ROW;
    return true;
}

// The highest key of a table in the file; 0 when it is empty or missing.
bool fileHighestKey(sqlite3* file, const QString& table, const QString& key, qint64* highest, Error* error)
{
    // Set before any reading, so a missing table leaves 0.
    bool has = false;
    *highest = 0;
    if (!fileHasTable(file, QStringLiteral("main"), table, &has, error))
        return false;
    if (!has)
        return true;
    // coalesce turns an empty table's NULL max into 0; for example, Salary ids 1 to 40 give 40,
    // even if some of them were deleted since.
    Statement st = prepare(file, QStringLiteral("SELECT coalesce(max(%1), 0) FROM %2").arg(key, table), error);
    if (!st)
        return false;
    const int rc = sqlite3_step(st.get());
    if (rc != SQLITE_ROW)
        return fileFailed(file, rc, error);
    *highest = sqlite3_column_int64(st.get(), 0);
    return true;
}

} // namespace

// A missing MonthClose table gives an empty list and true, not a failure.
bool closedMonthsOfFile(sqlite3* file, const QString& schema, QStringList* months, Error* error)
{
    months->clear();
    bool has = false;
    if (!fileHasTable(file, schema, QStringLiteral("MonthClose"), &has, error))
        return false;
    if (!has)
        return true;
    Statement st = prepare(file, QStringLiteral("SELECT Month FROM %1.MonthClose ORDER BY Month").arg(schema), error);
    if (!st)
        return false;
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW)
        *months << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0)));
    // Short-circuits: SQLITE_DONE means every row was read; any other code ends the loop as a
    // failure.
    return rc == SQLITE_DONE || fileFailed(file, rc, error);
}

// Membership in others ignores letter case, while repeats within months are dropped only by exact
// spelling. For example, {"B", "A", "B"} against {"a"} gives {"B"}.
QStringList monthsOnlyIn(const QStringList& months, const QStringList& others)
{
    QStringList only;
    for (const QString& month : months)
        if (!others.contains(month, Qt::CaseInsensitive) && !only.contains(month))
            only << month;
    only.sort();
    return only;
}

bool readRestoreLoss(Connection& live, sqlite3* backup, RestoreLoss* loss, Error* error)
{
    qint64 backupRecords = 0;
    qint64 backupLines = 0;
    QStringList backupMonths;
    // A table missing from the backup gives 0, so every live record or line then counts as added
    // after the backup.
    if (!fileHighestKey(backup, QStringLiteral("Salary"), QStringLiteral("id"), &backupRecords, error) ||
        !fileHighestKey(backup, QStringLiteral("ChangeLog"), QStringLiteral("Id"), &backupLines, error) ||
        !closedMonthsOfFile(backup, QStringLiteral("main"), &backupMonths, error))
        return false;

    DataSet query(QStringLiteral("RestoreLoss"), &live);
    // Each read replaces the DataSet's rows, so every value must be taken before the next read; a
    // failure copies the DataSet's own error.
    const auto read = [&](const QString& sql, const QVariantList& params) {
        query.setSql(sql, params);
        if (query.open())
            return true;
        if (error)
            *error = query.lastError();
        return false;
    };
    if (!read(QStringLiteral("Select count(*) As Expr1001 From Salary Where id>?"), {backupRecords}))
        return false;
    loss->recordsAdded = query.value(0, 0).toLongLong();
    if (!read(QStringLiteral("Select count(*) As Expr1001 From ChangeLog Where Id>?"), {backupLines}))
        return false;
    loss->linesSince = query.value(0, 0).toLongLong();
    // The backup's records edited or deleted since: the keys that the lines since name. A record added
    // after the backup is counted as added, whatever happened to it later.
    if (!read(QStringLiteral("Select Distinct RowKey From ChangeLog Where Id>? And TableName=? And "
                             "(ChangeKind=? Or ChangeKind=?)"),
              {backupLines, QStringLiteral("Salary"), change::kEditRecord, change::kDeleteRecord}))
        return false;
    QSet<qint64> changed;
    for (int row = 0; row < query.recordCount(); ++row) {
        bool number = false;
        // RowKey is text, so keys that are not numbers are skipped. With backupRecords 100, a key
        // of "57" counts as changed, while "120" is left out because recordsAdded already counts
        // it.
        const qint64 key = query.value(row, 0).toString().toLongLong(&number);
        if (number && key <= backupRecords)
            changed.insert(key);
    }
    loss->recordsChanged = changed.size();
    if (!read(QStringLiteral("Select Month From MonthClose Order By Month"), {}))
        return false;
    QStringList liveMonths;
    for (int row = 0; row < query.recordCount(); ++row)
        liveMonths << query.value(row, 0).toString();
    // Reopened: closed live but open in the backup. Closed again: the reverse.
    loss->monthsReopened = monthsOnlyIn(liveMonths, backupMonths);
    loss->monthsClosedAgain = monthsOnlyIn(backupMonths, liveMonths);

    loss->others.clear();
    if (live.onServer()) {
        // The same source as the online list: the client connections to this database but this one.
        if (!read(QStringLiteral("SELECT application_name AS AppName FROM pg_stat_activity "
                                 "WHERE datname = current_database() AND backend_type = 'client backend' "
                                 "AND pid <> pg_backend_pid() ORDER BY backend_start, pid"),
                  {}))
            return false;
        for (int row = 0; row < query.recordCount(); ++row) {
            const QString name = query.value(row, 0).toString();
            const ClientName client = readApplicationName(name);
            // A name that readApplicationName does not recognise as the program's is kept whole as
            // the user, with no host.
            loss->others << (client.ours ? OtherClient{client.user, client.host} : OtherClient{name, QString()});
        }
    }
    query.close();
    return true;
}

QString RestoreLine::note(const QStringList& reopened, const QStringList& closedAgain) const
{
    // The backup path is shown with the platform's separators, and months are joined with the
    // Chinese enumeration comma.
    QString text =
        QStringLiteral("由备份文件 %1 恢复（备份文件的修改时间：%2）")
            .arg(QDir::toNativeSeparators(backupFile), backupTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    if (!reopened.isEmpty())
        text += QStringLiteral("；重新打开备份之后结账的月份：") + reopened.join(QStringLiteral("、"));
    if (!closedAgain.isEmpty())
        text += QStringLiteral("；重新结账备份之后反结账的月份：") + closedAgain.join(QStringLiteral("、"));
    return text;
}

RestoreLine RestoreLine::now(const QString& backupFile)
{
    // changedAt is the PC's local time now; backupTime is the backup file's modification time.
    return RestoreLine{QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), LoginUser,
                       thisHostName(), backupFile, QFileInfo(backupFile).lastModified()};
}

// The order must match kRestoreLineColumns. The empty RowKey later binds as NULL, because
// carryIntoRestoredFile binds every empty value as NULL.
QStringList restoreLineValues(const RestoreLine& line, const QStringList& reopened, const QStringList& closedAgain)
{
    // The RowKey stays empty (NULL): the restore changes every table.
    return {line.changedAt,
            line.user,
            line.host,
            change::kRestore,
            QStringLiteral("*"),
            QString(),
            line.note(reopened, closedAgain)};
}

bool carryIntoRestoredFile(sqlite3* copy, const QString& livePath, const RestoreLine& line, Error* error)
{
    // sqlite3_exec is used because historyTablesText holds several statements in one text.
    const auto run = [copy, error](const QString& sql) {
        const int rc = sqlite3_exec(copy, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
        return rc == SQLITE_OK || fileFailed(copy, rc, error);
    };
    {
        // The path is bound as a parameter, so no quoting of it is needed.
        Statement attach = prepare(copy, QStringLiteral("ATTACH DATABASE ?1 AS live"), error);
        if (!attach)
            return false;
        const QByteArray path = QFile::encodeName(QFileInfo(livePath).absoluteFilePath());
        sqlite3_bind_text(attach.get(), 1, path.constData(), int(path.size()), SQLITE_TRANSIENT);
        if (const int rc = sqlite3_step(attach.get()); rc != SQLITE_DONE)
            return fileFailed(copy, rc, error);
    }
    // Runs on success and failure alike, after the transaction has ended.
    const auto detach = [copy] { sqlite3_exec(copy, "DETACH DATABASE live", nullptr, nullptr, nullptr); };

    // A backup of an earlier version gets the history tables and the guard of the record first.
    bool ok = run(QStringLiteral("BEGIN")) && run(historyTablesText(Dialect::Sqlite));
    QStringList liveMonths;
    QStringList backupMonths;
    bool liveHasLog = false;
    bool liveCounts = false;
    // Both month lists are read before anything moves, for the restore line's note.
    ok = ok && closedMonthsOfFile(copy, QStringLiteral("live"), &liveMonths, error) &&
         closedMonthsOfFile(copy, QStringLiteral("main"), &backupMonths, error) &&
         fileHasTable(copy, QStringLiteral("live"), QStringLiteral("ChangeLog"), &liveHasLog, error) &&
         fileHasTable(copy, QStringLiteral("live"), QStringLiteral("sqlite_sequence"), &liveCounts, error);
    if (ok && liveHasLog) {
        // Only the live lines that the copy lacks or holds otherwise move: usually the lines since the
        // backup, read by key. The copy is the restore's own until it replaces the live file: there,
        // and only there, the guard steps aside while a live line takes the place of the backup's of
        // the same number; it is made again before the copy is complete.
        const QStringList columns = tableColumns(QStringLiteral("ChangeLog"));
        // IS NOT treats two NULLs as equal, and BINARY makes a change of letter case count despite
        // the NOCASE columns. A live line missing from the copy joins to NULLs, so its non-null Id
        // differs.
        QStringList differ;
        for (const QString& column : columns)
            differ << QStringLiteral("m.%1 IS NOT l.%1 COLLATE BINARY").arg(column);
        const QString list = columns.join(QStringLiteral(", "));
        ok = run(QStringLiteral("CREATE TEMP TABLE carried (Id INTEGER PRIMARY KEY)")) &&
             run(QStringLiteral("INSERT INTO temp.carried (Id) SELECT l.Id FROM live.ChangeLog l LEFT JOIN "
                                "main.ChangeLog m ON m.Id = l.Id WHERE %1")
                     .arg(differ.join(QStringLiteral(" OR ")))) &&
             run(QStringLiteral("DROP TRIGGER IF EXISTS main.ChangeLog_Keptdelete")) &&
             run(QStringLiteral("DELETE FROM main.ChangeLog WHERE Id IN (SELECT Id FROM temp.carried)")) &&
             run(QStringLiteral("INSERT INTO main.ChangeLog (%1) SELECT %1 FROM live.ChangeLog "
                                "WHERE Id IN (SELECT Id FROM temp.carried) ORDER BY Id")
                     .arg(list)) &&
             run(historyTablesText(Dialect::Sqlite)) && run(QStringLiteral("DROP TABLE temp.carried"));
    }
    // The first statement raises each copy counter that is lower than the live one; the second
    // adds counters only the live file has. max folds live names that differ only in case.
    if (ok && liveCounts)
        // No key that the live database gave out is given again: not a record's, whose number the
        // change record names, nor a line's.
        ok = run(QStringLiteral(
                 "UPDATE main.sqlite_sequence AS m SET seq = (SELECT max(l.seq) FROM live.sqlite_sequence l "
                 "WHERE l.name = m.name COLLATE NOCASE) WHERE seq < (SELECT max(l.seq) FROM "
                 "live.sqlite_sequence l WHERE l.name = m.name COLLATE NOCASE)")) &&
             run(QStringLiteral("INSERT INTO main.sqlite_sequence (name, seq) SELECT l.name, max(l.seq) FROM "
                                "live.sqlite_sequence l WHERE NOT EXISTS (SELECT 1 FROM main.sqlite_sequence m "
                                "WHERE m.name = l.name COLLATE NOCASE) GROUP BY l.name"));
    if (ok) {
        const QStringList values =
            restoreLineValues(line, monthsOnlyIn(liveMonths, backupMonths), monthsOnlyIn(backupMonths, liveMonths));
        Statement insert = prepare(
            copy,
            QStringLiteral("INSERT INTO main.ChangeLog (%1) VALUES (?, ?, ?, ?, ?, ?, ?)").arg(kRestoreLineColumns),
            error);
        ok = bool(insert);
        // Each text stays in the list until the step; SQLITE_TRANSIENT copies it too.
        QList<QByteArray> texts;
        for (int i = 0; ok && i < values.size(); ++i) {
            texts << values.at(i).toUtf8();
            // Every empty value binds as NULL, RowKey included.
            if (values.at(i).isEmpty())
                sqlite3_bind_null(insert.get(), i + 1);
            else
                sqlite3_bind_text(insert.get(), i + 1, texts.last().constData(), int(texts.last().size()),
                                  SQLITE_TRANSIENT);
        }
        if (ok)
            if (const int rc = sqlite3_step(insert.get()); rc != SQLITE_DONE)
                ok = fileFailed(copy, rc, error);
    }
    // COMMIT runs only if every step succeeded; any failure rolls back all of the copy's changes,
    // including the dropped guard.
    ok = ok && run(QStringLiteral("COMMIT"));
    if (!ok)
        sqlite3_exec(copy, "ROLLBACK", nullptr, nullptr, nullptr);
    detach();
    return ok;
}

} // namespace data
