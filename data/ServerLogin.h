#pragma once

#include <QString>

namespace data {

// The server account the program's connections log in with once a clerk has logged in: the name
// and password typed in the login window. Every connection opened to the server afterwards (a
// reconnect, a backup's own connection) uses it in place of the data source's user; the password
// is kept in memory only. Without it the data source's own user and ~/.pgpass apply, as for the
// command-line set-up.
void setServerLogin(const QString& user, const QString& password);
void clearServerLogin();
bool hasServerLogin();
QString serverLoginUser();
// The password as libpq takes it; empty without a login.
QByteArray serverLoginPassword();

} // namespace data
