#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QMetaType>
#include <QVariant>

#include <compare>
#include <optional>

namespace data {

// An amount of yuan in whole thousandths (厘), the unit of a piece price. Prices, wages and their
// sums are held, added and compared in this form from the statement to the screen, so that a wage
// is exactly the pieces times the stored price: no binary fraction drifts a sum, and two amounts
// are equal or not, with no tolerance.
class Money {
public:
    constexpr Money() = default;
    static constexpr Money fromThousandths(qint64 thousandths) { return Money(thousandths); }

    // A decimal as a server writes a numeric ("-12.345", "7", "0.1"): read digit by digit, never
    // through a double. Decimals past the third are rounded half away from zero, as the server
    // rounds a value into numeric(12,3). Nothing for a text that is not such a decimal or whose
    // amount does not fit.
    static std::optional<Money> fromDecimal(QByteArrayView text);

    // The amount a double held by the file means. A price is stored as the double nearest to its
    // decimal of at most three places, and a sum of such doubles lies within far less than half
    // a thousandth of the true sum; so the double is taken as the decimal of its first 15
    // significant digits (all a double holds reliably) and rounded half away from zero to the
    // thousandth: 0.1 is 100, 1.0005 is 1001 although the double lies just below 1.0005.
    // Nothing for a value that is not finite or does not fit.
    static std::optional<Money> fromDouble(double yuan);

    // The amount a field value holds: a Money exactly, a whole number as yuan, a double by
    // fromDouble, a text by fromDecimal. Nothing for an empty value or one that is no amount.
    static std::optional<Money> fromVariant(const QVariant& value);

    constexpr qint64 thousandths() const { return m_thousandths; }
    // The double nearest to the amount: what the file stores for it.
    double toDouble() const { return double(m_thousandths) / 1000.0; }
    // The shortest decimal of the amount: "12.345", "0.1", "-3", "0".
    QByteArray toDecimal() const;
    QString toString() const { return QString::fromLatin1(toDecimal()); }

    // The one rounding rule of amounts shown to the fen (a wage slip's total and its words): half
    // away from zero, so 0.005 is 0.01 and -0.005 is -0.01.
    constexpr Money roundedToFen() const
    {
        const qint64 rest = m_thousandths % 10;
        if (rest >= 5)
            return Money(m_thousandths - rest + 10);
        if (rest <= -5)
            return Money(m_thousandths - rest - 10);
        return Money(m_thousandths - rest);
    }

    constexpr Money operator+(Money other) const { return Money(m_thousandths + other.m_thousandths); }
    constexpr Money operator-(Money other) const { return Money(m_thousandths - other.m_thousandths); }
    constexpr Money operator-() const { return Money(-m_thousandths); }
    constexpr Money& operator+=(Money other)
    {
        m_thousandths += other.m_thousandths;
        return *this;
    }
    constexpr Money operator*(qint64 pieces) const { return Money(m_thousandths * pieces); }
    constexpr auto operator<=>(const Money&) const = default;

private:
    constexpr explicit Money(qint64 thousandths) : m_thousandths(thousandths) {}
    qint64 m_thousandths = 0;
};

// A value as a term of a sum of quantities or amounts: Money::fromVariant, zero for an empty value
// or one that is no amount.
inline Money summand(const QVariant& value)
{
    return Money::fromVariant(value).value_or(Money());
}

// Makes Money a value that QVariant carries and converts (to double, text and whole yuan), so
// that a field read from a server's numeric reads as a number everywhere a number is expected.
void registerMoneyType();

} // namespace data

Q_DECLARE_METATYPE(data::Money)
