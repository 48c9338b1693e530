#include "workshop/Users.h"

#include "data/Connection.h"
#include "data/DataSet.h"
#include "data/PasswordHash.h"

namespace workshop {

namespace {

const QString kAddSql = QStringLiteral("Insert Into UserData (\"User\",Password,Role) Values (?,?,?)");
const QString kEditSql = QStringLiteral("Update UserData Set Role=?,Password =? Where id=?");
const QString kDeleteSql = QStringLiteral("Delete From UserData Where Id =?");
// The built-in administrator's own account: the name in its exact spelling, as the login takes it.
const QString kBuiltInSql =
    QStringLiteral("Select Password From UserData Where \"User\"=? Collate Binary And Password Is Not Null");
const QString kKeptSql = QStringLiteral("Select Id,Password From UserData Where \"User\"=?");
const QString kHashSql = QStringLiteral("Update UserData Set Password=? Where Id=?");
const QString kNoHashText = QStringLiteral("无法保存密码：内存不足");

// The password as an account keeps it: a hash in a file, as typed on a server. Empty when the hash
// could not be made.
QString storedPassword(data::Connection* connection, const QString& password)
{
    return connection->onServer() ? password : data::hashPassword(password);
}

data::Outcome runOne(data::Connection* connection, const QString& sql, const QVariantList& params)
{
    data::UnitOfWork unit(connection);
    if (unit.exec(sql, params))
        unit.commit();
    return unit.outcome();
}

// An account written with its password: refused before any statement when the hash failed.
data::Outcome runWithPassword(data::Connection* connection, const QString& password, const QString& sql,
                              QVariantList params, int passwordAt)
{
    // Hashed before the unit begins: the hash takes a while and the file stays free meanwhile.
    const QString stored = storedPassword(connection, password);
    data::UnitOfWork unit(connection);
    if (stored.isEmpty()) {
        unit.refuse(kNoHashText);
        return unit.outcome();
    }
    params[passwordAt] = stored;
    if (unit.exec(sql, params))
        unit.commit();
    data::Outcome outcome = unit.outcome();
    // A failed statement's box lists its values: the hash is not shown there either.
    if (stored != password)
        outcome.error.text.replace(stored, QStringLiteral("******"));
    return outcome;
}

} // namespace

data::Outcome addUser(data::Connection* connection, const QString& name, const QString& password, const QString& role)
{
    return runWithPassword(connection, password, kAddSql, {name, QVariant(), role}, 1);
}

data::Outcome changeUser(data::Connection* connection, const QVariant& id, const QString& role, const QString& password)
{
    return runWithPassword(connection, password, kEditSql, {role, QVariant(), id}, 1);
}

data::Outcome deleteUser(data::Connection* connection, const QVariant& id)
{
    return runOne(connection, kDeleteSql, {id});
}

bool builtInAccepts(data::Connection* connection, const QString& password)
{
    if (!connection->onServer()) {
        data::DataSet query(QStringLiteral("BuiltInQuery"), connection);
        query.setSql(kBuiltInSql, {kBuiltInUser});
        if (query.open() && query.recordCount() > 0)
            return data::passwordMatches(query.value(0, 0).toString(), password);
    }
    return password == kBuiltInPassword;
}

data::Outcome hashKeptPassword(data::Connection* connection, const QString& user, const QString& password)
{
    if (connection->onServer())
        return data::Outcome{};
    const QString hash = data::hashPassword(password);
    data::UnitOfWork unit(connection);
    if (hash.isEmpty()) {
        unit.refuse(kNoHashText);
        return unit.outcome();
    }
    if (!unit.read(kKeptSql, {user}))
        return unit.outcome();
    // Read again inside the unit: only the password the login matched is replaced.
    const data::DataSet& rows = unit.rows();
    const bool kept = rows.recordCount() > 0 && !data::isPasswordHash(rows.value(0, 1).toString()) &&
                      data::passwordMatches(rows.value(0, 1).toString(), password);
    if (!kept || unit.exec(kHashSql, {hash, rows.value(0, 0)}))
        unit.commit();
    return unit.outcome();
}

} // namespace workshop
