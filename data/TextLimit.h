#pragma once

#include <QString>

namespace data {

// How long a text the program's tables take, the same on a file and on a server. A name (team,
// worker, user, style number and name, step label and name) is far shorter than 50 characters in
// any workshop, and stays well under the server's limit for one index entry (about 2700 bytes; a
// Chinese character is 3 bytes in UTF-8), also where an index holds several names of a record.
// A free text a clerk types (the reason for reopening a month) gets more.
constexpr int kNameLimit = 50;
constexpr int kNoteLimit = 200;
// A password is typed within kNameLimit but kept in a database file as its hash (about a hundred
// characters); the column takes the longest hash the library writes.
constexpr int kPasswordLimit = 128;

// The limit of a text column of the program's tables, in characters; 0 when it has none (a date,
// a number, or a text the program writes itself, such as the change record's values).
int textLimit(const QString& table, const QString& column);
// What the windows call the column ("班组名称"); the column's own name when they show none.
QString columnCaption(const QString& table, const QString& column);
// The name of the CHECK that holds a column to its limit, as both engines' schemas spell it.
QString lengthCheckName(const QString& table, const QString& column);
// The cause to show for a refused length CHECK, found by the constraint's name as the engine
// reports it (in any letter case); empty when the name is not one of these CHECKs.
QString lengthCheckCause(const QString& constraintName);

// Characters as the limit counts them: Unicode code points, as SQLite's length() and the server's
// char_length() count them (a Chinese character, a letter and a digit are one each).
int textChars(const QString& text);
int utf8Chars(const char* text, qsizetype bytes);

// The window's refusal before saving, naming the field: "对不起，班组名称不能超过50个字!" for a text
// over the limit, "对不起，班组名称中不能含有空字符(U+0000)!" for one holding U+0000 (the server
// cannot store it and would cut the text there). Empty when the text can be saved.
QString textRefusal(const QString& field, const QString& text, int limit);

// True when a value bound into a statement is a text holding U+0000. Both engines refuse such a
// value with kNulValueText, so that neither stores a text the other cannot.
bool holdsNul(const QString& text);
inline const QString kNulValueText = QStringLiteral("文字中含有空字符(U+0000)，数据库不能保存这样的文字");

// What is wrong with one stored text of a table's column when it is to go into the other engine:
// longer than the column's limit, or holding a NUL byte; empty when nothing is.
QString storedTextFault(const QString& table, const QString& column, const char* text, qsizetype bytes);

} // namespace data
