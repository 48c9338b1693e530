#include "data/PgPlaceholders.h"

#include <QChar>

namespace data {

namespace {

bool isIdentifierStart(char c)
{
    // Bytes of a UTF-8 sequence count as letters, as the server counts them.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

bool isIdentifierPart(char c)
{
    return isIdentifierStart(c) || (c >= '0' && c <= '9') || c == '$';
}

// The end (one past the closing quote) of a quoted text or name whose opening quote is at open;
// a doubled quote stands for one inside. With backslash escapes (E'...'), a backslash takes the
// character after it, a quote included. An unclosed quote runs to the end of the text.
qsizetype quotedEnd(const QByteArray& sql, qsizetype open, bool backslashEscapes)
{
    const char quote = sql[open];
    const qsizetype n = sql.size();
    for (qsizetype i = open + 1; i < n; ++i) {
        if (backslashEscapes && sql[i] == '\\')
            ++i;
        else if (sql[i] == quote && i + 1 < n && sql[i + 1] == quote)
            ++i;
        else if (sql[i] == quote)
            return i + 1;
    }
    return n;
}

// The length of the dollar quote's opening tag at i ("$$" or "$name$"), or 0 when the "$" there
// opens none (a parameter such as $1, whose digits cannot begin a tag).
qsizetype dollarTagLength(const QByteArray& sql, qsizetype i)
{
    const qsizetype n = sql.size();
    qsizetype j = i + 1;
    if (j < n && isIdentifierStart(sql[j])) {
        ++j;
        while (j < n && isIdentifierPart(sql[j]) && sql[j] != '$')
            ++j;
    }
    return j < n && sql[j] == '$' ? j - i + 1 : 0;
}

// The end of the dollar-quoted text that opens at i with a tag of tagLength: after the same tag
// again; nothing inside it counts, quotes and backslashes included.
qsizetype dollarQuotedEnd(const QByteArray& sql, qsizetype i, qsizetype tagLength)
{
    const qsizetype close = sql.indexOf(QByteArrayView(sql).sliced(i, tagLength), i + tagLength);
    return close < 0 ? sql.size() : close + tagLength;
}

bool opensLineComment(const QByteArray& sql, qsizetype i)
{
    return sql[i] == '-' && i + 1 < sql.size() && sql[i + 1] == '-';
}

bool opensBlockComment(const QByteArray& sql, qsizetype i)
{
    return sql[i] == '/' && i + 1 < sql.size() && sql[i + 1] == '*';
}

// The end of a -- comment: its line's end (the line break stays outside).
qsizetype lineCommentEnd(const QByteArray& sql, qsizetype i)
{
    const qsizetype n = sql.size();
    while (i < n && sql[i] != '\n' && sql[i] != '\r')
        ++i;
    return i;
}

// The end of a /* comment that opens at i; comments nest, so it ends where its own */ closes
// it. -1 when it is not closed.
qsizetype blockCommentEnd(const QByteArray& sql, qsizetype i)
{
    const qsizetype n = sql.size();
    int depth = 0;
    while (i + 1 < n) {
        if (sql[i] == '/' && sql[i + 1] == '*') {
            ++depth;
            i += 2;
        } else if (sql[i] == '*' && sql[i + 1] == '/') {
            i += 2;
            if (--depth == 0)
                return i;
        } else {
            ++i;
        }
    }
    return -1;
}

// True when only blanks, comments and semicolons stand from i on.
bool onlyCommentsFrom(const QByteArray& sql, qsizetype i)
{
    const qsizetype n = sql.size();
    while (i < n) {
        if (opensLineComment(sql, i)) {
            i = lineCommentEnd(sql, i);
        } else if (opensBlockComment(sql, i)) {
            i = blockCommentEnd(sql, i);
            if (i < 0)
                return false;
        } else if (sql[i] == ';' || QChar::isSpace(static_cast<unsigned char>(sql[i]))) {
            ++i;
        } else {
            return false;
        }
    }
    return true;
}

// The end of the word (name, key word, number) that begins at i, or of the text that it prefixes:
// E'...' takes backslash escapes, U&'...' and U&"..." are read as '...' and "...". Other prefixes
// (B'', X'', N'') end the word, and their text follows as a plain one.
qsizetype wordEnd(const QByteArray& sql, qsizetype i)
{
    const qsizetype n = sql.size();
    qsizetype end = i + 1;
    while (end < n && isIdentifierPart(sql[end]))
        ++end;
    if (end - i != 1 || end >= n)
        return end;
    const char prefix = sql[i];
    if ((prefix == 'E' || prefix == 'e') && sql[end] == '\'')
        return quotedEnd(sql, end, true);
    if ((prefix == 'U' || prefix == 'u') && sql[end] == '&' && end + 1 < n &&
        (sql[end + 1] == '\'' || sql[end + 1] == '"'))
        return quotedEnd(sql, end + 1, false);
    return end;
}

} // namespace

bool numberPlaceholders(const QByteArray& sql, QByteArray* numbered, int* placeholders)
{
    numbered->clear();
    numbered->reserve(sql.size() + 16);
    int count = 0;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const char c = sql[i];
        // Where a piece that the rewrite leaves as it is ends; i itself where none begins.
        qsizetype end = i;
        if (c == '?') {
            numbered->append('$').append(QByteArray::number(++count));
            ++i;
            continue;
        }
        if (c == ';') {
            if (!onlyCommentsFrom(sql, i))
                return false;
            break;
        }
        if (c == '\'' || c == '"') {
            end = quotedEnd(sql, i, false);
        } else if (c == '$') {
            const qsizetype tag = dollarTagLength(sql, i);
            end = tag > 0 ? dollarQuotedEnd(sql, i, tag) : i + 1;
        } else if (opensLineComment(sql, i)) {
            end = lineCommentEnd(sql, i);
        } else if (opensBlockComment(sql, i)) {
            end = blockCommentEnd(sql, i);
            if (end < 0)
                end = n; // the server refuses the unclosed comment
        } else if (isIdentifierStart(c) || (c >= '0' && c <= '9')) {
            end = wordEnd(sql, i);
        } else {
            end = i + 1;
        }
        numbered->append(QByteArrayView(sql).sliced(i, end - i));
        i = end;
    }
    *placeholders = count;
    return true;
}

} // namespace data
