#pragma once

#include <QMap>
#include <QString>

namespace testsupport {

// A role name of this test process. Roles belong to the whole test cluster, where tests run at the
// same time: each test process gives the roles it makes names of its own.
QString ownRoleName(const QString& name);

// A database of the test cluster whose accounts are server roles, as `dorvik --init-server` makes
// one: made empty by the superuser `dorvik` (who owns its tables), then given the program's tables,
// the two groups and the first administrator by data::prepareServer. Dropped with the object,
// together with its two groups and every role in them.
class ServerAccountsDatabase {
public:
    ServerAccountsDatabase(const QString& admin, const QString& password);
    ~ServerAccountsDatabase();
    ServerAccountsDatabase(const ServerAccountsDatabase&) = delete;
    ServerAccountsDatabase& operator=(const ServerAccountsDatabase&) = delete;

    QString name() const { return m_name; }
    // The database reached as its owner `dorvik`.
    QString uri() const;
    // The server group that stands for one of the program's roles (系统管理员, 普通操作员).
    QString group(const QString& programRole) const;
    // Each role that is a member of one of the two groups, with the program's role of each group it
    // is in.
    QMultiMap<QString, QString> accounts() const;
    // Points the data source at the database, as a program set up for it has it.
    void registerDataSource() const;

private:
    void drop() const;

    QString m_name;
};

// From now on the server asks the role for its password (it joins the group dorvik_scram, which the
// test cluster checks by SCRAM; every other role is trusted).
void checkPasswordOf(const QString& role);
// Whether a new connection to the database as the role with the password is accepted.
bool connectsAs(const QString& database, const QString& role, const QString& password);

} // namespace testsupport
