/*
 * Checks the password helpers against a table of cases in which a stored value is either a hash
 * made here from the text after "#hash:" or a password kept as typed. matches_data supplies the
 * rows, and matches turns the marker into a real hash before asking passwordMatches for the
 * expected answer. eachHashHasItsOwnSalt checks that hashing the same word twice gives two
 * different strings.
 */
#include "data/PasswordHash.h"

#include <QTest>

// Passwords kept as hashes, and passwords of older files kept as typed.
class PasswordHashTest : public QObject {
    Q_OBJECT
private slots:
    void matches_data();
    void matches();
    void eachHashHasItsOwnSalt();
};

void PasswordHashTest::matches_data()
{
    QTest::addColumn<QString>("stored"); // "#hash:" and a password: the hash of that password
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("match");
    QTest::newRow("hash, right password") << "#hash:secret"
                                          << "secret" << true;
    QTest::newRow("hash, wrong password") << "#hash:secret"
                                          << "Secret" << false;
    QTest::newRow("hash, password with more") << "#hash:secret"
                                              << "secret " << false;
    QTest::newRow("hash, Chinese password") << "#hash:密码一"
                                            << "密码一" << true;
    // "#self" is swapped for the stored hash in matches, so this row types the hash text itself
    // and must not get in.
    QTest::newRow("hash, the hash itself typed") << "#hash:secret"
                                                 << "#self" << false;
    QTest::newRow("as typed, right password") << "secret"
                                              << "secret" << true;
    QTest::newRow("as typed, other case") << "secret"
                                          << "SECRET" << false;
    QTest::newRow("as typed, shorter") << "secret"
                                       << "secre" << false;
    // Both sides empty still gives false, so an account with no stored password cannot be opened
    // with an empty entry.
    QTest::newRow("empty stored never matches") << ""
                                                << "" << false;
}

void PasswordHashTest::matches()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, match);
    if (stored.startsWith(QLatin1String("#hash:"))) {
        // mid(6) drops the six characters of "#hash:", so "#hash:secret" becomes
        // hashPassword("secret").
        stored = data::hashPassword(stored.mid(6));
        QVERIFY(data::isPasswordHash(stored));
        // The hash must fit in 128 characters, the width that tst_schema's CHECK on the Password
        // column allows.
        QVERIFY(stored.size() <= 128);
    }
    // Read after the hashing above, so typed becomes the hash string rather than the marker text.
    if (typed == QLatin1String("#self"))
        typed = stored;
    QCOMPARE(data::passwordMatches(stored, typed), match);
}

void PasswordHashTest::eachHashHasItsOwnSalt()
{
    const QString first = data::hashPassword(QStringLiteral("pw"));
    const QString second = data::hashPassword(QStringLiteral("pw"));
    // Equal input must give unequal output; if the salt were fixed or missing, both calls would
    // return the same string.
    QVERIFY(first != second);
    QVERIFY(first.startsWith(QLatin1String("$argon2id$")));
    // A password kept as typed must not pass for a hash, or an older file's plain value would be
    // checked as one.
    QVERIFY(!data::isPasswordHash(QStringLiteral("pw")));
}

QTEST_GUILESS_MAIN(PasswordHashTest)
#include "tst_passwordhash.moc"
