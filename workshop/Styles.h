#pragma once

#include "data/UnitOfWork.h"

#include <QDate>
#include <QString>
#include <QVariant>

namespace data {
class Connection;
} // namespace data

// The product styles and their numbered process steps: each change with its lines in the change
// record, in one unit of work.
namespace workshop {

// A style as the clerk fills it in.
struct StyleFields {
    QString kind; // the style number, which no two styles share
    qint64 steps = 0;
    QString name;
    qint64 count = 0; // pieces
    QDate date;
};

// The refusal of an edit of a style that was deleted since it was picked: the clerk picks again.
inline const QString kStyleGoneText = QStringLiteral("对不起，请选择所要修改的产品款式号!");

// Adds a style with its empty step rows 工序1..steps; the outcome's key is its key.
data::Outcome addStyle(data::Connection* connection, const StyleFields& fields);
// Changes the style id, only while it holds version where other clerks write (kChangedByOtherText
// otherwise); a style gone meanwhile is refused with kStyleGoneText. A new number takes the style's
// step rows and piece-work records along, and the number and name go into its records, closed
// months' included (they change no money), with a line for the records that took them. A new step
// count remakes the step rows, empty; the records keep what was written into them.
data::Outcome editStyle(data::Connection* connection, const QVariant& id, const StyleFields& fields,
                        const QVariant& version);
// Deletes the style id with its step rows; its piece-work records stay. A style already gone changes
// nothing; where other clerks write and it was picked at a version, that is refused
// (kDeletedByOtherText).
data::Outcome deleteStyle(data::Connection* connection, const QVariant& id, const QVariant& version);

} // namespace workshop
