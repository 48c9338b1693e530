#include "data/ServerRoles.h"

#include "data/Dialect.h"
#include "data/History.h"
#include "data/LoginIdentity.h"
#include "data/PasswordHash.h"
#include "data/Schema.h"

#include <libpq-fe.h>

#include <memory>
#include <vector>

namespace data {

namespace {

using ResultPtr = std::unique_ptr<PGresult, void (*)(PGresult*)>;

// The functions run with a search path fixed when they are made: the program's schema, then the
// session's temporary one last, so that no table a session makes can stand in for the program's.
const char* const kPinSearchPath =
    "SELECT set_config('search_path', quote_ident(current_schema()) || ', pg_temp', true);\n";

// The two group roles, named after the database so that two workshops on one server keep apart
// (63 bytes at most, as the server's names are), made where missing and recorded in ServerRoles.
const char* const kGroupsText = R"SQL(
CREATE TABLE ServerRoles (Role text PRIMARY KEY, GroupRole text NOT NULL UNIQUE);
DO $$
DECLARE
    base text := current_database();
    kind text;
    grp text;
BEGIN
    WHILE octet_length(base) > 47 LOOP
        base := left(base, -1);
    END LOOP;
    FOREACH kind IN ARRAY ARRAY['%1', '%2'] LOOP
        grp := base || '_' || kind;
        IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = grp AND (rolcanlogin OR rolsuper)) THEN
            RAISE EXCEPTION USING MESSAGE = format('服务器上已有名为 %s 的登录用户，不能用作用户组', grp);
        END IF;
        IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = grp) THEN
            EXECUTE format('CREATE ROLE %I NOLOGIN', grp);
        END IF;
        INSERT INTO ServerRoles (Role, GroupRole) VALUES (kind, grp);
    END LOOP;
END $$;
)SQL";

// Who the session is: the tables' owner (or a superuser), an administrator, an operator.
const char* const kWhoText = R"SQL(
CREATE FUNCTION dorvik_group(program_role text) RETURNS text LANGUAGE sql STABLE SET search_path FROM CURRENT
AS $$ SELECT GroupRole FROM ServerRoles WHERE Role = program_role $$;
CREATE FUNCTION dorvik_is_owner() RETURNS boolean LANGUAGE sql STABLE SET search_path FROM CURRENT
AS $$ SELECT pg_has_role(session_user, c.relowner, 'MEMBER') FROM pg_class c WHERE c.oid = 'salary'::regclass $$;
CREATE FUNCTION dorvik_is_admin() RETURNS boolean LANGUAGE sql STABLE SET search_path FROM CURRENT
AS $$ SELECT dorvik_is_owner() OR pg_has_role(session_user, dorvik_group('%1'), 'MEMBER') $$;
CREATE FUNCTION dorvik_login_role() RETURNS text LANGUAGE sql STABLE SET search_path FROM CURRENT
AS $$ SELECT CASE WHEN dorvik_is_admin() THEN '%1'
                  WHEN pg_has_role(session_user, dorvik_group('%2'), 'MEMBER') THEN '%2' END $$;
-- Direct membership of an account in one of the groups: the accounts of this database.
CREATE FUNCTION dorvik_member(account text, grp text) RETURNS boolean LANGUAGE sql STABLE SET search_path FROM CURRENT
AS $$ SELECT EXISTS (SELECT 1 FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid
                     JOIN pg_roles r ON r.oid = m.member WHERE g.rolname = grp AND r.rolname = account) $$;
CREATE FUNCTION dorvik_is_account(account text) RETURNS boolean LANGUAGE sql STABLE SET search_path FROM CURRENT
AS $$ SELECT EXISTS (SELECT 1 FROM ServerRoles s WHERE dorvik_member(account, s.GroupRole)) $$;
CREATE FUNCTION dorvik_account_problem(account text) RETURNS text LANGUAGE plpgsql STABLE
SET search_path FROM CURRENT AS $$
BEGIN
    IF account IS NULL OR account = '' THEN
        RETURN '用户名不能为空';
    END IF;
    IF octet_length(account) > 63 THEN
        RETURN format('服务器上的用户名最多63个字节（一个汉字占3个字节），用户名 %s 太长', account);
    END IF;
    IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = account) AND NOT dorvik_is_account(account) THEN
        RETURN format('服务器上已有名为 %s 的用户，它不是本数据库的账户', account);
    END IF;
    RETURN NULL;
END $$;
)SQL";

// An account's role made where missing, put in the one group of its kind, given its password.
const char* const kKeepAccountText = R"SQL(
CREATE FUNCTION dorvik_admins_besides(account text) RETURNS bigint LANGUAGE sql STABLE SET search_path FROM CURRENT
AS $$ SELECT count(*) FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid JOIN pg_roles r ON r.oid = m.member
      WHERE g.rolname = dorvik_group('%1') AND r.rolname <> account AND r.rolcanlogin $$;
CREATE FUNCTION dorvik_keep_account(account text, verifier text, program_role text) RETURNS void LANGUAGE plpgsql
SECURITY DEFINER SET search_path FROM CURRENT AS $$
DECLARE
    problem text := dorvik_account_problem(account);
    target text := dorvik_group(program_role);
    other text;
BEGIN
    IF problem IS NOT NULL THEN
        RAISE EXCEPTION USING MESSAGE = '对不起，' || problem || '!';
    END IF;
    IF target IS NULL THEN
        RAISE EXCEPTION USING MESSAGE = format('对不起，没有这种用户类别：%s!', program_role);
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = account) THEN
        EXECUTE format('CREATE ROLE %I LOGIN', account);
    END IF;
    FOR other IN SELECT GroupRole FROM ServerRoles WHERE GroupRole <> target LOOP
        IF dorvik_member(account, other) THEN
            EXECUTE format('REVOKE %I FROM %I', other, account);
        END IF;
    END LOOP;
    IF NOT dorvik_member(account, target) THEN
        EXECUTE format('GRANT %I TO %I', target, account);
    END IF;
    IF verifier IS NOT NULL AND verifier <> '' THEN
        EXECUTE format('ALTER ROLE %I PASSWORD %L', account, verifier);
    END IF;
END $$;
REVOKE ALL ON FUNCTION dorvik_keep_account(text, text, text) FROM PUBLIC;
)SQL";

// A closed month keeps its records: an insert or delete of a record of it, or a change of a
// record's quantity, price, date or worker there, fails for every role but the owner's. An update
// pairs the rows before and after by their id; a row whose id changed pairs with none and counts
// as a change of both its months (else a new id would carry any change past the guard). The month's
// lock (the one the program takes before such a change, shared) is taken first, so that a month
// being closed meanwhile is waited for and then seen closed.
const char* const kMonthGuardText = R"SQL(
CREATE FUNCTION dorvik_month_guard() RETURNS trigger LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
DECLARE
    months int[];
    m int;
BEGIN
    IF dorvik_is_owner() THEN
        RETURN NULL;
    END IF;
    IF TG_OP = 'INSERT' THEN
        SELECT array_agg(DISTINCT k ORDER BY k) INTO months FROM (
            SELECT (extract(year FROM ProcessDate) * 100 + extract(month FROM ProcessDate))::int AS k FROM new_rows) x
        WHERE k IS NOT NULL;
    ELSIF TG_OP = 'DELETE' THEN
        SELECT array_agg(DISTINCT k ORDER BY k) INTO months FROM (
            SELECT (extract(year FROM ProcessDate) * 100 + extract(month FROM ProcessDate))::int AS k FROM old_rows) x
        WHERE k IS NOT NULL;
    ELSE
        SELECT array_agg(DISTINCT k ORDER BY k) INTO months FROM (
            SELECT unnest(ARRAY[(extract(year FROM o.ProcessDate) * 100 + extract(month FROM o.ProcessDate))::int,
                                (extract(year FROM n.ProcessDate) * 100 + extract(month FROM n.ProcessDate))::int]) AS k
            FROM old_rows o FULL JOIN new_rows n ON n.id = o.id
            WHERE o.id IS NULL OR n.id IS NULL
               OR (o.ProductCount, o.ProcessPrice, o.ProcessDate, o.WorkerName, o.MachineId)
                  IS DISTINCT FROM (n.ProductCount, n.ProcessPrice, n.ProcessDate, n.WorkerName, n.MachineId)) x
        WHERE k IS NOT NULL;
    END IF;
    IF months IS NULL THEN
        RETURN NULL;
    END IF;
    FOREACH m IN ARRAY months LOOP
        PERFORM pg_advisory_xact_lock_shared(%1, m);
    END LOOP;
    IF EXISTS (SELECT 1 FROM MonthClose c, unnest(months) k
               WHERE c.Month = to_char(make_date(k / 100, mod(k, 100), 1), 'YYYY-MM')) THEN
        RAISE EXCEPTION USING MESSAGE = '%2';
    END IF;
    RETURN NULL;
END $$;
CREATE TRIGGER Salary_MonthAdded AFTER INSERT ON Salary REFERENCING NEW TABLE AS new_rows
    FOR EACH STATEMENT EXECUTE FUNCTION dorvik_month_guard();
CREATE TRIGGER Salary_MonthChanged AFTER UPDATE ON Salary REFERENCING OLD TABLE AS old_rows NEW TABLE AS new_rows
    FOR EACH STATEMENT EXECUTE FUNCTION dorvik_month_guard();
CREATE TRIGGER Salary_MonthRemoved AFTER DELETE ON Salary REFERENCING OLD TABLE AS old_rows
    FOR EACH STATEMENT EXECUTE FUNCTION dorvik_month_guard();
)SQL";

// A new line of the change record is written under the connected role's name and the server's
// time, whatever the client sent; the owner's lines (a restore carries earlier lines) stay as sent.
const char* const kChangeAuthorText = R"SQL(
CREATE FUNCTION dorvik_change_author() RETURNS trigger LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
    IF NOT dorvik_is_owner() THEN
        NEW.UserName := session_user;
        NEW.ChangedAt := to_char(now(), 'YYYY-MM-DD HH24:MI:SSOF');
    END IF;
    RETURN NEW;
END $$;
CREATE TRIGGER ChangeLog_Author BEFORE INSERT ON ChangeLog FOR EACH ROW EXECUTE FUNCTION dorvik_change_author();
-- TRUNCATE runs no row trigger: the record's guard refuses it as a statement, the owner's too.
CREATE TRIGGER ChangeLog_KeptTruncate BEFORE TRUNCATE ON ChangeLog FOR EACH STATEMENT EXECUTE FUNCTION dorvik_keep_log();
)SQL";

// The rights of the two groups; the database and its schema are closed to everyone else (where the
// owner may close them: a database or schema of another owner keeps its rights). A new change line's
// number comes back to the program as every new row's does (INSERT ... RETURNING id), so the
// numbers of the change record are readable by everyone, its lines by the administrators only.
const char* const kGrantsText = R"SQL(
DO $$
DECLARE
    admins text := dorvik_group('%1');
    operators text := dorvik_group('%2');
    everyone text;
BEGIN
    everyone := format('%I, %I', admins, operators);
    EXECUTE format('REVOKE CONNECT, TEMPORARY ON DATABASE %I FROM PUBLIC', current_database());
    EXECUTE format('GRANT CONNECT, TEMPORARY ON DATABASE %I TO %s', current_database(), everyone);
    EXECUTE format('REVOKE CREATE ON SCHEMA %I FROM PUBLIC', current_schema());
    EXECUTE format('GRANT USAGE ON SCHEMA %I TO %s', current_schema(), everyone);
    EXECUTE format('GRANT SELECT ON Dept, Worker, Product, Process, Salary, MonthClose TO %s', everyone);
    -- The two group names are no secret: a role that is no account learns from them that it is none.
    GRANT SELECT ON ServerRoles TO PUBLIC;
    EXECUTE format('GRANT INSERT, UPDATE, DELETE ON Salary TO %s', everyone);
    EXECUTE format('GRANT INSERT, UPDATE, DELETE ON Dept, Worker, Product, Process, MonthClose TO %I', admins);
    EXECUTE format('GRANT INSERT (ChangedAt, UserName, Host, ChangeKind, TableName, RowKey, OldValues, NewValues, '
                   'Note) ON ChangeLog TO %s', everyone);
    EXECUTE format('GRANT SELECT (Id) ON ChangeLog TO %s', everyone);
    EXECUTE format('GRANT SELECT ON ChangeLog TO %I', admins);
    EXECUTE format('GRANT USAGE, SELECT ON SEQUENCE dorvik_changes TO %s', everyone);
    EXECUTE format('GRANT SELECT (Id, "User", Role), UPDATE (Role, Password) ON UserData TO %s', everyone);
    EXECUTE format('GRANT INSERT ("User", Password, Role), DELETE ON UserData TO %I', admins);
    -- The administrators' list of connected clerks shows every session's state, address and times.
    BEGIN
        EXECUTE format('GRANT pg_read_all_stats TO %I', admins);
    EXCEPTION WHEN insufficient_privilege THEN
        RAISE NOTICE 'the list of connected clerks shows only the names of other sessions';
    END;
END $$;
)SQL";

// Writing a row of UserData writes the account on the server: an administrator adds, changes and
// deletes accounts, anyone changes the own password. The password column only passes the SCRAM
// verifier through; it keeps nothing. Everyone sees the own row only, an administrator every row.
const char* const kAccountGuardText = R"SQL(
CREATE FUNCTION dorvik_account_row() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT
AS $$
BEGIN
    IF TG_OP = 'DELETE' THEN
        IF NOT dorvik_is_admin() THEN
            RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = '没有权限：只有系统管理员可以删除用户';
        END IF;
        IF OLD."User"::text = session_user::text THEN
            RAISE EXCEPTION USING MESSAGE = '对不起，不能删除正在使用的用户!';
        END IF;
        IF dorvik_is_account(OLD."User") THEN
            IF dorvik_member(OLD."User", dorvik_group('%1')) AND dorvik_admins_besides(OLD."User") = 0 THEN
                RAISE EXCEPTION USING MESSAGE = '对不起，这是最后一个系统管理员，不能删除!';
            END IF;
            EXECUTE format('DROP ROLE %I', OLD."User");
        END IF;
        RETURN OLD;
    END IF;
    IF TG_OP = 'UPDATE' AND NEW."User"::text <> OLD."User"::text THEN
        RAISE EXCEPTION USING MESSAGE = '对不起，服务器上的用户不能改名!';
    END IF;
    IF NOT dorvik_is_admin() THEN
        IF TG_OP = 'INSERT' OR OLD."User"::text <> session_user::text OR NEW.Role IS DISTINCT FROM OLD.Role THEN
            RAISE EXCEPTION USING ERRCODE = '42501',
                MESSAGE = '没有权限：只有系统管理员可以增加用户、修改其他用户或用户类别';
        END IF;
        IF NEW.Password IS NOT NULL AND NEW.Password <> '' THEN
            EXECUTE format('ALTER ROLE %I PASSWORD %L', session_user, NEW.Password);
        END IF;
    ELSE
        IF TG_OP = 'UPDATE' AND NEW.Role IS DISTINCT FROM '%1' AND dorvik_member(OLD."User", dorvik_group('%1'))
           AND dorvik_admins_besides(OLD."User") = 0 THEN
            RAISE EXCEPTION USING MESSAGE = '对不起，这是最后一个系统管理员，不能改为其他用户类别!';
        END IF;
        PERFORM dorvik_keep_account(NEW."User"::text, NEW.Password::text, NEW.Role::text);
    END IF;
    NEW.Password := NULL;
    RETURN NEW;
END $$;
CREATE TRIGGER UserData_Account BEFORE INSERT OR UPDATE OR DELETE ON UserData
    FOR EACH ROW EXECUTE FUNCTION dorvik_account_row();
ALTER TABLE UserData ENABLE ROW LEVEL SECURITY;
CREATE POLICY UserData_Own ON UserData
    USING ("User"::text = session_user::text OR dorvik_is_admin())
    WITH CHECK ("User"::text = session_user::text OR dorvik_is_admin());
)SQL";

// The text with the administrators' kind for %1 and the operators' for %2 (where it names them).
QString roleTexts(const char* text)
{
    return QString::fromUtf8(text)
        .replace(QLatin1String("%1"), kAdministratorRole)
        .replace(QLatin1String("%2"), kOperatorRole);
}

ResultPtr run(PGconn* conn, const QString& sql, const QList<QByteArray>& params, Error* error)
{
    std::vector<const char*> values;
    for (const QByteArray& value : params)
        values.push_back(value.isNull() ? nullptr : value.constData());
    ResultPtr result(
        PQexecParams(conn, sql.toUtf8().constData(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0),
        PQclear);
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        if (error)
            *error = Error{1, QString::fromUtf8(PQresultErrorField(result.get(), PG_DIAG_MESSAGE_PRIMARY)),
                           ErrorKind::Other};
        result.reset();
    }
    return result;
}

} // namespace

QString serverRolesText()
{
    QString text = QString::fromLatin1(kPinSearchPath);
    text += roleTexts(kGroupsText);
    text += roleTexts(kWhoText);
    text += roleTexts(kKeepAccountText);
    text += QString::fromUtf8(kMonthGuardText)
                .replace(QLatin1String("%1"), QString::number(kMonthLockSpace))
                .replace(QLatin1String("%2"), kMonthClosedText);
    text += QString::fromUtf8(kChangeAuthorText);
    text += roleTexts(kGrantsText);
    return text;
}

QString accountGuardText()
{
    return QString::fromLatin1(kPinSearchPath) + roleTexts(kAccountGuardText);
}

bool hasServerRoles(PGconn* conn, Error* error)
{
    Error failed;
    const ResultPtr result = run(conn, QStringLiteral("SELECT to_regclass('serverroles') IS NOT NULL"), {}, &failed);
    if (!result) {
        if (error)
            *error = failed;
        return false;
    }
    if (error)
        *error = Error{};
    return QByteArray(PQgetvalue(result.get(), 0, 0)) == "t";
}

QString serverPasswordVerifier(PGconn* conn, const QString& user, const QString& password, Error* error)
{
    char* verifier =
        PQencryptPasswordConn(conn, password.toUtf8().constData(), user.toUtf8().constData(), "scram-sha-256");
    if (!verifier) {
        if (error)
            *error = Error{1, QStringLiteral("无法加密密码：%1").arg(QString::fromUtf8(PQerrorMessage(conn)).trimmed()),
                           ErrorKind::Other};
        return QString();
    }
    const QString text = QString::fromUtf8(verifier);
    PQfreemem(verifier);
    return text;
}

QString accountNameProblem(PGconn* conn, const QString& name, Error* error)
{
    const ResultPtr result = run(conn, QStringLiteral("SELECT dorvik_account_problem($1)"), {name.toUtf8()}, error);
    if (!result)
        return QString();
    return QString::fromUtf8(PQgetvalue(result.get(), 0, 0));
}

bool moveAccounts(PGconn* conn, QStringList* report, Error* error)
{
    const ResultPtr accounts =
        run(conn, QStringLiteral("SELECT \"User\", coalesce(Password, ''), Role FROM UserData ORDER BY Id"), {}, error);
    if (!accounts)
        return false;
    for (int r = 0; r < PQntuples(accounts.get()); ++r) {
        const QString name = QString::fromUtf8(PQgetvalue(accounts.get(), r, 0));
        const QString kept = QString::fromUtf8(PQgetvalue(accounts.get(), r, 1));
        QString role = QString::fromUtf8(PQgetvalue(accounts.get(), r, 2));
        if (role != kAdministratorRole)
            role = kOperatorRole;
        const QString problem = accountNameProblem(conn, name, error);
        if (error && error->failed())
            return false;
        if (!problem.isEmpty()) {
            report->append(QStringLiteral("%1：没有转为服务器账户（%2）").arg(name, problem));
            continue;
        }
        QString verifier;
        if (!kept.isEmpty() && !isPasswordHash(kept)) {
            verifier = serverPasswordVerifier(conn, name, kept, error);
            if (verifier.isEmpty())
                return false;
        }
        if (!run(conn, QStringLiteral("SELECT dorvik_keep_account($1, $2, $3)"),
                 {name.toUtf8(), verifier.isEmpty() ? QByteArray() : verifier.toUtf8(), role.toUtf8()}, error))
            return false;
        report->append(
            verifier.isEmpty()
                ? QStringLiteral("%1（%2）：已转为服务器账户，但没有可用的密码，请系统管理员在\"用户管理\"中设置密码")
                      .arg(name, role)
                : QStringLiteral("%1（%2）：已转为服务器账户，密码不变").arg(name, role));
    }
    return bool(run(conn, QStringLiteral("UPDATE UserData SET Password = NULL WHERE Password IS NOT NULL"), {}, error));
}

} // namespace data
