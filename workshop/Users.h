#pragma once

#include "data/UnitOfWork.h"

#include <QString>
#include <QVariant>

namespace data {
class Connection;
} // namespace data

// The program's accounts, each change in one unit of work. The outcome's changes count the
// accounts written: 0 when the account picked no longer exists.
namespace workshop {

data::Outcome addUser(data::Connection* connection, const QString& name, const QString& password, const QString& role);
data::Outcome changeUser(data::Connection* connection, const QVariant& id, const QString& role,
                         const QString& password);
data::Outcome deleteUser(data::Connection* connection, const QVariant& id);

} // namespace workshop
