#pragma once

#include "data/Error.h"

#include <QString>
#include <QStringList>

typedef struct pg_conn PGconn;

namespace data {

// Checking and preparing a database server before the data source is pointed at it, and pointing
// the data source. Nothing here shows a window: each function says in an Error what is wrong, in
// the user's words (empty when all is well).

// Connects to the server as the program would and checks that it runs this program's database:
// the URI carries a password, the server cannot be reached or refuses the connection (each cause
// its own words), the database lacks the program's tables or compares names otherwise than the
// program does, or the server is too old.
Error probeServer(const QString& uri);

// The first administrator of a server database: the account's name and password as typed.
struct ServerAccount {
    QString name;
    QString password;
};

// Makes the program's tables in a new, empty server database with its accounts on the server
// (data/ServerRoles.h) and the first administrator, all in one transaction. A database that holds
// the program's tables from before the server accounts gets the accounts instead: each account of
// its user list becomes a login role, with its password where that was kept as typed (*report
// names each account and what became of it), and the administrator is added or made one. A URI
// with a password and a database of another character type are refused, so is a database that
// holds other tables, or has its accounts on the server already; a user without the rights it needs
// (making tables, making roles, owning the tables) is told which right is missing and the command
// that gives it. A refused database is left as it is. The URI's user becomes the tables' owner.
Error prepareServer(const QString& uri, const ServerAccount& admin, QStringList* report = nullptr);

// Whether the connected database compares names as the program's database file does: its encoding
// is UTF8 and its case folding touches only the ASCII letters (its LC_CTYPE is "C"). Otherwise the
// refusal, with the command that makes a fitting database.
Error checkServerLocale(PGconn* conn);
// Whether the connected user may make the program's tables in the database's current schema: the
// extension citext is there or may be installed, and the schema takes new tables. Otherwise the
// right that is missing and the command that gives it.
Error checkRightsToMakeTables(PGconn* conn);
// The checks before a database file is loaded into the connected database: its character type, and
// for a database without tables the rights to make them.
Error checkServerToLoad(PGconn* conn);

// True when a server URI carries a password (user:password@host, or password=... among its
// settings). Such a URI is never stored: the password belongs in ~/.pgpass or PGPASSWORD.
bool carriesPassword(const QString& uri);
QString passwordInUriText();

// One setting of a server URI's query (?key=value&...), percent-decoded; empty when it is not there.
QString uriSetting(const QString& uri, const QString& key);
// The URI without the settings named, the others kept as they were written.
QString withoutUriSettings(const QString& uri, const QStringList& keys);
// The URI asking for an encrypted connection to a server whose certificate the CA certificate in
// caFile (PEM) signed and whose name or address it carries (sslmode=verify-full, sslrootcert=the
// file, percent-encoded); an sslmode, ssl or sslrootcert it had goes, its other settings stay.
QString requiringVerifiedServer(const QString& uri, const QString& caFile);
// True when the URI asks for that: sslmode=verify-full with an sslrootcert.
bool requiresVerifiedServer(const QString& uri);

// The checks before a server is stored as the data source: those of probeServer.
Error checkServerToStore(const QString& uri);

// Writes the data source's value (a database file's path or a server URI), making the data
// source's key when there is none.
Error writeDataSource(const QString& source);

} // namespace data
