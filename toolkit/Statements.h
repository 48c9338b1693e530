#pragma once

#include "data/Dialect.h"
#include "data/Error.h"
#include "data/History.h"
#include "data/Sql.h"
#include "data/UnitOfWork.h"

#include <QDate>
#include <QString>
#include <QVariantList>

#include <functional>

namespace data {
class Connection;
class DataSet;
} // namespace data

// What a window tells the clerk after a change has ended (committed or rolled back, so that no
// transaction is open while the box waits): the failure, or the late word that it was saved.
void ShowFailure(const data::Error& error);
// The failure of a change, or its notice after a commit; nothing when it was saved plainly.
void ShowOutcome(const data::Outcome& outcome);

// Statement helpers every window uses. The statement's values are bound as parameters ("?" in the
// text), never pasted into it. On failure the helpers show the standard box quoting the statement
// with its values written in and the cause in the user's words, leave the dataset closed and
// return false, so that a caller can stop a sequence at the first failure.

// Closes the dataset, sets the statement and opens it.
bool OpenQuery(data::DataSet* query, const QString& sql, const QVariantList& params = {});
// Closes the dataset, sets the statement and executes it; the dataset stays closed.
bool ExecQuery(data::DataSet* query, const QString& sql, const QVariantList& params = {});
// Runs work (a sequence of OpenQuery/ExecQuery calls on the connection's datasets) in one
// transaction: committed when work returns true, rolled back otherwise, so that a failure leaves
// nothing half done. The boxes the work shows wait until the transaction has ended (committed or
// rolled back). A failed BEGIN, COMMIT or ROLLBACK shows the standard box too; the result is
// true only when the work is committed. Inside an open transaction, work simply joins it.
bool RunInTransaction(data::Connection& connection, const std::function<bool()>& work);
// The same on the current data module's connection.
bool RunInTransaction(const std::function<bool()>& work);

// Takes the price lock of the month of anyDay on the current data module's connection until the
// open transaction ends (see data::monthLockStatement): prices applied to a month and records saved
// into it then follow one another, so an application reaches every record saved before it ends and
// no record saved while it runs is passed over. Waits for the lock up to the busy timeout. True
// without a statement where the engine needs none.
bool HoldMonthPrices(const QDate& anyDay, data::MonthHold hold);
// Runs work in one transaction that holds the month's price lock for entry; without a lock to take,
// work simply runs (one statement is its own transaction).
bool RunHoldingMonthForEntry(const QDate& anyDay, const std::function<bool()>& work);

// The boxes that say that a save changed nothing because another clerk changed the row since it
// was read, and that a delete found the row already deleted by another clerk.
void ShowChangedByOther();
void ShowDeletedByOther();
// Before a window saves a text: refuses one longer than its column takes (data::kNameLimit
// characters for a name) or holding U+0000 with the box that names the field ("对不起，班组名称不能超过
// 50个字!") and returns false; true when the text can be saved. The tables hold the same limits.
bool TextFits(const QString& field, const QString& text, int limit = data::kNameLimit);

// ---- Closed months and the change record, inside RunInTransaction ------------------------------------
// Like the statement helpers, these run on the current data module's connection, show the standard
// box on failure (held until the transaction ends) and return false, so that the caller's
// transaction rolls back.

// True when the months of all the given days are open. Each month's lock is taken first (hold:
// shared for entry, alone for prices and for closing), so that a month cannot be closed between the
// check and the change's commit. A closed month shows kMonthClosedText and gives false, as does a
// failed statement (after its box); an invalid day is passed over.
bool MonthsOpen(const QList<QDate>& days, data::MonthHold hold);

// Writes the line with the time now (the server's on a server, see changeTimeTerm), the logged-in
// user and this PC.
bool LogChange(const ChangeLine& line);

// The stored values of one row of a table of the program, read by its key column: ValuesText of
// every column; empty when there is no such row. False after the failure box.
bool ReadRowValues(const QString& table, const QString& keyColumn, const QVariant& key, QString* values);
