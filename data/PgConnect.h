#pragma once

#include "data/Error.h"

#include <QByteArray>
#include <QString>

typedef struct pg_conn PGconn;

namespace data {

// Opens a connection to a server with libpq's keywords and values (expand_dbname on: "dbname" may
// be a URI). The wait is bounded by the connection's connect_timeout for each server tried, as
// libpq's own blocking connect bounds it. Returns the connection when it is ready; otherwise
// nullptr and, in *error, why the server could not be reached or refused it.
PGconn* connectToServer(const char* const* keys, const char* const* values, Error* error);

// Why a server refused a connection, from libpq's message of it (written with the SQLSTATE and the
// server's place in its code, as a connection that asked for verbose errors gets it), the server
// tried ("host:port"), the user and the database the connection named and whether a password was
// sent. Each cause its own line:
// no such database, no such user, no line in pg_hba.conf, the user's or the database's connection
// limit, no free connection slot on the server, password refused, no right to connect, the
// server starting or stopping; a server that did not answer, or anything else, with libpq's or the
// server's own first line. A connection that asks for TLS may be refused before the server says
// anything: the server's certificate names another host, no CA the connection trusts signed it,
// the CA file (caFile, the connection's sslrootcert, or the one libpq looked for) cannot be read,
// or the server does not take encrypted connections at all.
Error refusedConnection(const QByteArray& message, const QString& server, const QString& user, const QString& database,
                        bool usedPassword, const QString& caFile = QString());

// Whether a connection to a server is encrypted, and with what, as libpq tells it.
struct LinkEncryption {
    bool encrypted = false;
    QString protocol; // "TLSv1.3"; empty when not encrypted
    QString cipher;   // "TLS_AES_256_GCM_SHA384"
};
LinkEncryption linkEncryption(PGconn* conn);

} // namespace data
