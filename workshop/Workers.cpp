/*
 * Adds, edits and deletes rows of the Worker table, each call in its own UnitOfWork that commits
 * only when every step and its change-record line succeed. The team, which the clerk gives by
 * name, is turned into its Dept id under a share lock, so it cannot be renamed or deleted before
 * the unit ends. Edit and delete read the row's values before the change, and edit reads them
 * again afterwards, to write the record line.
 */
#include "workshop/Workers.h"

#include "data/Connection.h"

namespace workshop {

namespace {

const QString kTable = QStringLiteral("Worker");
const QString kKeyColumn = QStringLiteral("id");
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
const QString kAddSql = QStringLiteral("Insert Into Worker (WorkerName,DeptId,MachineId,EnterDate) Values (?,?,?,?)");
const QString kEditSql =
    QStringLiteral("Update Worker Set WorkerName =?, DeptId = ?,MachineId=?, EnterDate = ?  Where Id =?");
const QString kDeleteSql = QStringLiteral("Delete From Worker Where Id =?");

// The number of the team of that name, kept from being renamed or deleted until the unit ends; a
// team that is gone refuses the change.
bool teamNumber(data::UnitOfWork& unit, const QString& team, qlonglong* number)
{
    // The share lock clause suited to the unit's dialect is appended here; it holds the team row
    // until the commit.
    if (!unit.read(QStringLiteral("Select Id From Dept Where DeptName=?") + data::lockForShare(unit.dialect()), {team}))
        return false;
    if (unit.rows().isEmpty())
        return unit.refuse(kWorkerTeamGoneText);
    *number = unit.rows().value(0, 0).toLongLong();
    return true;
}

} // namespace

data::Outcome addWorker(data::Connection* connection, const WorkerFields& fields)
{
    data::UnitOfWork unit(connection);
    qlonglong team = 0;
    QVariant id;
    if (teamNumber(unit, fields.team, &team) &&
        unit.exec(kAddSql, {fields.name, team, fields.machine, fields.enterDate.toString(kDateFormat)})) {
        id = unit.lastInsertId();
        if (unit.logAdded(change::kAddWorker, kTable, kKeyColumn, id))
            unit.commit();
    }
    return unit.outcome(id);
}

data::Outcome editWorker(data::Connection* connection, const QVariant& id, const WorkerFields& fields,
                         const QVariant& version)
{
    data::UnitOfWork unit(connection);
    const auto edit = [&] {
        qlonglong team = 0;
        QString before;
        // The team is looked up first, so a team that is gone refuses the edit before the row is
        // read or written.
        if (!teamNumber(unit, fields.team, &team) || !unit.rowValues(kTable, kKeyColumn, id, &before) ||
            !unit.execAtVersion(
                kEditSql, {fields.name, team, fields.machine, fields.enterDate.toString(kDateFormat), id}, version))
            return false;
        if (unit.rowsAffected() == 0)
            // Changed or deleted by another clerk since it was picked; on a file it has simply gone.
            return unit.otherClerksWrite() ? unit.refuse(data::kChangedByOtherText) : true;
        QString after;
        if (!unit.rowValues(kTable, kKeyColumn, id, &after))
            return false;
        // When the values read after the update match those read before, no line is written and
        // the unit still commits.
        return after == before || unit.log({change::kEditWorker, kTable, id, before, after, QString()});
    };
    if (edit())
        unit.commit();
    return unit.outcome(id);
}

data::Outcome deleteWorker(data::Connection* connection, const QVariant& id, const QVariant& version)
{
    data::UnitOfWork unit(connection);
    const auto remove = [&] {
        QString before;
        if (!unit.rowValues(kTable, kKeyColumn, id, &before) || !unit.exec(kDeleteSql, {id}))
            return false;
        if (unit.rowsAffected() > 0)
            return unit.log({change::kDeleteWorker, kTable, id, before, QString(), QString()});
        // When no row was deleted, the delete is refused only where other clerks write and a
        // version was given; otherwise it commits with nothing changed.
        return unit.otherClerksWrite() && version.isValid() ? unit.refuse(data::kDeletedByOtherText) : true;
    };
    if (remove())
        unit.commit();
    return unit.outcome(id);
}

} // namespace workshop
