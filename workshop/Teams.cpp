/*
 * Adds, renames and deletes rows of the Dept table, each call in its own UnitOfWork that is
 * committed only when every statement and its change-record line succeed; otherwise the unit's
 * outcome carries the failure. Rename and delete first find the team's key from its name, so that
 * the record line can name the row and show its values before and after. Rename then carries the
 * new name into the Salary rows, which are matched by the old name's text.
 */
#include "workshop/Teams.h"

#include "data/Connection.h"
#include "data/DataSet.h"
#include "data/SqlText.h"

namespace workshop {

namespace {

const QString kTable = QStringLiteral("Dept");
const QString kKeyColumn = QStringLiteral("id");
const QString kAddSql = QStringLiteral("Insert Into Dept (DeptName) Values (?)");
const QString kDeleteSql = QStringLiteral("Delete From Dept Where DeptName =?");
const QString kDeleteByKeySql = QStringLiteral("Delete From Dept Where id =?");
const QString kRenameDeptSql = QStringLiteral("Update Dept Set DeptName =? Where DeptName =?");
const QString kRenameSalarySql = QStringLiteral("Update Salary Set DeptName=? Where DeptName =?");
const QString kKeyOfNameSql = QStringLiteral("Select id From Dept Where DeptName=?");

// The key of the team of that name, invalid when there is none.
bool keyOfName(data::UnitOfWork& unit, const QString& name, QVariant* id)
{
    if (!unit.read(kKeyOfNameSql, {name}))
        return false;
    *id = unit.rows().isEmpty() ? QVariant() : KeyParam(unit.rows().field(0));
    return true;
}

} // namespace

data::Outcome addTeam(data::Connection* connection, const QString& name)
{
    data::UnitOfWork unit(connection);
    QVariant id;
    if (unit.exec(kAddSql, {name})) {
        id = unit.lastInsertId();
        if (unit.logAdded(change::kAddTeam, kTable, kKeyColumn, id))
            unit.commit();
    }
    return unit.outcome(id);
}

data::Outcome renameTeam(data::Connection* connection, const QString& oldName, const QString& newName,
                         const QVariant& version)
{
    data::UnitOfWork unit(connection);
    const auto rename = [&] {
        QVariant id;
        QString before;
        // The before values are read only when the name has a key; a name with no team still runs
        // the versioned update, which then affects no rows.
        if (!keyOfName(unit, oldName, &id) || (id.isValid() && !unit.rowValues(kTable, kKeyColumn, id, &before)) ||
            !unit.execAtVersion(kRenameDeptSql, {newName, oldName}, version))
            return false;
        const bool teamRenamed = unit.rowsAffected() > 0;
        // On a file, a team that is already gone is not refused: the Salary rows still holding the
        // old name are renamed all the same.
        if (!teamRenamed && unit.otherClerksWrite())
            return unit.refuse(data::kChangedByOtherText);
        if (teamRenamed) {
            QString after;
            if (!unit.rowValues(kTable, kKeyColumn, id, &after) ||
                !unit.log({change::kEditTeam, kTable, id, before, after, QString()}))
                return false;
        }
        // The Salary rows are matched by the old name's text, not by the team's key, so this also
        // runs when no Dept row was renamed.
        if (!unit.exec(kRenameSalarySql, {newName, oldName}))
            return false;
        const int carried = unit.rowsAffected();
        // When no record held the old name, no carry line is written.
        if (carried == 0)
            return true;
        const QStringList column{QStringLiteral("DeptName")};
        // When no team had the old name, the line uses that name as its key; the note holds the
        // count of records carried, so 3 rows give 3.
        return unit.log({change::kCarryIntoRecords, QStringLiteral("Salary"), id.isValid() ? id : QVariant(oldName),
                         ValuesText(column, {oldName}), ValuesText(column, {newName}),
                         QStringLiteral("带入%1条计件记录").arg(carried)});
    };
    if (rename())
        unit.commit();
    return unit.outcome();
}

data::Outcome deleteTeam(data::Connection* connection, const QString& name, const QVariant& id)
{
    data::UnitOfWork unit(connection);
    // Where other clerks write, the picked name may since have gone to another team.
    const bool byKey = unit.otherClerksWrite() && id.isValid();
    const auto remove = [&] {
        // By key, the picked id is used as it stands; by name, keyOfName replaces it, and it is
        // invalid when no team has that name.
        QVariant key = id;
        QString before;
        if ((!byKey && !keyOfName(unit, name, &key)) ||
            (key.isValid() && !unit.rowValues(kTable, kKeyColumn, key, &before)))
            return false;
        if (!(byKey ? unit.exec(kDeleteByKeySql, {id}) : unit.exec(kDeleteSql, {name})))
            return false;
        // By name, a team that is already gone commits with nothing written; by key, it is
        // refused.
        if (unit.rowsAffected() == 0)
            return byKey ? unit.refuse(data::kDeletedByOtherText) : true;
        return unit.log({change::kDeleteTeam, kTable, key, before, QString(), QString()});
    };
    if (remove())
        unit.commit();
    return unit.outcome();
}

} // namespace workshop
