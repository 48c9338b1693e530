#pragma once

#include "data/UnitOfWork.h"

#include <QDate>
#include <QString>
#include <QVariant>

namespace data {
class Connection;
} // namespace data

// The piece-work records: each add, edit and delete checks the months it touches open under their
// entry lock and writes its line in the change record, in one unit of work. The outcome's key is the
// record's number; its changes count the rows written, the change line included, for the list that
// patches itself after the change.
namespace workshop {

// A record as the clerk fills it in: the names as the look-ups found them, the size as the number
// it is (a whole size as a whole number).
struct RecordFields {
    QString team;
    qlonglong machine = 0;
    QString worker;
    QString kind;
    QString kindName;
    QString step;
    QString stepName;
    QVariant size;
    qint64 count = 0;
    QDate date;
};

// Adds a record into an open month.
data::Outcome addRecord(data::Connection* connection, const RecordFields& fields);
// Changes the record id; neither the month it leaves nor the month it moves into may be closed.
// Where other clerks write, a record changed or deleted since it was picked at version is refused
// (kChangedByOtherText); on a file a record that has gone changes nothing. A save that changes no
// value writes no line.
data::Outcome editRecord(data::Connection* connection, const QVariant& id, const RecordFields& fields,
                         const QVariant& version);
// Deletes the record id from an open month, changed meanwhile or not (deleting is what the clerk
// asked for), but only while it keeps the date its month was checked for: one that another clerk
// moved meanwhile, perhaps into a closed month, stays (kChangedByOtherText). Where other clerks
// write, a record already gone is refused (kDeletedByOtherText); on a file it simply changes nothing.
data::Outcome deleteRecord(data::Connection* connection, const QVariant& id);

} // namespace workshop
