#include "workshop/Users.h"

#include "data/Connection.h"
#include "data/DataSet.h"
#include "data/PasswordHash.h"
#include "data/ServerLogin.h"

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
const QString kAccountNameSql = QStringLiteral("Select \"User\" From UserData Where Id=?");
// Why the server cannot take a name for an account of this database; NULL when it can.
const QString kNameProblemSql = QStringLiteral("Select dorvik_account_problem(?) As Problem");
// Who the session is: its user as the server spells it, and the program's role of that account
// (NULL for a role that is no account of this database).
const QString kSessionSql =
    QStringLiteral("Select Cast(session_user As text) As SessionUser, dorvik_login_role() As LoginRole");

// How the database keeps an account's password.
enum class Keeping {
    Hash,     // a file: a slow salted hash
    AsTyped,  // a server database from before the server accounts
    Verifier, // a server role's SCRAM verifier, passed through to the role
};

// How the connection's database keeps passwords; a server that cannot be reached to tell sets
// *error.
Keeping keepingOf(data::Connection* connection, data::Error* error)
{
    if (!connection->onServer())
        return Keeping::Hash;
    return connection->hasServerRoles(error) ? Keeping::Verifier : Keeping::AsTyped;
}

data::Outcome failedOutcome(const data::Error& error)
{
    data::Outcome outcome;
    outcome.error = error;
    return outcome;
}

// A failed statement's box lists its values: the hash or verifier is not shown there either.
data::Outcome masked(data::Outcome outcome, const QString& stored, const QString& password)
{
    if (!stored.isEmpty() && stored != password)
        outcome.error.text.replace(stored, QStringLiteral("******"));
    return outcome;
}

data::Outcome runOne(data::Connection* connection, const QString& sql, const QVariantList& params)
{
    data::UnitOfWork unit(connection);
    if (unit.exec(sql, params))
        unit.commit();
    return unit.outcome();
}

// An account written with its password kept as a hash or as typed: refused before any statement
// when the hash failed.
data::Outcome runWithPassword(data::Connection* connection, Keeping keeping, const QString& password,
                              const QString& sql, QVariantList params, int passwordAt)
{
    // Hashed before the unit begins: the hash takes a while and the file stays free meanwhile.
    const QString stored = keeping == Keeping::Hash ? data::hashPassword(password) : password;
    data::UnitOfWork unit(connection);
    if (stored.isEmpty()) {
        unit.refuse(kNoHashText);
        return unit.outcome();
    }
    params[passwordAt] = stored;
    if (unit.exec(sql, params))
        unit.commit();
    return masked(unit.outcome(), stored, password);
}

// A new server account: the name checked as the server's trigger will check it, so that a name the
// server cannot take is refused with the server's reason alone.
data::Outcome addServerAccount(data::Connection* connection, const QString& name, const QString& password,
                               const QString& role)
{
    data::Error failed;
    const QString verifier = connection->serverPasswordVerifier(name, password, &failed);
    data::UnitOfWork unit(connection);
    if (verifier.isEmpty()) {
        unit.refuse(failed.text);
        return unit.outcome();
    }
    if (!unit.read(kNameProblemSql, {name}))
        return unit.outcome();
    if (const QString problem = unit.rows().value(0, 0).toString(); !problem.isEmpty()) {
        unit.refuse(QStringLiteral("对不起，%1!").arg(problem));
        return unit.outcome();
    }
    if (unit.exec(kAddSql, {name, verifier, role}))
        unit.commit();
    return masked(unit.outcome(), verifier, password);
}

// A changed server account. Its verifier is made for its name, read in the unit; an account that is
// gone (or, for an operator, another's) writes nothing.
data::Outcome changeServerAccount(data::Connection* connection, const QVariant& id, const QString& role,
                                  const QString& password)
{
    data::UnitOfWork unit(connection);
    if (!unit.read(kAccountNameSql, {id}))
        return unit.outcome();
    if (unit.rows().recordCount() == 0) {
        unit.commit();
        return unit.outcome();
    }
    const QString name = unit.rows().value(0, 0).toString();
    data::Error failed;
    const QString verifier = connection->serverPasswordVerifier(name, password, &failed);
    if (verifier.isEmpty()) {
        unit.refuse(failed.text);
        return unit.outcome();
    }
    if (unit.exec(kEditSql, {role, verifier, id}))
        unit.commit();
    const data::Outcome outcome = masked(unit.outcome(), verifier, password);
    // The program's own connections log in with this account: a reconnect needs the new password.
    if (outcome.saved() && outcome.changes > 0 && data::hasServerLogin() && data::serverLoginUser() == name)
        data::setServerLogin(name, password);
    return outcome;
}

} // namespace

data::Outcome addUser(data::Connection* connection, const QString& name, const QString& password, const QString& role)
{
    data::Error unreachable;
    const Keeping keeping = keepingOf(connection, &unreachable);
    if (unreachable.failed())
        return failedOutcome(unreachable);
    if (keeping == Keeping::Verifier)
        return addServerAccount(connection, name, password, role);
    return runWithPassword(connection, keeping, password, kAddSql, {name, QVariant(), role}, 1);
}

data::Outcome changeUser(data::Connection* connection, const QVariant& id, const QString& role, const QString& password)
{
    data::Error unreachable;
    const Keeping keeping = keepingOf(connection, &unreachable);
    if (unreachable.failed())
        return failedOutcome(unreachable);
    if (keeping == Keeping::Verifier)
        return changeServerAccount(connection, id, role, password);
    return runWithPassword(connection, keeping, password, kEditSql, {role, QVariant(), id}, 1);
}

data::Outcome deleteUser(data::Connection* connection, const QVariant& id)
{
    return runOne(connection, kDeleteSql, {id});
}

bool builtInAccepts(data::Connection* connection, const QString& password)
{
    if (connection->onServer())
        return false;
    data::DataSet query(QStringLiteral("BuiltInQuery"), connection);
    query.setSql(kBuiltInSql, {kBuiltInUser});
    if (query.open() && query.recordCount() > 0)
        return data::passwordMatches(query.value(0, 0).toString(), password);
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

ServerLogin logInToServer(data::Connection* connection, const QString& user, const QString& password)
{
    using Result = ServerLogin::Result;
    ServerLogin login;
    const auto fail = [&](Result result, const data::Error& error = data::Error{}) {
        data::clearServerLogin();
        connection->close();
        login.result = result;
        login.error = error;
        return login;
    };
    // A database from before the server accounts is reached as the data source's own user (its URI's
    // user and ~/.pgpass), and its user list decides. Reached so, a database with the server accounts
    // refuses the login: its accounts log in as themselves.
    const auto asOwnUser = [&] {
        data::clearServerLogin();
        connection->close();
        data::Error own;
        if (!connection->open(&own))
            return own.kind == data::ErrorKind::AccessDenied ? fail(Result::WrongPassword) : fail(Result::Failed, own);
        if (connection->hasServerRoles())
            return fail(Result::WrongPassword);
        login.result = Result::OlderDatabase;
        return login;
    };

    data::setServerLogin(user, password);
    connection->close();
    data::Error refused;
    if (!connection->open(&refused)) {
        // The password or the name refused: in an older database the clerks are no roles at all.
        if (refused.kind == data::ErrorKind::AccessDenied)
            return asOwnUser();
        return fail(Result::Failed, refused);
    }
    // A role of the server that an older database does not know as such: its user list decides.
    if (!connection->hasServerRoles())
        return asOwnUser();
    data::DataSet session(QStringLiteral("LoginQuery"), connection);
    session.setSql(kSessionSql);
    if (!session.open()) {
        // A role outside the database's groups may not read who the accounts are.
        if (session.lastError().kind == data::ErrorKind::AccessDenied)
            return fail(Result::NoAccount);
        return fail(Result::Failed, session.lastError());
    }
    if (session.recordCount() == 0 || session.value(0, 1).isNull())
        return fail(Result::NoAccount);
    login.result = Result::LoggedIn;
    login.user = session.value(0, 0).toString();
    login.role = session.value(0, 1).toString();
    return login;
}

} // namespace workshop
