/*
 * Checks the capital-numeral amount written on a wage slip, and that it and the yuan figure beside
 * it round the same way. The first data-driven test feeds doubles to capitalAmount and covers
 * places, zeros inside and between groups of four digits, jiao and fen, and the sign. The second
 * builds an exact Money from thousandths of a yuan and compares the figure, formatted under
 * kFenMask, with the words. It checks the figure both after roundedToFen and with the mask doing
 * the rounding itself.
 */
#include "toolkit/CapitalAmount.h"
#include "toolkit/DisplayMask.h"

#include <QTest>

// The amount in capital numerals on a wage slip: places, zeros between digits and groups, 角 and 分,
// and the rounding to the fen.
class TestCapitalAmount : public QObject {
    Q_OBJECT
private slots:
    void writesTheAmount_data();
    void writesTheAmount();
    void figureAndWordsRoundAlike_data();
    void figureAndWordsRoundAlike();
};

void TestCapitalAmount::writesTheAmount_data()
{
    QTest::addColumn<double>("yuan");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << QStringLiteral("零圆整");
    QTest::newRow("fen only") << 0.05 << QStringLiteral("伍分");
    QTest::newRow("jiao, no fen") << 10.10 << QStringLiteral("壹拾圆壹角整");
    // 100000.005 must round up to one fen even though the double lies close to the half.
    QTest::newRow("half a fen rounds up") << 100000.005 << QStringLiteral("壹拾万圆零壹分");
    QTest::newRow("below half a fen") << 0.004 << QStringLiteral("零圆整");
    QTest::newRow("zero inside a group") << 1001.01 << QStringLiteral("壹仟零壹圆零壹分");
    QTest::newRow("zero between groups") << 10005.5 << QStringLiteral("壹万零伍圆伍角整");
    QTest::newRow("tens after a group") << 10010.0 << QStringLiteral("壹万零壹拾圆整");
    QTest::newRow("large wage") << 12345678.9 << QStringLiteral("壹仟贰佰叁拾肆万伍仟陆佰柒拾捌圆玖角整");
    // A zero standing for the empty 千万 place between the 亿 and the 万 group is written once.
    QTest::newRow("hundred millions") << 100010000.0 << QStringLiteral("壹亿零壹万圆整");
    QTest::newRow("negative") << -3.2 << QStringLiteral("负叁圆贰角整");
}

void TestCapitalAmount::writesTheAmount()
{
    QFETCH(double, yuan);
    QFETCH(QString, text);
    QCOMPARE(toolkit::capitalAmount(yuan), text);
}

// An exact amount to the fen, half away from zero, in words and in the figure beside them.
void TestCapitalAmount::figureAndWordsRoundAlike_data()
{
    QTest::addColumn<qint64>("thousandths");
    QTest::addColumn<QString>("figure");
    QTest::addColumn<QString>("words");
    // 1005 thousandths is 1.005 yuan, which rounds half away from zero to 1.01.
    QTest::newRow("half a fen") << qint64(1005) << QStringLiteral("￥1.01") << QStringLiteral("壹圆零壹分");
    QTest::newRow("below half a fen") << qint64(1004) << QStringLiteral("￥1.00") << QStringLiteral("壹圆整");
    QTest::newRow("half a fen into a jiao")
        << qint64(31815) << QStringLiteral("￥31.82") << QStringLiteral("叁拾壹圆捌角贰分");
    // 9995 thousandths, 9.995 yuan, carries through the jiao into the yuan: 10.00, words with no
    // jiao or fen.
    QTest::newRow("half a fen into the yuan")
        << qint64(9995) << QStringLiteral("￥10.00") << QStringLiteral("壹拾圆整");
    // Half away from zero on the negative side: -0.005 becomes -0.01, with the sign before the
    // currency sign.
    QTest::newRow("negative half a fen") << qint64(-5) << QStringLiteral("-￥0.01") << QStringLiteral("负壹分");
    // -0.004 rounds to zero, which carries no sign in either form.
    QTest::newRow("negative below half a fen") << qint64(-4) << QStringLiteral("￥0.00") << QStringLiteral("零圆整");
    // 9000000000000005 thousandths needs the full qint64 range that a double could not hold to the
    // fen.
    QTest::newRow("large") << qint64(9000000000000005) << QStringLiteral("￥9,000,000,000,000.01")
                           << QStringLiteral("玖万亿圆零壹分");
    QTest::newRow("large negative") << qint64(-123456789012345) << QStringLiteral("-￥123,456,789,012.35")
                                    << QStringLiteral("负壹仟贰佰叁拾肆亿伍仟陆佰柒拾捌万玖仟零壹拾贰圆叁角伍分");
}

void TestCapitalAmount::figureAndWordsRoundAlike()
{
    QFETCH(qint64, thousandths);
    QFETCH(QString, figure);
    QFETCH(QString, words);
    const data::Money amount = data::Money::fromThousandths(thousandths);
    QCOMPARE(toolkit::formatMoney(amount.roundedToFen(), toolkit::kFenMask), figure);
    QCOMPARE(toolkit::capitalAmount(amount), words);
    // The mask's own rounding to two decimals is the same rule.
    QCOMPARE(toolkit::formatMoney(amount, toolkit::kFenMask), figure);
}

QTEST_GUILESS_MAIN(TestCapitalAmount)
#include "tst_capitalamount.moc"
