#include "data/ServerCopy.h"

#include "data/Connection.h"
#include "data/Dialect.h"
#include "data/PgEngine.h"
#include "data/Schema.h"
#include "data/StatementWait.h"
#include "data/TextLimit.h"

#include <QList>
#include <QSet>
#include <QStringList>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cctype>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace data {

namespace {

using ResultPtr = PgEngine::ResultPtr;

// How much COPY text gathers before it goes to the server.
constexpr qsizetype kCopyChunk = 1 << 16;

// A table as the file schema has it: its columns with their declared types, the key first or not.
struct FileTable {
    QString name;
    QList<QByteArray> columns;
    QList<QByteArray> types; // INTEGER, REAL or TEXT
    QByteArray key;
    QList<int> limits; // each column's length limit in characters (textLimit), 0 for none
};

// A column's name in a statement either engine runs: "User" is a keyword on the server.
QByteArray sqlName(const QByteArray& column)
{
    return column == "User" ? QByteArrayLiteral("\"User\"") : column;
}

// The user list, which on a server with its accounts as server roles stands for those roles.
bool isAccountTable(const QString& table)
{
    return table == QLatin1String("UserData");
}

QByteArray columnList(const FileTable& table)
{
    QList<QByteArray> names;
    for (const QByteArray& column : table.columns)
        names << sqlName(column);
    return names.join(", ");
}

Error fileError(int rc)
{
    return Error{rc, causeOfEngineCode(rc), kindOfEngineCode(rc)};
}

bool failWith(Error* error, const Error& failed)
{
    if (error)
        *error = failed;
    return false;
}

// The server's failure while it copies one table: the table, the cause and, where the server gives
// one, its detail (the value of a refused duplicate). The user's cancel is told as it is.
Error tableFailure(Error failed, const PGresult* result, const QString& table)
{
    if (failed.kind == ErrorKind::Cancelled)
        return failed;
    failed.text = QStringLiteral("数据表 %1：%2").arg(table, failed.text);
    if (const char* detail = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL) : nullptr)
        failed.text += QStringLiteral("（%1）").arg(QString::fromUtf8(detail).trimmed());
    return failed;
}

// A row that cannot go into the other engine: its table, its key and what is wrong with it.
Error rowFailure(const FileTable& table, qint64 key, const QString& fault)
{
    return Error{SQLITE_CONSTRAINT_CHECK,
                 QStringLiteral("数据表 %1 中 %2=%3 的记录：%4")
                     .arg(table.name, QString::fromUtf8(table.key))
                     .arg(key)
                     .arg(fault),
                 ErrorKind::BadValue};
}

// What keeps one stored text of a column from the other engine (see storedTextFault); quick for
// the many texts that fit, whose bytes do not outnumber the characters allowed.
QString textFault(const FileTable& table, int column, const char* text, qsizetype bytes)
{
    const int limit = table.limits.at(column);
    if ((limit <= 0 || bytes <= limit) && (bytes <= 0 || !std::memchr(text, 0, size_t(bytes))))
        return QString();
    return storedTextFault(table.name, QString::fromUtf8(table.columns.at(column)), text, bytes);
}

bool readFileTable(sqlite3* file, const QString& name, FileTable* table, Error* error)
{
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(file, "SELECT name, type, pk FROM pragma_table_info(?1)", -1, &st, nullptr);
    const QByteArray tableName = name.toUtf8();
    if (rc == SQLITE_OK)
        rc = sqlite3_bind_text(st, 1, tableName.constData(), int(tableName.size()), SQLITE_STATIC);
    table->name = name;
    while (rc == SQLITE_OK && (rc = sqlite3_step(st)) == SQLITE_ROW) {
        const QByteArray column(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        table->columns << column;
        table->limits << textLimit(name, QString::fromUtf8(column));
        table->types << QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))).toUpper();
        if (sqlite3_column_int(st, 2) == 1)
            table->key = column;
        rc = SQLITE_OK;
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        return failWith(error, fileError(rc));
    if (table->columns.isEmpty() || table->key.isEmpty())
        return failWith(error, Error{SQLITE_CORRUPT, notThisProgramsDatabaseText(name), ErrorKind::NotOurs});
    return true;
}

// One statement of the server that returns no COPY data; false with the failure.
bool serverExec(PgEngine& server, const QByteArray& statement, Error* error, ResultPtr* rows = nullptr)
{
    Error failed;
    ResultPtr result(nullptr, PQclear);
    if (!server.exec(statement, &failed, &result))
        return failWith(error, failed);
    if (rows)
        *rows = std::move(result);
    return true;
}

// Ends the server's transaction after a failure, unless the connection is gone with it.
void rollBack(PgEngine& server)
{
    Error ignored; // a session that cannot roll back ends, and its transaction with it
    if (server.handle() && PQtransactionStatus(server.handle()) != PQTRANS_IDLE)
        server.exec("ROLLBACK", &ignored);
}

// The file's long steps (an index build, a long read) serve the window and stop at the user's
// cancel, as the network's waits do.
int proceedWithCopy(void*)
{
    return proceedWithStatement() ? 0 : 1;
}

// How many of SQLite's steps run between two such checks.
constexpr int kFileStepsBetweenChecks = 10000;

// Installs the checks on a file for as long as it lives.
class FileProgress {
public:
    explicit FileProgress(sqlite3* file) : m_file(file)
    {
        sqlite3_progress_handler(m_file, kFileStepsBetweenChecks, proceedWithCopy, nullptr);
    }
    ~FileProgress() { sqlite3_progress_handler(m_file, 0, nullptr, nullptr); }
    FileProgress(const FileProgress&) = delete;
    FileProgress& operator=(const FileProgress&) = delete;

private:
    sqlite3* m_file;
};

// The COPY text form of one field (backslash escapes; the server reads "\N" as NULL).
void unescapeField(const char* begin, const char* end, std::string* out)
{
    out->clear();
    for (const char* p = begin; p < end; ++p) {
        if (*p != '\\' || p + 1 == end) {
            out->push_back(*p);
            continue;
        }
        const char c = *++p;
        switch (c) {
        case 'b': out->push_back('\b'); break;
        case 'f': out->push_back('\f'); break;
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        case 't': out->push_back('\t'); break;
        case 'v': out->push_back('\v'); break;
        case 'x': {
            int value = 0;
            int digits = 0;
            while (digits < 2 && p + 1 < end && std::isxdigit(static_cast<unsigned char>(p[1]))) {
                const char h = *++p;
                value = value * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                ++digits;
            }
            if (digits == 0)
                out->push_back('x');
            else
                out->push_back(char(value));
            break;
        }
        default:
            if (c >= '0' && c <= '7') {
                int value = c - '0';
                for (int digits = 1; digits < 3 && p + 1 < end && p[1] >= '0' && p[1] <= '7'; ++digits)
                    value = value * 8 + (*++p - '0');
                out->push_back(char(value));
            } else {
                out->push_back(c);
            }
        }
    }
}

void appendEscaped(QByteArray* line, const char* text, int size)
{
    for (int i = 0; i < size; ++i) {
        const char c = text[i];
        switch (c) {
        case '\\': line->append("\\\\"); break;
        case '\t': line->append("\\t"); break;
        case '\n': line->append("\\n"); break;
        case '\r': line->append("\\r"); break;
        default: line->append(c);
        }
    }
}

// Stores one COPY line of the server into the prepared insert; false with the failure.
bool storeLine(sqlite3_stmt* insert, const FileTable& table, const char* line, int size,
               std::vector<std::string>* fields, Error* error)
{
    const char* end = line + size;
    if (end > line && end[-1] == '\n')
        --end;
    const char* p = line;
    QString fault;
    for (int c = 0; c < table.columns.size(); ++c) {
        const char* stop = p;
        while (stop < end && *stop != '\t')
            ++stop;
        int rc;
        if (stop - p == 2 && p[0] == '\\' && p[1] == 'N') {
            rc = sqlite3_bind_null(insert, c + 1);
        } else {
            std::string& field = (*fields)[size_t(c)];
            unescapeField(p, stop, &field);
            const QByteArray& type = table.types.at(c);
            if (type == "INTEGER") {
                qint64 value = 0;
                const auto [at, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
                if (ec != std::errc() || at != field.data() + field.size())
                    return failWith(error,
                                    Error{SQLITE_MISMATCH, causeOfEngineCode(SQLITE_MISMATCH), ErrorKind::BadValue});
                rc = sqlite3_bind_int64(insert, c + 1, value);
            } else if (type == "REAL") {
                double value = 0;
                const auto [at, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
                if (ec != std::errc() || at != field.data() + field.size())
                    return failWith(error,
                                    Error{SQLITE_MISMATCH, causeOfEngineCode(SQLITE_MISMATCH), ErrorKind::BadValue});
                rc = sqlite3_bind_double(insert, c + 1, value);
            } else {
                // A server database made before the length limits may hold a longer text than the
                // file takes: the copy stops with its table, row and field.
                if (fault.isEmpty())
                    fault = textFault(table, c, field.data(), qsizetype(field.size()));
                rc = sqlite3_bind_text(insert, c + 1, field.data(), int(field.size()), SQLITE_STATIC);
            }
        }
        if (rc != SQLITE_OK)
            return failWith(error, fileError(rc));
        p = stop < end ? stop + 1 : end;
    }
    if (!fault.isEmpty()) {
        sqlite3_reset(insert);
        const int keyAt = int(table.columns.indexOf(table.key));
        return failWith(
            error,
            rowFailure(table, keyAt < 0 ? 0 : QByteArray::fromStdString((*fields)[size_t(keyAt)]).toLongLong(), fault));
    }
    const int rc = sqlite3_step(insert);
    sqlite3_reset(insert);
    if (rc != SQLITE_DONE)
        return failWith(error, fileError(sqlite3_extended_errcode(sqlite3_db_handle(insert))));
    return true;
}

// Reads what is left of a COPY TO STDOUT after a failure, so that the connection can go on.
void drainCopyOut(PgEngine& server)
{
    char* buffer = nullptr;
    Error ignored; // the failure that stopped the copy is the one told
    int size;
    while ((size = server.copyRow(&buffer, &ignored)) > 0)
        PQfreemem(buffer);
    ResultPtr rest(nullptr, PQclear);
    if (size == 0)
        server.finishCopy(&ignored, &rest);
}

// The table's rows into the file; the columns blanked come as NULL.
bool copyTableOut(PgEngine& server, sqlite3* file, const FileTable& table, const QList<QByteArray>& blanked,
                  Error* error)
{
    const QByteArray columns = columnList(table);
    QList<QByteArray> read;
    for (const QByteArray& column : table.columns)
        read << (blanked.contains(column) ? QByteArrayLiteral("NULL") : sqlName(column));
    QByteArray insertSql = "INSERT INTO " + table.name.toUtf8() + " (" + columns + ") VALUES (";
    for (int c = 0; c < table.columns.size(); ++c)
        insertSql += c ? ", ?" : "?";
    insertSql += ")";
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(file, insertSql.constData(), -1, &raw, nullptr);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> insert(raw, sqlite3_finalize);
    if (rc != SQLITE_OK)
        return failWith(error, fileError(rc));

    const QByteArray copy = "COPY (SELECT " + read.join(", ") + " FROM " + table.name.toUtf8() + " ORDER BY " +
                            sqlName(table.key) + ") TO STDOUT";
    Error failed;
    ResultPtr result(nullptr, PQclear);
    if (!server.startCopy(copy, &failed, &result))
        return failWith(error, tableFailure(failed, result.get(), table.name));

    std::vector<std::string> fields(size_t(table.columns.size()));
    char* buffer = nullptr;
    int size;
    qint64 copied = 0;
    while ((size = server.copyRow(&buffer, &failed)) > 0) {
        const bool stored = storeLine(insert.get(), table, buffer, size, &fields, error);
        PQfreemem(buffer);
        if (++copied % kRowsBetweenReports == 0)
            tellRowsDone(copied);
        if (!stored) {
            drainCopyOut(server);
            if (error && error->kind != ErrorKind::Cancelled && !error->text.startsWith(QStringLiteral("数据表 ")))
                error->text = QStringLiteral("数据表 %1：%2").arg(table.name, error->text);
            return false;
        }
    }
    if (size == 0 && server.finishCopy(&failed, &result))
        return true;
    return failWith(error, tableFailure(failed, result.get(), table.name));
}

// A table's indexes but its key, dropped while its rows load and made again afterwards: one sorted
// build of each index is many times faster than placing a million rows into it one at a time.
// A duplicate that a unique index refuses is found when it is made again.
struct DeferredIndexes {
    QList<QByteArray> create;
};

bool dropFileIndexes(sqlite3* file, const QString& table, DeferredIndexes* indexes, Error* error)
{
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(file,
                                "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                                "AND tbl_name = ?1 COLLATE NOCASE",
                                -1, &raw, nullptr);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> st(raw, sqlite3_finalize);
    const QByteArray name = table.toUtf8();
    if (rc == SQLITE_OK)
        rc = sqlite3_bind_text(st.get(), 1, name.constData(), int(name.size()), SQLITE_STATIC);
    QList<QByteArray> drops;
    while (rc == SQLITE_OK && (rc = sqlite3_step(st.get())) == SQLITE_ROW) {
        drops << "DROP INDEX \"" + QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0))) + "\"";
        indexes->create << QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1)));
        rc = SQLITE_OK;
    }
    if (rc != SQLITE_DONE)
        return failWith(error, fileError(rc));
    for (const QByteArray& drop : drops)
        if ((rc = sqlite3_exec(file, drop.constData(), nullptr, nullptr, nullptr)) != SQLITE_OK)
            return failWith(error, fileError(rc));
    return true;
}

bool createFileIndexes(sqlite3* file, const DeferredIndexes& indexes, Error* error)
{
    for (const QByteArray& create : indexes.create)
        if (const int rc = sqlite3_exec(file, create.constData(), nullptr, nullptr, nullptr); rc != SQLITE_OK)
            return failWith(error, fileError(rc));
    return true;
}

bool dropServerIndexes(PgEngine& server, const QByteArray& table, DeferredIndexes* indexes, Error* error)
{
    ResultPtr found(nullptr, PQclear);
    if (!serverExec(server,
                    "SELECT format('DROP INDEX %I.%I', n.nspname, c.relname), pg_get_indexdef(i.indexrelid) "
                    "FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid "
                    "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE i.indrelid = '" +
                        table.toLower() +
                        "'::regclass AND NOT EXISTS (SELECT 1 FROM pg_constraint k WHERE k.conindid = i.indexrelid)",
                    error, &found))
        return false;
    for (int r = 0; r < PQntuples(found.get()); ++r) {
        indexes->create << QByteArray(PQgetvalue(found.get(), r, 1));
        if (!serverExec(server, QByteArray(PQgetvalue(found.get(), r, 0)), error))
            return false;
    }
    return true;
}

bool createServerIndexes(PgEngine& server, const QString& table, const DeferredIndexes& indexes, Error* error)
{
    for (const QByteArray& create : indexes.create) {
        Error failed;
        ResultPtr result(nullptr, PQclear);
        if (!server.exec(create, &failed, &result))
            return failWith(error, tableFailure(failed, result.get(), table));
    }
    return true;
}

bool copyTableIn(sqlite3* file, PgEngine& server, const FileTable& table, qint64* rows, Error* error,
                 const QByteArray& into = QByteArray())
{
    const QByteArray columns = columnList(table);
    const QByteArray select = "SELECT " + columns + " FROM " + table.name.toUtf8() + " ORDER BY " + sqlName(table.key);
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(file, select.constData(), -1, &raw, nullptr);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> read(raw, sqlite3_finalize);
    if (rc != SQLITE_OK)
        return failWith(error, fileError(rc));

    const QByteArray copy = "COPY " + (into.isEmpty() ? table.name.toUtf8() : into) + " (" + columns + ") FROM STDIN";
    Error failed;
    ResultPtr answer(nullptr, PQclear);
    if (!server.startCopy(copy, &failed, &answer))
        return failWith(error, tableFailure(failed, answer.get(), table.name));

    const int count = int(table.columns.size());
    const int keyAt = int(table.columns.indexOf(table.key));
    QByteArray text;
    text.reserve(kCopyChunk + 4096);
    char number[32];
    bool sent = true;
    bool cancelled = false;
    *rows = 0;
    while (sent && (rc = sqlite3_step(read.get())) == SQLITE_ROW) {
        for (int c = 0; c < count; ++c) {
            if (c)
                text.append('\t');
            switch (sqlite3_column_type(read.get(), c)) {
            case SQLITE_NULL: text.append("\\N"); break;
            case SQLITE_INTEGER: {
                const auto result = std::to_chars(number, number + sizeof number, sqlite3_column_int64(read.get(), c));
                text.append(number, result.ptr - number);
                break;
            }
            case SQLITE_FLOAT: {
                // The shortest text that reads back as the same double: 0.125 stays "0.125".
                const auto result = std::to_chars(number, number + sizeof number, sqlite3_column_double(read.get(), c));
                text.append(number, result.ptr - number);
                break;
            }
            default: {
                const char* value = reinterpret_cast<const char*>(sqlite3_column_text(read.get(), c));
                const int bytes = sqlite3_column_bytes(read.get(), c);
                // A text the server refuses (over the column's limit, or holding a NUL byte) stops
                // the load with its table, row and field, before the server sees it.
                const QString fault = textFault(table, c, value, bytes);
                if (!fault.isEmpty()) {
                    Error refused; // the server's refusal of the copy; the row's fault is told
                    server.endCopy("a text the server does not take", &refused, &answer);
                    return failWith(error, rowFailure(table, sqlite3_column_int64(read.get(), keyAt), fault));
                }
                appendEscaped(&text, value, bytes);
            }
            }
        }
        text.append('\n');
        if (++*rows % kRowsBetweenReports == 0)
            tellRowsDone(*rows);
        if (text.size() >= kCopyChunk) {
            sent = server.putCopyRows(text, &failed);
            text.clear();
            // Where the link takes the rows as fast as they come, no wait tells of the user's
            // cancel: it is looked for after each chunk.
            if (sent && statementCancelAsked()) {
                cancelled = true;
                break;
            }
        }
    }
    if (sent && !cancelled && rc == SQLITE_DONE && !text.isEmpty())
        sent = server.putCopyRows(text, &failed);
    const bool readWhole = !cancelled && (rc == SQLITE_DONE || !sent);
    // A file that cannot be read to the end, or the user's cancel, stops the copy; the server then
    // refuses it.
    Error ended;
    if (server.endCopy(readWhole ? nullptr : "the copy was stopped", &ended, &answer) && sent && readWhole)
        return true;
    if (cancelled)
        return failWith(error, fileError(SQLITE_INTERRUPT));
    if (failed.failed()) // the connection went while the rows were sent
        return failWith(error, failed);
    if (sent && !readWhole)
        return failWith(error, fileError(rc));
    return failWith(error, tableFailure(ended, answer.get(), table.name));
}

// True when the database file holds the table (a file of an earlier version lacks the history
// tables).
bool fileHasTable(sqlite3* file, const QString& name, bool* has, Error* error)
{
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(file, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE",
                                -1, &raw, nullptr);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> st(raw, sqlite3_finalize);
    const QByteArray tableName = name.toUtf8();
    if (rc == SQLITE_OK)
        rc = sqlite3_bind_text(st.get(), 1, tableName.constData(), int(tableName.size()), SQLITE_STATIC);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(st.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return failWith(error, fileError(rc));
    *has = rc == SQLITE_ROW;
    return true;
}

// The history tables the server holds, by their names in the schema.
bool serverHistoryTables(PgEngine& server, QStringList* present, Error* error)
{
    present->clear();
    for (const QString& table : historyTableNames()) {
        ResultPtr result(nullptr, PQclear);
        if (!serverExec(server, "SELECT to_regclass('" + table.toLower().toUtf8() + "') IS NOT NULL", error, &result))
            return false;
        if (QByteArray(PQgetvalue(result.get(), 0, 0)) == "t")
            *present << table;
    }
    return true;
}

// The program's tables on the server: none, all, or some (then the first missing one in *missing).
enum class Found { None, Program, Other };

bool findServerTables(PgEngine& server, Found* found, QString* missing, Error* error)
{
    ResultPtr result(nullptr, PQclear);
    if (!serverExec(server,
                    "SELECT lower(relname) FROM pg_class WHERE relnamespace = current_schema()::regnamespace "
                    "AND relkind IN ('r', 'p')",
                    error, &result))
        return false;
    QSet<QString> names;
    for (int r = 0; r < PQntuples(result.get()); ++r)
        names.insert(QString::fromUtf8(PQgetvalue(result.get(), r, 0)));
    *found = names.isEmpty() ? Found::None : Found::Program;
    for (const QString& table : Connection::kProgramTables)
        if (!names.contains(table.toLower())) {
            *found = names.isEmpty() ? Found::None : Found::Other;
            *missing = table;
            break;
        }
    return true;
}

// keepAccounts: the server's user list stays as it is and may hold rows.
bool prepareEmptyServer(PgEngine& server, bool keepAccounts, Error* error)
{
    Found found = Found::None;
    QString missing;
    if (!findServerTables(server, &found, &missing, error))
        return false;
    if (found == Found::None)
        return serverExec(server, schemaText(Dialect::Postgres).toUtf8(), error);
    if (found == Found::Other)
        return failWith(error, Error{1, notThisProgramsDatabaseText(missing), ErrorKind::NotOurs});
    // A server database of an earlier version gets the history tables here; the ones it has must be
    // empty as well, so that no line of its change record is overwritten.
    QStringList history;
    if (!serverHistoryTables(server, &history, error))
        return false;
    if (history.size() < historyTableNames().size() &&
        !serverExec(server, historyTablesText(Dialect::Postgres).toUtf8(), error))
        return false;
    for (const QString& table : Connection::kProgramTables + history) {
        if (keepAccounts && isAccountTable(table))
            continue;
        ResultPtr result(nullptr, PQclear);
        if (!serverExec(server, "SELECT EXISTS (SELECT 1 FROM " + table.toUtf8() + ")", error, &result))
            return false;
        if (QByteArray(PQgetvalue(result.get(), 0, 0)) == "t")
            return failWith(error, Error{1,
                                         QStringLiteral("数据库服务器上的数据表 %1 中已有数据，"
                                                        "为了不覆盖这些数据，没有写入任何数据")
                                             .arg(table),
                                         ErrorKind::Other});
    }
    return true;
}

// The closed months on the server, in order.
bool serverClosedMonths(PgEngine& server, QStringList* months, Error* error)
{
    ResultPtr result(nullptr, PQclear);
    if (!serverExec(server, "SELECT Month FROM MonthClose ORDER BY Month", error, &result))
        return false;
    months->clear();
    for (int r = 0; r < PQntuples(result.get()); ++r)
        *months << QString::fromUtf8(PQgetvalue(result.get(), r, 0));
    return true;
}

// The first key a table's identity column may give without giving one it gave before: past its highest
// row and past where its sequence stands.
bool serverNextKey(PgEngine& server, const QByteArray& table, const QByteArray& key, QByteArray* next, Error* error)
{
    ResultPtr sequence(nullptr, PQclear);
    if (!serverExec(server, "SELECT pg_get_serial_sequence('" + table.toLower() + "', '" + key.toLower() + "')", error,
                    &sequence))
        return false;
    const QByteArray name = PQgetvalue(sequence.get(), 0, 0);
    const QByteArray sequenceNext =
        name.isEmpty() ? QByteArray("1")
                       : "(SELECT CASE WHEN is_called THEN last_value + 1 ELSE last_value END FROM " + name + ")";
    ResultPtr found(nullptr, PQclear);
    if (!serverExec(server,
                    "SELECT greatest(coalesce(max(" + sqlName(key) + "), 0) + 1, " + sequenceNext + ") FROM " + table,
                    error, &found))
        return false;
    *next = PQgetvalue(found.get(), 0, 0);
    return true;
}

bool insertRestoreLine(PgEngine& server, const RestoreLine& line, const QStringList& liveMonths, Error* error)
{
    QStringList restoredMonths;
    if (!serverClosedMonths(server, &restoredMonths, error))
        return false;
    // The line's time (the first value) is the server's, as every line written on a server.
    const QStringList values =
        restoreLineValues(line, monthsOnlyIn(liveMonths, restoredMonths), monthsOnlyIn(restoredMonths, liveMonths))
            .mid(1);
    QList<QByteArray> texts;
    std::vector<const char*> params;
    for (const QString& value : values) {
        texts << value.toUtf8();
        params.push_back(value.isEmpty() ? nullptr : texts.last().constData());
    }
    const QByteArray sql = "INSERT INTO ChangeLog (" + kRestoreLineColumns.toUtf8() + ") VALUES (" +
                           changeTimeTerm(Dialect::Postgres).toUtf8() + ", $1, $2, $3, $4, $5, $6)";
    Error failed;
    ResultPtr result(nullptr, PQclear);
    if (!server.exec(sql, params, &failed, &result))
        return failWith(error, tableFailure(failed, result.get(), QStringLiteral("ChangeLog")));
    return true;
}

} // namespace

bool copyServerToFile(PgEngine& server, sqlite3* file, Error* error)
{
    // Between two tables the snapshot waits while the file builds its indexes (seconds for a large
    // workshop): a pause of the copy's own, not a stalled PC; the read-only snapshot holds only the
    // read locks of the tables it copies, which no clerk's save waits for.
    if (!serverExec(server, "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY", error) ||
        !serverExec(server, "SET LOCAL idle_in_transaction_session_timeout = 0", error))
        return false;
    // Room for the index builds' sorts.
    sqlite3_exec(file, "PRAGMA cache_size = -131072", nullptr, nullptr, nullptr);
    const FileProgress checks(file);
    int rc = sqlite3_exec(file, "BEGIN", nullptr, nullptr, nullptr);
    bool ok = rc == SQLITE_OK || failWith(error, fileError(rc));
    // The history tables go too; a server without them (its owner has not opened it since they came)
    // leaves them empty in the file.
    QStringList tables = Connection::kProgramTables;
    QStringList history;
    ok = ok && serverHistoryTables(server, &history, error);
    tables += history;
    // Where the accounts are the server's roles, their passwords are the server's alone (an
    // administrator may not even read the column): the backup holds the accounts without them.
    const bool accountsOnServer = server.hasServerRoles();
    for (int t = 0; ok && t < tables.size(); ++t) {
        FileTable table;
        DeferredIndexes indexes;
        const QList<QByteArray> blanked =
            accountsOnServer && isAccountTable(tables.at(t)) ? QList<QByteArray>{"Password"} : QList<QByteArray>{};
        ok = readFileTable(file, tables.at(t), &table, error) && dropFileIndexes(file, table.name, &indexes, error) &&
             copyTableOut(server, file, table, blanked, error) && createFileIndexes(file, indexes, error);
    }
    if (ok && (rc = sqlite3_exec(file, "COMMIT", nullptr, nullptr, nullptr)) != SQLITE_OK)
        ok = failWith(error, fileError(rc));
    if (!ok) {
        sqlite3_exec(file, "ROLLBACK", nullptr, nullptr, nullptr);
        rollBack(server);
        return false;
    }
    return serverExec(server, "COMMIT", error);
}

bool copyFileToServer(sqlite3* file, PgEngine& server, ServerLoad load, const TableProgress& progress, Error* error,
                      const RestoreLine* restoreLine, CommitDoubt* doubt)
{
    if (doubt)
        *doubt = CommitDoubt::None;
    // The file is read in one read transaction, so that every table comes from the same state.
    const FileProgress checks(file);
    int rc = sqlite3_exec(file, "BEGIN", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return failWith(error, fileError(rc));
    const auto endRead = [file] { sqlite3_exec(file, "COMMIT", nullptr, nullptr, nullptr); };

    // The program's tables, then the history tables: those of a file of an earlier version, which
    // has none, stay empty on an empty server.
    const QStringList historyNames = historyTableNames();
    const QStringList tables = Connection::kProgramTables + historyNames;
    QList<QByteArray> tableNames;
    for (const QString& table : tables)
        tableNames << table.toUtf8();
    const bool replace = load == ServerLoad::Replace;
    // A server whose accounts are its roles keeps them: the file's user list is not loaded, and the
    // server's stays as it is (its rows are the roles' own).
    const bool keepAccounts = server.hasServerRoles();
    const auto isChangeLog = [](const QString& table) { return table == QLatin1String("ChangeLog"); };
    // The transaction begins through the engine, which asks for its number: what a new connection
    // looks up when the answer to the COMMIT does not come. The index builds sort in memory where
    // they can.
    Error failed;
    bool ok = (server.begin(QStringLiteral("BEGIN"), &failed) || failWith(error, failed)) &&
              serverExec(server, "SET LOCAL maintenance_work_mem = '256MB'", error);
    QStringList liveMonths;
    QList<QByteArray> liveNextKeys;
    if (ok && !replace) {
        ok = prepareEmptyServer(server, keepAccounts, error);
    } else if (ok) {
        // The restore's own connection added the history tables when it opened, where it could.
        QStringList present;
        ok = serverHistoryTables(server, &present, error) &&
             (present.size() == historyNames.size() ||
              serverExec(server, historyTablesText(Dialect::Postgres).toUtf8(), error));
        // What the live database had, before its rows go: the closed months and how far each key went.
        ok = ok && serverClosedMonths(server, &liveMonths, error);
        for (int t = 0; ok && t < tables.size(); ++t) {
            QByteArray next;
            ok =
                serverNextKey(server, tableNames.at(t), tableColumns(tables.at(t)).constFirst().toUtf8(), &next, error);
            liveNextKeys << next;
        }
        // The change record is never emptied: the lines stay, and the file's join them.
        QList<QByteArray> emptied;
        for (int t = 0; t < tables.size(); ++t)
            if (!isChangeLog(tables.at(t)) && !(keepAccounts && isAccountTable(tables.at(t))))
                emptied << tableNames.at(t);
        ok = ok && serverExec(server, "TRUNCATE " + emptied.join(", "), error);
    }
    for (int t = 0; ok && t < tables.size(); ++t) {
        if (keepAccounts && isAccountTable(tables.at(t)))
            continue;
        FileTable table;
        qint64 rows = 0;
        DeferredIndexes indexes;
        bool inFile = true;
        ok = (t < Connection::kProgramTables.size() || fileHasTable(file, tables.at(t), &inFile, error));
        if (ok && inFile && replace && isChangeLog(tables.at(t))) {
            ok = readFileTable(file, tables.at(t), &table, error) &&
                 serverExec(server, "CREATE TEMP TABLE restored_log (LIKE ChangeLog) ON COMMIT DROP", error) &&
                 copyTableIn(file, server, table, &rows, error, "restored_log") &&
                 serverExec(server,
                            "INSERT INTO ChangeLog (" + columnList(table) + ") SELECT " + columnList(table) +
                                " FROM restored_log r WHERE NOT EXISTS (SELECT 1 FROM ChangeLog c WHERE c.Id = r.Id) "
                                "ORDER BY Id",
                            error);
        } else if (ok && inFile) {
            ok = readFileTable(file, tables.at(t), &table, error) &&
                 dropServerIndexes(server, tableNames.at(t), &indexes, error) &&
                 copyTableIn(file, server, table, &rows, error) &&
                 createServerIndexes(server, table.name, indexes, error);
        } else if (ok) {
            table.key = tableColumns(tables.at(t)).constFirst().toUtf8(); // each table's key comes first
        }
        if (!ok)
            break;
        // The next key the server gives continues past the highest one loaded, and on a restore past
        // every key the server gave before.
        ResultPtr highest(nullptr, PQclear);
        const QByteArray past = replace ? ", " + liveNextKeys.at(t) : QByteArray(", 1");
        ok = serverExec(server,
                        "SELECT greatest(coalesce(max(" + sqlName(table.key) + "), 0) + 1" + past + ") FROM " +
                            tableNames.at(t),
                        error, &highest) &&
             serverExec(server,
                        "ALTER TABLE " + tableNames.at(t) + " ALTER COLUMN " + sqlName(table.key) + " RESTART WITH " +
                            QByteArray(PQgetvalue(highest.get(), 0, 0)),
                        error);
        if (ok && progress && inFile)
            progress(table.name, rows);
    }
    if (ok && restoreLine)
        ok = insertRestoreLine(server, *restoreLine, liveMonths, error);
    // Other clerks' lists see that every table changed (the counter exists where the server follows
    // changes).
    if (ok)
        ok = serverExec(server,
                        "SELECT nextval(c.oid::regclass) FROM pg_class c WHERE c.relname = 'dorvik_changes' "
                        "AND c.relkind = 'S' AND c.relnamespace = current_schema()::regnamespace",
                        error);
    endRead();
    if (!ok) {
        rollBack(server);
        return false;
    }
    CommitDoubt fate = CommitDoubt::None;
    const bool committed = server.commit(&failed, &fate);
    if (doubt)
        *doubt = fate;
    return committed || failWith(error, failed);
}

} // namespace data
