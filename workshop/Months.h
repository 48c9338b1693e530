#pragma once

#include "data/UnitOfWork.h"

#include <QDate>
#include <QString>

namespace data {
class Connection;
} // namespace data

// Closing a month's books and opening them again: each under the month's lock held alone, so that no
// record or price of the month is saved between the check and the commit, with its line in the change
// record, in one unit of work. The outcome's key is the month ("yyyy-MM").
namespace workshop {

// The refusal of a reopening when the month is not closed (another clerk opened it meanwhile).
inline const QString kMonthNotClosedText = QStringLiteral("对不起，该月份尚未结账!");

// Closes the month of day in the name of the logged-in user, at the database's time; its line keeps
// the close with the month's record count and wage total as they were closed. A month closed
// meanwhile is refused (kMonthClosedText).
data::Outcome closeMonth(data::Connection* connection, const QDate& day);
// Opens the month of day again; its line keeps the close as it was, and the reason.
data::Outcome reopenMonth(data::Connection* connection, const QDate& day, const QString& reason);

} // namespace workshop
