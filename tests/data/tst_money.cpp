/*
 * Tests a money type held as a whole number of thousandths of a yuan. The type is read from a
 * server's decimal text, from doubles and from variants, written back as decimal text, and rounded
 * to the fen. Each `_data` slot fills rows of input and expected result, and the matching slot
 * compares them. An empty `std::optional<Money>` in a row means the input must be refused rather
 * than read as zero.
 */
#include "data/Money.h"

#include <QTest>

#include <cmath>
#include <limits>

using data::Money;

// Lets QTest columns and QFETCH carry `std::optional<Money>`, so refused rows can be compared like
// any other.
Q_DECLARE_METATYPE(std::optional<Money>)

namespace {

// Wraps the plain `Money` from `fromThousandths` in an optional, so it compares directly against
// what the readers return.
std::optional<Money> thousandths(qint64 value)
{
    return Money::fromThousandths(value);
}

} // namespace

// Amounts in whole thousandths of a yuan: read from a server's decimal text, from the file's
// doubles and from field values by one rule each, written back, and rounded to the fen.
class TestMoney : public QObject {
    Q_OBJECT
private slots:
    void readsDecimals_data();
    void readsDecimals();
    void readsDoubles_data();
    void readsDoubles();
    void roundsToTheFenHalfAwayFromZero_data();
    void roundsToTheFenHalfAwayFromZero();
    void travelsInAVariant();
};

void TestMoney::readsDecimals_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<std::optional<Money>>("amount");
    QTest::newRow("three decimals") << QByteArray("12.345") << thousandths(12345);
    QTest::newRow("whole") << QByteArray("7") << thousandths(7000);
    QTest::newRow("one decimal") << QByteArray("0.1") << thousandths(100);
    QTest::newRow("trailing zeros") << QByteArray("2.500") << thousandths(2500);
    QTest::newRow("no integer digits") << QByteArray(".5") << thousandths(500);
    QTest::newRow("negative") << QByteArray("-0.005") << thousandths(-5);
    // numeric(12,3) holds nine integer digits and three decimals: 999999999.999 yuan is
    // 999999999999 thousandths.
    QTest::newRow("largest numeric(12,3)") << QByteArray("999999999.999") << thousandths(999999999999);
    QTest::newRow("a large sum") << QByteArray("9000000000000.005") << thousandths(9000000000000005);
    // Past the third decimal the server's own rounding into numeric(12,3): half away from zero.
    QTest::newRow("fourth decimal below half") << QByteArray("1.0004999") << thousandths(1000);
    QTest::newRow("fourth decimal half") << QByteArray("1.0005") << thousandths(1001);
    QTest::newRow("negative half") << QByteArray("-1.0005") << thousandths(-1001);
    QTest::newRow("empty") << QByteArray() << std::optional<Money>();
    QTest::newRow("sign only") << QByteArray("-") << std::optional<Money>();
    QTest::newRow("not a number") << QByteArray("NaN") << std::optional<Money>();
    QTest::newRow("exponent") << QByteArray("1e3") << std::optional<Money>();
    // qint64 ends at 9223372036854775807 thousandths, that is 9223372036854775.807 yuan, so one
    // more whole yuan than this can't be held and is refused.
    QTest::newRow("too large") << QByteArray("9223372036854776") << std::optional<Money>();
}

void TestMoney::readsDecimals()
{
    QFETCH(QByteArray, text);
    QFETCH(std::optional<Money>, amount);
    QCOMPARE(Money::fromDecimal(text), amount);
    // Writing an amount and reading the text back must give the same amount, e.g. 2500 thousandths
    // gives "2.5" and reads back as 2500.
    if (amount) // the text written for a server reads back as the same amount
        QCOMPARE(Money::fromDecimal(amount->toDecimal()), amount);
}

void TestMoney::readsDoubles_data()
{
    QTest::addColumn<double>("yuan");
    QTest::addColumn<std::optional<Money>>("amount");
    QTest::newRow("0.1") << 0.1 << thousandths(100);
    // The double nearest 1.005 is slightly below it, yet the expected result is 1005, not 1004:
    // the reader takes the nearest thousandth instead of cutting off.
    QTest::newRow("1.005 (the double lies below)") << 1.005 << thousandths(1005);
    QTest::newRow("0.7 times 3") << 0.7 * 3 << thousandths(2100);
    QTest::newRow("ten times 0.1 summed") << 0.9999999999999999 << thousandths(1000);
    // A sum of 186 times 0.7 and 0.1 and one 1.005, as the file's SUM adds them: the double lies
    // 5e-13 below the exact 149.805.
    QTest::newRow("a drifted sum at a half fen") << 149.8049999999995 << thousandths(149805);
    QTest::newRow("a fourth decimal of half") << 1.0005 << thousandths(1001);
    QTest::newRow("negative") << -3.2 << thousandths(-3200);
    QTest::newRow("negative zero") << -0.0 << thousandths(0);
    QTest::newRow("large, 15 digits") << 900000000000.005 << thousandths(900000000000005);
    QTest::newRow("far below a thousandth") << 1e-20 << thousandths(0);
    // 1e17 yuan is 1e20 thousandths, past qint64's largest value of about 9.22e18.
    QTest::newRow("too large") << 1e17 << std::optional<Money>();
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << std::optional<Money>();
}

void TestMoney::readsDoubles()
{
    QFETCH(double, yuan);
    QFETCH(std::optional<Money>, amount);
    QCOMPARE(Money::fromDouble(yuan), amount);
    // The round trip back through a double is only checked below 1e12 yuan, which leaves out the
    // 15-digit row.
    if (amount && std::fabs(yuan) < 1e12)
        QCOMPARE(Money::fromDouble(amount->toDouble()), amount); // the file's double reads back as it
}

void TestMoney::roundsToTheFenHalfAwayFromZero_data()
{
    QTest::addColumn<qint64>("thousandths");
    QTest::addColumn<qint64>("fen");
    // 5 thousandths is half a fen and goes up to one fen (10). -5 goes to -10, so rounding mirrors
    // about zero.
    QTest::newRow("half a fen") << qint64(5) << qint64(10);
    QTest::newRow("below half a fen") << qint64(4) << qint64(0);
    QTest::newRow("negative half a fen") << qint64(-5) << qint64(-10);
    QTest::newRow("negative below half") << qint64(-4) << qint64(0);
    QTest::newRow("1.005") << qint64(1005) << qint64(1010);
    QTest::newRow("2.675") << qint64(2675) << qint64(2680);
    QTest::newRow("whole fen stays") << qint64(31810) << qint64(31810);
    // 9.995 yuan rounds up to 10.00, carrying through both the fen and the jiao into the yuan.
    QTest::newRow("carries into the yuan") << qint64(9995) << qint64(10000);
    QTest::newRow("large") << qint64(9000000000000005) << qint64(9000000000000010);
}

void TestMoney::roundsToTheFenHalfAwayFromZero()
{
    QFETCH(qint64, thousandths);
    QFETCH(qint64, fen);
    QCOMPARE(Money::fromThousandths(thousandths).roundedToFen().thousandths(), fen);
}

void TestMoney::travelsInAVariant()
{
    QCOMPARE(Money::fromThousandths(-5).toDecimal(), QByteArray("-0.005"));
    QCOMPARE(Money::fromThousandths(2500).toDecimal(), QByteArray("2.5"));
    // The lowest qint64 is written with all its digits and its sign.
    QCOMPARE(Money::fromThousandths(std::numeric_limits<qint64>::min()).toDecimal(),
             QByteArray("-9223372036854775.808"));
    const QVariant price = QVariant::fromValue(Money::fromThousandths(2675));
    QCOMPARE(price.toDouble(), 2.675);
    QCOMPARE(price.toString(), QStringLiteral("2.675"));
    // Whole-number conversion also rounds half away from zero: 2.675 gives 3 and -2.5 gives -3.
    QCOMPARE(price.toLongLong(), 3);
    QCOMPARE(QVariant::fromValue(Money::fromThousandths(-2500)).toLongLong(), -3);
    QCOMPARE(Money::fromVariant(price), Money::fromThousandths(2675));
    QCOMPARE(Money::fromVariant(QVariant(qlonglong(12))), Money::fromThousandths(12000));
    QCOMPARE(Money::fromVariant(QVariant(0.105)), Money::fromThousandths(105));
    // Text with spaces around the number is still read.
    QCOMPARE(Money::fromVariant(QVariant(QStringLiteral(" 0.105 "))), Money::fromThousandths(105));
    QCOMPARE(Money::fromVariant(QVariant()), std::optional<Money>());
    QCOMPARE(Money::fromVariant(QVariant(QStringLiteral("一"))), std::optional<Money>());
    // `summand` of an empty variant gives a default `Money`, not a refusal.
    QCOMPARE(data::summand(QVariant()), Money());
}

QTEST_GUILESS_MAIN(TestMoney)
#include "tst_money.moc"
