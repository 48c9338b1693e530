#pragma once

#include "data/UnitOfWork.h"

#include <QString>
#include <QVariant>

namespace data {
class Connection;
} // namespace data

// The program's accounts, each change in one unit of work. The outcome's changes count the
// accounts written: 0 when the account picked no longer exists.
//
// In a database file the passwords are kept as slow salted hashes (data/PasswordHash.h); a file
// written before them still holds passwords as typed until each account's next login. A server with
// its accounts as server roles (data/ServerRoles.h) keeps every account as a login role: the row
// written carries the password's SCRAM verifier, made on this PC, which the server's trigger gives
// the role and does not keep. A server database from before those keeps the passwords as typed.
namespace workshop {

// The built-in administrator: part of the program, it opens every database file with its first
// password until an administrator gives it one of its own in that file (an account spelled exactly
// "Dorvik" in the user list). A server has no built-in account: its clerks log in as its accounts.
inline const QString kBuiltInUser = QStringLiteral("Dorvik");
inline const QString kBuiltInPassword = QStringLiteral("qekw");

// On a server with its accounts as server roles, a name the server cannot take for a role (too long,
// or the name of a role that is no account of this database) is refused with the server's reason.
data::Outcome addUser(data::Connection* connection, const QString& name, const QString& password, const QString& role);
// When the account changed is the one the program's server connections log in with, they log in with
// the new password from then on (data/ServerLogin.h).
data::Outcome changeUser(data::Connection* connection, const QVariant& id, const QString& role,
                         const QString& password);
data::Outcome deleteUser(data::Connection* connection, const QVariant& id);

// True when password opens the built-in administrator: the password given to it in this database
// file, or its first password while it has none there. A database that cannot be read takes the
// first password too, so that a damaged file can still be restored from a backup. Never on a server.
bool builtInAccepts(data::Connection* connection, const QString& password);

// After a login whose account still holds its password as typed (a file written before the
// hashes): puts the hash in its place, unless the account's password has changed meanwhile. A saved
// outcome with no changes where nothing was to be done (a hashed row, or a server).
data::Outcome hashKeptPassword(data::Connection* connection, const QString& user, const QString& password);

// How a clerk's login to a server turned out.
struct ServerLogin {
    enum class Result {
        LoggedIn,      // connected as the account: user and role say who
        WrongPassword, // the server refused the name or the password
        NoAccount,     // the server took the login, but it is no account of this database
        OlderDatabase, // a database from before the server accounts: its own user list decides
        Failed,        // the server could not be reached or refused for another reason (error)
    };
    Result result = Result::Failed;
    QString user; // the session's user as the server spells it
    QString role; // the program's role text of the account
    data::Error error;
};

// Logs in to the server the data source names as the account user with its password: the
// connection is opened again under that login (data::setServerLogin). A database that keeps its
// accounts as server roles says whose account it is. For a database from before them the
// connection is opened again as the data source's own user and the server login cleared, so that
// the caller checks the user list as in a file. Every other result clears the server login and
// leaves the connection closed.
ServerLogin logInToServer(data::Connection* connection, const QString& user, const QString& password);

} // namespace workshop
