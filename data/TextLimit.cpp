/*
 * Holds the length limits and captions of the text columns that clerks fill, looked up by table
 * and column name in any letter case, and builds the messages the program shows from them. Windows
 * check typed text with textRefusal before saving, and values read from one engine are checked
 * with storedTextFault before they go into the other. A refused length CHECK is mapped back to its
 * column through the same names that lengthCheckName builds. Both counters count code points, so
 * the limits agree with the engines' own counts.
 */
#include "data/TextLimit.h"

#include <QList>

#include <cstring>

namespace data {

namespace {

// One limited column: the table and column as the schemas spell them, the caption shown for it,
// and its limit in characters.
struct LimitedColumn {
    const char* table;
    const char* column;
    const char* caption; // UTF-8
    int limit;
};

// Every text column that holds what a clerk types or picks. The change record is written by the
// program itself (values, times, kinds, and notes that may name a file's path) and has no limit of
// its own; the one note a clerk types, the reason for reopening a month, is held to kNoteLimit by
// its window.
constexpr LimitedColumn kColumns[] = {
    {"UserData", "User", "用户名", kNameLimit},       {"UserData", "Password", "密码", kPasswordLimit},
    {"UserData", "Role", "用户权限", kNameLimit},     {"Dept", "DeptName", "班组名称", kNameLimit},
    {"Worker", "WorkerName", "员工名称", kNameLimit}, {"Worker", "MachineId", "车床号", kNameLimit},
    {"Product", "Kind", "款式号", kNameLimit},        {"Product", "KindName", "款式名称", kNameLimit},
    {"Process", "Process", "工序号", kNameLimit},     {"Process", "ProcessName", "工序名称", kNameLimit},
    {"Process", "ProductId", "款式号", kNameLimit},   {"Process", "Productsize", "码数", kNameLimit},
    {"Salary", "DeptName", "班组名称", kNameLimit},   {"Salary", "WorkerName", "员工名称", kNameLimit},
    {"Salary", "KindId", "款式号", kNameLimit},       {"Salary", "KindName", "款式名称", kNameLimit},
    {"Salary", "Process", "工序号", kNameLimit},      {"Salary", "ProcessName", "工序名称", kNameLimit},
};

const LimitedColumn* find(const QString& table, const QString& column)
{
    // A linear scan in which the first matching entry wins; the pointer stays valid because it
    // points into the static table.
    for (const LimitedColumn& c : kColumns)
        if (table.compare(QLatin1String(c.table), Qt::CaseInsensitive) == 0 &&
            column.compare(QLatin1String(c.column), Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

} // namespace

int textLimit(const QString& table, const QString& column)
{
    const LimitedColumn* c = find(table, column);
    // A column that is not in the table has no limit, and 0 tells callers to skip the length
    // check.
    return c ? c->limit : 0;
}

QString columnCaption(const QString& table, const QString& column)
{
    const LimitedColumn* c = find(table, column);
    // Falls back to the column's own name, so a message always names something.
    return c ? QString::fromUtf8(c->caption) : column;
}

QString lengthCheckName(const QString& table, const QString& column)
{
    // For example, Dept and DeptName give "Dept_DeptName_length".
    return table + QLatin1Char('_') + column + QStringLiteral("_length");
}

QString lengthCheckCause(const QString& constraintName)
{
    for (const LimitedColumn& c : kColumns) {
        const QString table = QLatin1String(c.table);
        const QString column = QLatin1String(c.column);
        // Rebuilds each CHECK name and compares without case, so a name that an engine reports in
        // upper case still matches.
        if (constraintName.compare(lengthCheckName(table, column), Qt::CaseInsensitive) == 0)
            return QStringLiteral("%1（数据表 %2 的 %3）超过了%4个字，数据库不能保存")
                .arg(QString::fromUtf8(c.caption), table, column)
                .arg(c.limit);
    }
    return QString();
}

int textChars(const QString& text)
{
    int chars = 0;
    // A code point beyond the BMP is two QChars; skipping the low surrogate counts the pair once,
    // so an emoji counts as 1.
    for (const QChar ch : text)
        if (!ch.isLowSurrogate())
            ++chars;
    return chars;
}

int utf8Chars(const char* text, qsizetype bytes)
{
    int chars = 0;
    // Counts every byte that is not a continuation byte (10xxxxxx), so a Chinese character's three
    // bytes count as 1 and an ASCII letter's one byte counts as 1.
    for (qsizetype i = 0; i < bytes; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            ++chars;
    return chars;
}

bool holdsNul(const QString& text)
{
    return text.contains(QChar(0));
}

QString textRefusal(const QString& field, const QString& text, int limit)
{
    // U+0000 is checked first and whatever the limit, so even a field without a limit refuses it.
    if (holdsNul(text))
        return QStringLiteral("对不起，%1中不能含有空字符(U+0000)!").arg(field);
    if (limit > 0 && textChars(text) > limit)
        return QStringLiteral("对不起，%1不能超过%2个字!").arg(field).arg(limit);
    return QString();
}

QString storedTextFault(const QString& table, const QString& column, const char* text, qsizetype bytes)
{
    const QString caption = columnCaption(table, column);
    // Checked before the limit, so a NUL is also reported for columns that have no limit; memchr
    // is skipped when there are no bytes.
    if (bytes > 0 && std::memchr(text, 0, size_t(bytes)))
        return QStringLiteral("%1（%2）中含有空字符(U+0000)，数据库服务器不能保存").arg(caption, column);
    const int limit = textLimit(table, column);
    if (limit <= 0)
        return QString();
    const int chars = utf8Chars(text, bytes);
    if (chars > limit)
        return QStringLiteral("%1（%2）有%3个字，超过了%4个字的上限").arg(caption, column).arg(chars).arg(limit);
    return QString();
}

} // namespace data
