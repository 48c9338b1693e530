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
// written before them still holds passwords as typed until each account's next login. On a server
// the accounts are still kept as typed.
namespace workshop {

// The built-in administrator: part of the program, it opens every database with its first password
// until an administrator gives it one of its own in that database file (an account spelled exactly
// "Dorvik" in the user list).
inline const QString kBuiltInUser = QStringLiteral("Dorvik");
inline const QString kBuiltInPassword = QStringLiteral("qekw");

data::Outcome addUser(data::Connection* connection, const QString& name, const QString& password, const QString& role);
data::Outcome changeUser(data::Connection* connection, const QVariant& id, const QString& role,
                         const QString& password);
data::Outcome deleteUser(data::Connection* connection, const QVariant& id);

// True when password opens the built-in administrator: the password given to it in this database
// file, or its first password while it has none there. A database that cannot be read takes the
// first password too, so that a damaged file can still be restored from a backup.
bool builtInAccepts(data::Connection* connection, const QString& password);

// After a login whose account still holds its password as typed (a file written before the
// hashes): puts the hash in its place, unless the account's password has changed meanwhile. A saved
// outcome with no changes where nothing was to be done (a hashed row, or a server).
data::Outcome hashKeptPassword(data::Connection* connection, const QString& user, const QString& password);

} // namespace workshop
