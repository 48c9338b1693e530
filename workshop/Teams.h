#pragma once

#include "data/UnitOfWork.h"

#include <QString>
#include <QVariant>

namespace data {
class Connection;
} // namespace data

// The work teams: each change with its line in the change record, in one unit of work.
namespace workshop {

// Adds a team; the outcome's key is its number.
data::Outcome addTeam(data::Connection* connection, const QString& name);
// Renames the team picked as oldName (at version, as its list read it) and carries the new name into
// its piece-work records, closed months' included (a name changes no money). Where other clerks
// write, a team renamed or deleted since it was picked is refused (kChangedByOtherText) and nothing
// changes. Workers refer to the team by number and need no change.
data::Outcome renameTeam(data::Connection* connection, const QString& oldName, const QString& newName,
                         const QVariant& version);
// Deletes the team picked as name; where other clerks write and its key is known (id), the team goes
// by its key, renamed or not, and one already gone is refused (kDeletedByOtherText). Its workers and
// records stay.
data::Outcome deleteTeam(data::Connection* connection, const QString& name, const QVariant& id);

} // namespace workshop
