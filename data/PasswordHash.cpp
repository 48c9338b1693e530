#include "data/PasswordHash.h"

#include <QByteArray>

#include <sodium.h>

namespace data {

namespace {

const QByteArray kHashPrefix = QByteArrayLiteral("$argon2id$");

bool sodiumReady()
{
    // Safe to call again and from several threads; negative only when the library cannot start.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// A fixed-length digest of a text, so that two texts of different lengths are compared as long as
// two of the same.
void digest(const QByteArray& text, unsigned char (&out)[crypto_generichash_BYTES])
{
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(text.constData()),
                       static_cast<unsigned long long>(text.size()), nullptr, 0);
}

} // namespace

QString hashPassword(const QString& password)
{
    if (!sodiumReady())
        return QString();
    const QByteArray typed = password.toUtf8();
    char hashed[crypto_pwhash_STRBYTES];
    // The interactive limits keep a login near a tenth of a second on an office PC.
    if (crypto_pwhash_str(hashed, typed.constData(), static_cast<unsigned long long>(typed.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return QString();
    return QString::fromLatin1(hashed);
}

bool isPasswordHash(const QString& stored)
{
    return stored.startsWith(QLatin1String(kHashPrefix));
}

bool passwordMatches(const QString& stored, const QString& typed)
{
    if (stored.isEmpty() || !sodiumReady())
        return false;
    const QByteArray given = typed.toUtf8();
    if (isPasswordHash(stored)) {
        const QByteArray hash = stored.toLatin1();
        return crypto_pwhash_str_verify(hash.constData(), given.constData(),
                                        static_cast<unsigned long long>(given.size())) == 0;
    }
    unsigned char kept[crypto_generichash_BYTES];
    unsigned char tried[crypto_generichash_BYTES];
    digest(stored.toUtf8(), kept);
    digest(given, tried);
    return sodium_memcmp(kept, tried, sizeof kept) == 0;
}

} // namespace data
