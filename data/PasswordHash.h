#pragma once

#include <QString>

// Passwords of a database file's accounts are kept as slow salted hashes (Argon2id, in the text
// form libsodium writes: "$argon2id$v=19$m=...,t=...,p=1$salt$hash"). A database written before the
// hashes still holds them as typed; such a row is compared as text and hashed at its next login.
namespace data {

// The stored form of a password: a new salt each time, so two hashes of one password differ. Empty
// when the hash could not be made (the memory it needs was not to be had).
QString hashPassword(const QString& password);

// True when stored holds a hash made by hashPassword (and not a password as typed).
bool isPasswordHash(const QString& stored);

// True when typed is the password stored holds: a hash is checked by recomputing it, a password
// kept as typed is compared in a time that does not depend on where the two differ. An empty stored
// value never matches.
bool passwordMatches(const QString& stored, const QString& typed);

} // namespace data
