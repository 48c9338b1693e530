#pragma once

#include "data/Error.h"

#include <QString>
#include <QStringList>

typedef struct pg_conn PGconn;

namespace data {

// On a server every clerk is a login role of the server, and the server itself holds the
// workshop's rules, whoever connects and with whatever client:
// - two group roles stand for the program's user kinds (their names in the table ServerRoles);
//   each account is a member of one of them. The tables belong to the owner, a role no clerk uses.
// - grants mirror the menus: everyone reads the lists and enters records; only administrators
//   change teams, workers, styles, prices, accounts and months, and read the change record.
// - a closed month refuses every change of quantity, price, date or worker of its records, for
//   every role but the owner's (a restore is the owner's).
// - the change record takes new lines only, written under the connected role's name and the
//   server's time; nobody but the owner reads another's account, and passwords live in the
//   server's own role catalogue only (SCRAM, sent already encrypted).
// UserData stays the list of accounts the windows show; writing a row creates, alters or drops the
// account's role through a trigger that runs with the owner's rights.

inline const QString kServerRolesTable = QStringLiteral("ServerRoles");

// The statements that give a database with the program's tables the server accounts, run by the
// owner in one transaction. They leave UserData's rows as they are; moveAccounts() follows.
QString serverRolesText();
// The statements that put the accounts' guard on UserData, after the accounts moved.
QString accountGuardText();

// True when the connected database has its accounts on the server (the table ServerRoles exists).
// False, with *error left empty, for a database made before them; false with the reason when the
// look failed.
bool hasServerRoles(PGconn* conn, Error* error = nullptr);

// The text the server keeps for a password: a SCRAM verifier made on this PC, so that the password
// itself never reaches the server, its log or its statistics. Empty with the reason on failure.
QString serverPasswordVerifier(PGconn* conn, const QString& user, const QString& password, Error* error);

// Gives every account of UserData its login role, with the password it was kept with when that was
// kept as typed; an account whose password is a hash gets a role without a password (its
// administrator gives it one). An account whose name the server cannot take is left out. Each
// account moved or left out is named in *report. Then every password leaves UserData.
bool moveAccounts(PGconn* conn, QStringList* report, Error* error);

// Whether the server can take this name for an account of this database: empty when it can,
// otherwise why not (too long for a role name, or a role of that name that is not this database's).
QString accountNameProblem(PGconn* conn, const QString& name, Error* error);

} // namespace data
