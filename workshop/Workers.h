#pragma once

#include "data/UnitOfWork.h"

#include <QDate>
#include <QString>
#include <QVariant>

namespace data {
class Connection;
} // namespace data

// The workers: each change with its line in the change record, in one unit of work.
namespace workshop {

// A worker as the clerk fills it in: the team by its name, the machine place as typed.
struct WorkerFields {
    QString name;
    QString team;
    QString machine;
    QDate enterDate;
};

// The refusal of a worker whose team was renamed or deleted since the team list was read: a worker
// stored with no team would drop out of every list.
inline const QString kWorkerTeamGoneText = QStringLiteral("对不起，该班组已不存在，请重新选择班组!");

// Adds a worker; the outcome's key is its number.
data::Outcome addWorker(data::Connection* connection, const WorkerFields& fields);
// Changes the worker id, only while it holds version where other clerks write (kChangedByOtherText
// otherwise). A save that changes no value writes no line.
data::Outcome editWorker(data::Connection* connection, const QVariant& id, const WorkerFields& fields,
                         const QVariant& version);
// Deletes the worker id; the piece-work records keep their copies of the names. Where other clerks
// write, a worker picked at a version and already gone is refused (kDeletedByOtherText).
data::Outcome deleteWorker(data::Connection* connection, const QVariant& id, const QVariant& version);

} // namespace workshop
