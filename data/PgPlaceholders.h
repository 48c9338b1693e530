#pragma once

#include <QByteArray>

namespace data {

// The program writes its statements with "?" for each value, as the file engine takes them; the
// server takes $1, $2, ... instead. A "?" is a value's place only outside every text, quoted name
// and comment, so the statement is read with the server's own rules for these: '...' with ''
// inside, E'...' with backslash escapes, U&'...' and U&"...", "quoted names" with "" inside,
// dollar quotes ($$...$$, $name$...$name$), -- line comments and nested /* ... */ comments.

// The statement's "?" places turned into $1, $2, ...; their count in *placeholders. A ";" ends the
// statement: what follows may only be blanks, comments and further ";". False when another
// statement follows (its text is not sent, so that one call never runs two statements).
bool numberPlaceholders(const QByteArray& sql, QByteArray* numbered, int* placeholders);

} // namespace data
