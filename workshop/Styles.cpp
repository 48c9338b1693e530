/*
 * Manages styles and their step rows. Adding, editing and deleting a style each run in one unit of
 * work, which commits only when every statement and its change line succeed. Step rows are tied to
 * a style by its number (Kind), not by its key, so a change of number moves the style's steps and
 * piece-work records along with it. An edit also writes the name into the records of the new
 * number, rebuilds the step rows when the step count changes, and logs only when the stored row
 * actually differs.
 */
#include "workshop/Styles.h"

#include "data/Connection.h"
#include "data/DataSet.h"

namespace workshop {

namespace {

const QString kTable = QStringLiteral("Product");
const QString kKeyColumn = QStringLiteral("Id");
const QString kSalaryTable = QStringLiteral("Salary");

const QString kAddSql =
    QStringLiteral("Insert Into Product (Kind,Process,KindName,ProductCount,ProductDate) Values (?,?,?,?,?)");
const QString kAddStepSql = QStringLiteral("Insert Into Process(Process,ProductId) Values(?,?)");
const QString kStoredStyleSql = QStringLiteral("Select Kind,Process,KindName From Product Where Id=?");
const QString kEditSql =
    QStringLiteral("Update Product Set Kind =?, Process = ?,KindName=?,ProductCount=?,ProductDate = ?  Where Id =?");
const QString kCarryStepsSql = QStringLiteral("Update Process Set ProductId=? Where ProductId=?");
const QString kCarryRecordsSql = QStringLiteral("Update Salary Set KindId=? Where KindId=?");
const QString kCarryKindNameSql = QStringLiteral("Update Salary Set KindName=? Where KindId  =?");
const QString kDeleteStepsSql = QStringLiteral("delete From Process Where ProductId =?");
const QString kDeleteSql = QStringLiteral("Delete From Product Where Id =?");

// For example, step 3 gives 工序3, the label held by the style's third Process row.
QString stepLabel(qint64 step)
{
    return QStringLiteral("工序") + QString::number(step);
}

// The step rows 工序1..steps of the style numbered kind, empty.
bool addSteps(data::UnitOfWork& unit, const QString& kind, qint64 steps)
{
    // With steps 0 or less, nothing is inserted and the call succeeds; the first failed insert
    // stops the loop and leaves the unit uncommitted.
    for (qint64 i = 1; i <= steps; ++i)
        if (!unit.exec(kAddStepSql, {stepLabel(i), kind}))
            return false;
    return true;
}

// The line of a style's number and name carried into its records.
ChangeLine carryLine(const QString& oldKind, const QString& oldName, const QString& kind, const QString& name,
                     int records)
{
    const QStringList columns{QStringLiteral("KindId"), QStringLiteral("KindName")};
    // The line is keyed by the new number. Its before and after values are the old and new number
    // and name, and its note holds the count of records.
    return {change::kCarryIntoRecords,
            kSalaryTable,
            kind,
            ValuesText(columns, {oldKind, oldName}),
            ValuesText(columns, {kind, name}),
            QStringLiteral("带入") + QString::number(records) + QStringLiteral("条计件记录")};
}

} // namespace

data::Outcome addStyle(data::Connection* connection, const StyleFields& fields)
{
    data::UnitOfWork unit(connection);
    QVariant id;
    const auto add = [&] {
        if (!unit.exec(kAddSql, {fields.kind, fields.steps, fields.name, fields.count, fields.date}))
            return false;
        // The key is taken right after the product insert, before the step inserts run.
        id = unit.lastInsertId();
        return addSteps(unit, fields.kind, fields.steps) && unit.logAdded(change::kAddStyle, kTable, kKeyColumn, id);
    };
    if (add())
        unit.commit();
    return unit.outcome(id);
}

data::Outcome editStyle(data::Connection* connection, const QVariant& id, const StyleFields& fields,
                        const QVariant& version)
{
    data::UnitOfWork unit(connection);
    const auto edit = [&] {
        // The stored number, step count and name are read before the update overwrites them,
        // because the carries, the step rebuild and the carry line compare against them.
        if (!unit.read(kStoredStyleSql, {id}))
            return false;
        if (unit.rows().isEmpty())
            return unit.refuse(kStyleGoneText);
        const QString oldKind = unit.rows().field(0).asString();
        const qint64 oldSteps = unit.rows().field(1).asInteger();
        const QString oldName = unit.rows().field(2).asString();
        QString before;
        if (!unit.rowValues(kTable, kKeyColumn, id, &before) ||
            !unit.execAtVersion(kEditSql, {fields.kind, fields.steps, fields.name, fields.count, fields.date, id},
                                version))
            return false;
        // On a file, a zero count does not stop the edit: the carries, the step rebuild and the
        // comparison still run.
        if (unit.rowsAffected() == 0 && unit.otherClerksWrite())
            return unit.refuse(data::kChangedByOtherText);
        // A new number takes the style's steps and piece-work records along.
        if (oldKind != fields.kind && (!unit.exec(kCarryStepsSql, {fields.kind, oldKind}) ||
                                       !unit.exec(kCarryRecordsSql, {fields.kind, oldKind})))
            return false;
        // This runs even when neither number nor name changed. Its count covers every record now
        // holding the new number, carried ones included. For example, 5 records moved from A to B
        // plus 2 already under B gives 7.
        if (!unit.exec(kCarryKindNameSql, {fields.name, fields.kind}))
            return false;
        // Carrying changes no quantity or price, so it goes into closed months too; the record names
        // how many records took the new number or name.
        const int carried = unit.rowsAffected();
        if ((oldKind != fields.kind || oldName != fields.name) && carried > 0 &&
            !unit.log(carryLine(oldKind, oldName, fields.kind, fields.name, carried)))
            return false;
        // A changed step count deletes every step row of the new number and inserts empty rows
        // 工序1..N in their place.
        if (oldSteps != fields.steps &&
            (!unit.exec(kDeleteStepsSql, {fields.kind}) || !addSteps(unit, fields.kind, fields.steps)))
            return false;
        QString after;
        if (!unit.rowValues(kTable, kKeyColumn, id, &after))
            return false;
        // A save whose values match the stored row writes no edit line; the carry line above may
        // still have been written.
        return after == before || unit.log({change::kEditStyle, kTable, id, before, after, QString()});
    };
    if (edit())
        unit.commit();
    return unit.outcome(id);
}

data::Outcome deleteStyle(data::Connection* connection, const QVariant& id, const QVariant& version)
{
    data::UnitOfWork unit(connection);
    const auto remove = [&] {
        // The style's number stays as read until its steps are deleted too.
        if (!unit.read(kStoredStyleSql + data::lockForUpdate(unit.dialect()), {id}))
            return false;
        // Gone already: it takes nobody's steps with it. Where other clerks write, one of them
        // deleted it since it was picked (not this window a moment ago, which holds no version).
        if (unit.rows().isEmpty())
            return unit.otherClerksWrite() && version.isValid() ? unit.refuse(data::kDeletedByOtherText) : true;
        // The number is kept because the step rows are deleted by it, not by the style's key.
        const QString kind = unit.rows().field(0).asString();
        QString before;
        // The row's values are read before the delete so the change line can keep them. The steps
        // are deleted after the style, while the lock taken by the read still holds.
        return unit.rowValues(kTable, kKeyColumn, id, &before) && unit.exec(kDeleteSql, {id}) &&
               unit.exec(kDeleteStepsSql, {kind}) &&
               unit.log({change::kDeleteStyle, kTable, id, before, QString(), QString()});
    };
    if (remove())
        unit.commit();
    return unit.outcome(id);
}

} // namespace workshop
