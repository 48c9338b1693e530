#include "workshop/Users.h"

namespace workshop {

namespace {

const QString kAddSql = QStringLiteral("Insert Into UserData (\"User\",Password,Role) Values (?,?,?)");
const QString kEditSql = QStringLiteral("Update UserData Set Role=?,Password =? Where id=?");
const QString kDeleteSql = QStringLiteral("Delete From UserData Where Id =?");

data::Outcome runOne(data::Connection* connection, const QString& sql, const QVariantList& params)
{
    data::UnitOfWork unit(connection);
    if (unit.exec(sql, params))
        unit.commit();
    return unit.outcome();
}

} // namespace

data::Outcome addUser(data::Connection* connection, const QString& name, const QString& password, const QString& role)
{
    return runOne(connection, kAddSql, {name, password, role});
}

data::Outcome changeUser(data::Connection* connection, const QVariant& id, const QString& role, const QString& password)
{
    return runOne(connection, kEditSql, {role, password, id});
}

data::Outcome deleteUser(data::Connection* connection, const QVariant& id)
{
    return runOne(connection, kDeleteSql, {id});
}

} // namespace workshop
