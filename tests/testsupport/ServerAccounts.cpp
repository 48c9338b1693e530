/*
 * Creates and drops throwaway server databases whose accounts are server roles, lists the roles in
 * their two groups, and checks logins over the test cluster's Unix socket. Database names carry
 * the process id and a random number, and ownRoleName adds the process id, so names made by test
 * processes running at once differ. Admin steps go through execSql and queryRows on
 * serverAdminUri. Only connectsAs talks to libpq directly, so that it can pass a password.
 */
#include "testsupport/ServerAccounts.h"

#include "data/LoginIdentity.h"
#include "data/ServerSetup.h"
#include "testsupport/TestProgramDir.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <libpq-fe.h>

#include <memory>
#include <stdexcept>

namespace testsupport {

namespace {

QString socketFolder()
{
    // The folder of the cluster's Unix socket, used as the connection's host; empty when the
    // variable is unset.
    return qEnvironmentVariable("DORVIK_TEST_PG_SOCKET");
}

QString databaseUri(const QString& database)
{
    // Every URI made here connects as the superuser dorvik.
    return QStringLiteral("postgresql:///%1?host=%2&user=dorvik").arg(database, socketFolder());
}

} // namespace

QString ownRoleName(const QString& name)
{
    // Example: "clerk" in process 4242 gives "clerk_4242".
    return QStringLiteral("%1_%2").arg(name).arg(QCoreApplication::applicationPid());
}

ServerAccountsDatabase::ServerAccountsDatabase(const QString& admin, const QString& password)
    : m_name(QStringLiteral("dorvik_accounts_%1_%2")
                 .arg(QCoreApplication::applicationPid())
                 .arg(QRandomGenerator::global()->bounded(1000000)))
{
    execSql(serverAdminUri(), QStringLiteral("CREATE DATABASE ") + m_name);
    const data::Error prepared = data::prepareServer(uri(), data::ServerAccount{admin, password});
    if (prepared.failed()) {
        // A destructor does not run when its constructor throws, so the half-made database is
        // dropped here before the exception leaves.
        drop();
        throw std::runtime_error("cannot prepare the accounts database: " + prepared.text.toStdString());
    }
}

ServerAccountsDatabase::~ServerAccountsDatabase()
{
    drop();
}

void ServerAccountsDatabase::drop() const
{
    try {
        // The member roles are read first because they are cluster-wide and outlive DROP DATABASE;
        // uniqueKeys lists a role that is in both groups once.
        const QStringList roles = accounts().uniqueKeys();
        execSql(serverAdminUri(), QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name));
        // Member roles are dropped before the two groups. IF EXISTS lets a partly made database,
        // with no groups yet, be dropped too.
        for (const QString& role : roles + QStringList{group(kAdministratorRole), group(kOperatorRole)})
            execSql(serverAdminUri(), QStringLiteral("DROP ROLE IF EXISTS \"%1\"").arg(role));
    } catch (const std::exception& e) {
        qWarning("cannot drop the accounts database: %s", e.what());
    }
}

QString ServerAccountsDatabase::uri() const
{
    return databaseUri(m_name);
}

QString ServerAccountsDatabase::group(const QString& programRole) const
{
    // Example: "dorvik_accounts_4242_17" with a program role R gives "dorvik_accounts_4242_17_R".
    return m_name + QLatin1Char('_') + programRole;
}

QMultiMap<QString, QString> ServerAccountsDatabase::accounts() const
{
    QMultiMap<QString, QString> found;
    // One query per program role; a role in both groups is inserted twice, once with each program
    // role.
    for (const QString& role : {kAdministratorRole, kOperatorRole})
        for (const QVariantList& row : queryRows(
                 serverAdminUri(),
                 QStringLiteral("SELECT r.rolname::text FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid "
                                "JOIN pg_roles r ON r.oid = m.member WHERE g.rolname = ?"),
                 {group(role)}))
            found.insert(row.at(0).toString(), role);
    return found;
}

void ServerAccountsDatabase::registerDataSource() const
{
    if (data::writeDataSource(uri()).failed())
        throw std::runtime_error("cannot register the data source");
}

void checkPasswordOf(const QString& role)
{
    execSql(serverAdminUri(), QStringLiteral("GRANT dorvik_scram TO \"%1\"").arg(role));
}

bool connectsAs(const QString& database, const QString& role, const QString& password)
{
    const QByteArray db = database.toUtf8();
    const QByteArray host = socketFolder().toUtf8();
    const QByteArray user = role.toUtf8();
    const QByteArray secret = password.toUtf8();
    const char* keys[] = {"dbname", "host", "user", "password", nullptr};
    const char* values[] = {db.constData(), host.constData(), user.constData(), secret.constData(), nullptr};
    // PQconnectdbParams gives a connection object even on failure, with a status other than
    // CONNECTION_OK; the unique_ptr finishes it on return either way.
    std::unique_ptr<PGconn, void (*)(PGconn*)> conn(PQconnectdbParams(keys, values, 0), PQfinish);
    return PQstatus(conn.get()) == CONNECTION_OK;
}

} // namespace testsupport
