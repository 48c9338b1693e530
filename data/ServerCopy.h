#pragma once

#include "data/Engine.h"
#include "data/Error.h"
#include "data/RestoreCheck.h"

#include <QString>

#include <functional>

struct sqlite3;

namespace data {

class PgEngine;

// Told after each table is copied: its name and the rows it holds.
using TableProgress = std::function<void(const QString& table, qint64 rows)>;

// Copies every row of the program's tables and of the history tables (closed months, change record),
// keys included, from the server into a file database made from the file schema and still empty. The rows come from one
// snapshot of the server (a read-only REPEATABLE READ transaction) and go into the file in one transaction: prices as
// the file's REAL numbers, dates as "yyyy-MM-dd" text. A server whose accounts are its roles (data/ServerRoles.h)
// gives its user list without passwords: those are the server's alone.
bool copyServerToFile(PgEngine& server, sqlite3* file, Error* error);

// What a load into the server may find there.
enum class ServerLoad {
    Replace,   // the program's tables, whose rows the load replaces, and the closed months too; the
               // change record's lines stay and the file's join them
    IntoEmpty, // no tables at all (the schema is made first) or the program's tables without rows, and
               // the history tables, where present, without rows
};

// Loads every row of the program's tables and of the history tables, keys included, from a file
// database into the server in one transaction: all or nothing. A history table the file lacks (a file
// of an earlier version) stays empty on the server; the server gets the history tables where it lacks
// them. Each table's identity column then continues past the highest key loaded. A failure names the table and the
// server's cause, and leaves the server as it was. A server whose accounts are its roles keeps its user list as it
// is, rows and all: the file's is not loaded.
// A Replace keeps the server's change record: its lines stay as they are, the file's lines join them
// where their numbers are free, and the restore's line (restoreLine, when given) follows, naming the
// months whose closing the load turns back. No identity column then starts below where the server's
// stood, so no key given out before is given again.
// When the answer to the load's COMMIT does not come (the link broke, or the user gave up waiting),
// a new connection asks what became of the transaction: true when it landed after all; *doubt (when
// given) says whether it was in doubt and what was found (CommitDoubt::Unknown: nobody could tell).
bool copyFileToServer(sqlite3* file, PgEngine& server, ServerLoad load, const TableProgress& progress, Error* error,
                      const RestoreLine* restoreLine = nullptr, CommitDoubt* doubt = nullptr);

} // namespace data
