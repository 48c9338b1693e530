/*
 * Keeps one server login for the whole process in a function-local static, which setServerLogin
 * and clearServerLogin replace as a whole and the getters read.
 */
#include "data/ServerLogin.h"

#include <QByteArray>

namespace data {

namespace {

struct Login {
    bool set = false;
    QString user;
    QByteArray password;
};

Login& login()
{
    // Built on first use; every caller shares this one instance.
    static Login current;
    return current;
}

} // namespace

void setServerLogin(const QString& user, const QString& password)
{
    login() = Login{true, user, password.toUtf8()};
}

void clearServerLogin()
{
    // The password's bytes are overwritten before they go.
    login().password.fill('\0');
    login() = Login{};
}

bool hasServerLogin()
{
    return login().set;
}

QString serverLoginUser()
{
    return login().user;
}

QByteArray serverLoginPassword()
{
    return login().password;
}

} // namespace data
