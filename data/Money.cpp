#include "data/Money.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace data {

namespace {

constexpr qint64 kMax = std::numeric_limits<qint64>::max();

// value * 10 + digit, unless that leaves the range.
bool appendDigit(qint64& value, int digit)
{
    if (value > (kMax - digit) / 10)
        return false;
    value = value * 10 + digit;
    return true;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

std::optional<Money> Money::fromDecimal(QByteArrayView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    bool negative = false;
    if (i < n && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    qint64 thousandths = 0;
    int digits = 0;
    for (; i < n && isDigit(text[i]); ++i, ++digits)
        if (!appendDigit(thousandths, text[i] - '0'))
            return std::nullopt;
    int decimals = 0;
    bool roundUp = false;
    if (i < n && text[i] == '.') {
        for (++i; i < n && isDigit(text[i]); ++i, ++digits) {
            if (decimals < 3) {
                if (!appendDigit(thousandths, text[i] - '0'))
                    return std::nullopt;
                ++decimals;
            } else if (decimals++ == 3) {
                roundUp = text[i] >= '5';
            }
        }
    }
    if (i != n || digits == 0)
        return std::nullopt;
    for (; decimals < 3; ++decimals)
        if (!appendDigit(thousandths, 0))
            return std::nullopt;
    if (roundUp) {
        if (thousandths == kMax)
            return std::nullopt;
        ++thousandths;
    }
    return Money(negative ? -thousandths : thousandths);
}

std::optional<Money> Money::fromDouble(double yuan)
{
    if (!std::isfinite(yuan))
        return std::nullopt;
    // Quick path for the usual value, one that lies clearly off a half thousandth: below a
    // thousand million yuan the 15 digits differ from the double by under 0.005 of a thousandth,
    // so both round to the nearest whole thousandth.
    const double scaled = yuan * 1000.0;
    const double nearest = std::nearbyint(scaled);
    if (std::fabs(yuan) < 1e9 && std::fabs(scaled - nearest) <= 0.25)
        return Money(qint64(nearest));
    // The first 15 significant digits, e.g. "1.00050000000000e+00" for the double below 1.0005.
    char text[40];
    const auto written = std::to_chars(text, text + sizeof text, std::fabs(yuan), std::chars_format::scientific, 14);
    const char* e = std::find(text, written.ptr, 'e');
    qint64 mantissa = 0; // the 15 digits as a whole number
    for (const char* c = text; c < e; ++c)
        if (isDigit(*c))
            mantissa = mantissa * 10 + (*c - '0');
    int exponent = 0;
    std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), written.ptr, exponent);
    // yuan = mantissa * 10^(exponent - 14), so thousandths = mantissa * 10^(exponent - 11).
    qint64 thousandths = mantissa;
    const int shift = exponent - 11;
    if (shift >= 0) {
        for (int s = 0; s < shift; ++s)
            if (!appendDigit(thousandths, 0))
                return std::nullopt;
    } else if (shift < -15) {
        thousandths = 0; // below a ten-thousandth of a yuan
    } else {
        qint64 divisor = 1;
        for (int s = 0; s < -shift; ++s)
            divisor *= 10;
        const qint64 rest = thousandths % divisor;
        thousandths = thousandths / divisor + (rest * 2 >= divisor ? 1 : 0);
    }
    return Money(std::signbit(yuan) ? -thousandths : thousandths);
}

std::optional<Money> Money::fromVariant(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::LongLong: {
        const qint64 yuan = value.toLongLong();
        if (yuan > kMax / 1000 || yuan < -(kMax / 1000))
            return std::nullopt;
        return Money(yuan * 1000);
    }
    case QMetaType::Float:
    case QMetaType::Double: return fromDouble(value.toDouble());
    case QMetaType::QString: return fromDecimal(value.toString().trimmed().toLatin1());
    case QMetaType::QByteArray: return fromDecimal(value.toByteArray().trimmed());
    default:
        if (value.metaType() == QMetaType::fromType<Money>())
            return value.value<Money>();
        return std::nullopt;
    }
}

QByteArray Money::toDecimal() const
{
    const bool negative = m_thousandths < 0;
    // Through the unsigned type, so that the smallest value has a magnitude too.
    const quint64 magnitude = negative ? 0 - quint64(m_thousandths) : quint64(m_thousandths);
    QByteArray text = negative ? QByteArray("-") : QByteArray();
    text += QByteArray::number(magnitude / 1000);
    quint64 fraction = magnitude % 1000;
    if (fraction != 0) {
        int places = 3;
        while (fraction % 10 == 0) {
            fraction /= 10;
            --places;
        }
        text += '.' + QByteArray::number(fraction).rightJustified(places, '0');
    }
    return text;
}

void registerMoneyType()
{
    static const bool registered = [] {
        QMetaType::registerConverter<Money, double>(&Money::toDouble);
        QMetaType::registerConverter<Money, QString>(&Money::toString);
        // Whole yuan, half away from zero, as a double field reads as an integer.
        QMetaType::registerConverter<Money, qlonglong>([](const Money& m) {
            const qint64 rest = m.thousandths() % 1000;
            return qlonglong(m.thousandths() / 1000 + (rest >= 500 ? 1 : rest <= -500 ? -1 : 0));
        });
        return true;
    }();
    Q_UNUSED(registered);
}

namespace {
// Registered before any value is read, whichever program links the data layer.
[[maybe_unused]] const bool kMoneyRegistered = (registerMoneyType(), true);
} // namespace

} // namespace data
