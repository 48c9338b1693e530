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
// The boxes that say that a save changed nothing because another clerk changed the row since it
// was read, and that a delete found the row already deleted by another clerk.
void ShowChangedByOther();
void ShowDeletedByOther();
// Before a window saves a text: refuses one longer than its column takes (data::kNameLimit
// characters for a name) or holding U+0000 with the box that names the field ("对不起，班组名称不能超过
// 50个字!") and returns false; true when the text can be saved. The tables hold the same limits.
bool TextFits(const QString& field, const QString& text, int limit = data::kNameLimit);
