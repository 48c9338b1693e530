#include "workshop/Records.h"

#include "data/DataSet.h"
#include "data/History.h"

namespace workshop {

namespace {

const QString kTable = QStringLiteral("Salary");
const QString kKeyColumn = QStringLiteral("id");
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");

const QString kAddSql =
    QStringLiteral("Insert Into Salary (DeptName,MachineId,WorkerName,Kindid,KindName,Process,ProcessName,"
                   "ProcessSize,ProductCount,ProcessDate) Values (?,?,?,?,?,?,?,?,?,?)");
const QString kEditSql =
    QStringLiteral("Update Salary Set DeptName=?,MachineId=?,WorkerName=?,Kindid=?,KindName=?,Process=?,"
                   "ProcessName=?,ProcessSize=?,ProductCount=?,ProcessDate=? Where id=?");
// A record is deleted only while it still has the date its month was checked for.
const QString kDeleteSql = QStringLiteral("Delete From Salary Where Id =? And ProcessDate=?");
// The stored date of a record about to be edited or deleted. It is read without a row lock: the
// month's lock comes after it, as in a price application, which takes the month's lock and then the
// rows' (the other order would let the two wait for each other). The edit is guarded by the row's
// version, the delete by the date.
const QString kStoredDateSql = QStringLiteral("Select ProcessDate From Salary Where id=?");

// The values of a record in the column order of the insert and the update.
QVariantList recordValues(const RecordFields& fields)
{
    return {fields.team, fields.machine,  fields.worker, fields.kind,  fields.kindName,
            fields.step, fields.stepName, fields.size,   fields.count, fields.date};
}

// A record as stored before a change: its date and its values as the change record keeps them.
struct StoredRecord {
    bool found = false;
    QDate date;
    QString values;
};

bool readStoredRecord(data::UnitOfWork& unit, const QVariant& id, StoredRecord* stored)
{
    if (!unit.read(kStoredDateSql, {id}))
        return false;
    stored->found = !unit.rows().isEmpty();
    stored->date = stored->found ? unit.rows().field(0).asDate() : QDate();
    return !stored->found || unit.rowValues(kTable, kKeyColumn, id, &stored->values);
}

} // namespace

data::Outcome addRecord(data::Connection* connection, const RecordFields& fields)
{
    data::UnitOfWork unit(connection);
    QVariant id;
    if (unit.holdOpenMonths({fields.date}, data::MonthHold::Entry) && unit.exec(kAddSql, recordValues(fields))) {
        id = unit.lastInsertId();
        if (unit.logAdded(change::kAddRecord, kTable, kKeyColumn, id))
            unit.commit();
    }
    return unit.outcome(id);
}

data::Outcome editRecord(data::Connection* connection, const QVariant& id, const RecordFields& fields,
                         const QVariant& version)
{
    data::UnitOfWork unit(connection);
    const auto edit = [&] {
        StoredRecord stored;
        if (!readStoredRecord(unit, id, &stored))
            return false;
        QList<QDate> months{fields.date};
        if (stored.found)
            months << stored.date;
        QVariantList values = recordValues(fields);
        values << id;
        if (!unit.holdOpenMonths(months, data::MonthHold::Entry) || !unit.execAtVersion(kEditSql, values, version))
            return false;
        if (unit.rowsAffected() == 0)
            // Changed or deleted by another clerk since it was picked; on a file it has simply gone.
            return unit.otherClerksWrite() ? unit.refuse(data::kChangedByOtherText) : true;
        QString after;
        if (!unit.rowValues(kTable, kKeyColumn, id, &after))
            return false;
        return after == stored.values || unit.log({change::kEditRecord, kTable, id, stored.values, after, QString()});
    };
    if (edit())
        unit.commit();
    return unit.outcome(id);
}

data::Outcome deleteRecord(data::Connection* connection, const QVariant& id)
{
    data::UnitOfWork unit(connection);
    const auto remove = [&] {
        StoredRecord stored;
        if (!readStoredRecord(unit, id, &stored))
            return false;
        if (!stored.found)
            return unit.otherClerksWrite() ? unit.refuse(data::kDeletedByOtherText) : true;
        if (!unit.holdOpenMonths({stored.date}, data::MonthHold::Entry) ||
            !unit.exec(kDeleteSql, {id, stored.date.toString(kDateFormat)}))
            return false;
        if (unit.rowsAffected() == 0)
            // Another clerk moved or deleted it after it was read: nothing is deleted.
            return unit.refuse(data::kChangedByOtherText);
        return unit.log({change::kDeleteRecord, kTable, id, stored.values, QString(), QString()});
    };
    if (remove())
        unit.commit();
    return unit.outcome(id);
}

} // namespace workshop
