/*
 * Turns field values into display text under masks such as "#,##0.00". Numbers are first held as a
 * Decimal: a string of significant digits plus the position of the decimal point. parseNumberMask
 * splits a mask into literal prefix, digit pattern and suffix. formatDecimal then rounds the
 * Decimal to the pattern's decimals, pads it, groups it and wraps it in the literals.
 * applyDisplayMask picks the route by mask and value type: date masks first, then amounts, whole
 * numbers, and anything that converts to a double.
 */
#include "toolkit/DisplayMask.h"

#include <QDate>
#include <QDateTime>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace toolkit {

namespace {

struct NumberMask {
    QString prefix;
    QString suffix;
    int minIntegerDigits = 0;
    int minDecimals = 0;
    int maxDecimals = 0;
    bool thousands = false;
};

// The prefix runs up to the first pattern character and the suffix starts after the first run of
// them. For example, "￥#,##0.000" gives prefix "￥", thousands on, minIntegerDigits 1 and
// minDecimals = maxDecimals = 3, while "0.###" gives 1, 0 and 3.
NumberMask parseNumberMask(const QString& mask)
{
    NumberMask parsed;
    const auto isPattern = [](QChar c) { return c == '#' || c == '0' || c == ',' || c == '.'; };
    int start = 0;
    while (start < mask.size() && !isPattern(mask.at(start)))
        ++start;
    int end = start;
    while (end < mask.size() && isPattern(mask.at(end)))
        ++end;
    parsed.prefix = mask.left(start);
    parsed.suffix = mask.mid(end);
    const QString pattern = mask.mid(start, end - start);
    const int dot = pattern.indexOf(QLatin1Char('.'));
    const QString integerPart = dot < 0 ? pattern : pattern.left(dot);
    const QString decimalPart = dot < 0 ? QString() : pattern.mid(dot + 1);
    parsed.thousands = integerPart.contains(QLatin1Char(','));
    parsed.minIntegerDigits = int(integerPart.count(QLatin1Char('0')));
    parsed.minDecimals = int(decimalPart.count(QLatin1Char('0')));
    parsed.maxDecimals = parsed.minDecimals + int(decimalPart.count(QLatin1Char('#')));
    return parsed;
}

// Puts a comma before each digit that has a multiple of three digits from it to the end: for
// "1234567", i=1 (six left) and i=4 (three left) give "1,234,567". Expects digits only, with no
// sign.
QString groupThousands(const QString& digits)
{
    QString out;
    const int n = int(digits.size());
    for (int i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += QLatin1Char(',');
        out += digits.at(i);
    }
    return out;
}

QString formatDecimal(Decimal d, const NumberMask& m)
{
    d.roundToDecimals(m.maxDecimals);
    QString integerDigits;
    // Places past the stored digits are zeros: "12" with point 4 gives "1200". When point <= 0
    // nothing is added here, and only minIntegerDigits pads the integer part.
    for (int i = 0; i < d.point; ++i)
        integerDigits += QLatin1Char(i < d.count ? d.digits[i] : '0');
    while (integerDigits.size() < m.minIntegerDigits)
        integerDigits.prepend(QLatin1Char('0'));
    if (m.thousands)
        integerDigits = groupThousands(integerDigits);
    QString decimals;
    // Starting at min(point, 0) writes the zeros between the point and the first digit: "5" with
    // point -1 gives i=-1 → '0' and i=0 → '5', so "05" (0.05).
    for (int i = std::min(d.point, 0); i < d.count; ++i)
        if (i >= d.point)
            decimals += QLatin1Char(i < 0 ? '0' : d.digits[i]);
    while (decimals.size() < m.minDecimals)
        decimals += QLatin1Char('0');
    QString number = integerDigits;
    if (!decimals.isEmpty())
        number += QLatin1Char('.') + decimals;
    // A number that rounds to zero shows no sign.
    const bool negative = d.negative && !d.isZero();
    // The sign goes before the prefix, as in "-￥1,234.500".
    return (negative ? QStringLiteral("-") : QString()) + m.prefix + number + m.suffix;
}

QString plainText(const Decimal& d)
{
    // plainSize is an upper bound, so the buffer is cut back to the end that writePlain returns.
    QByteArray text(d.plainSize(0), Qt::Uninitialized);
    text.truncate(d.writePlain(text.data(), 0) - text.constData());
    return QString::fromLatin1(text);
}

bool isWholeNumber(const QVariant& value)
{
    // Unsigned types are not listed and go through the double route.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long: return true;
    default: return false;
    }
}

bool looksLikeDateMask(const QString& mask)
{
    return mask.contains(QLatin1String("yy")) || mask.contains(QLatin1String("dd"));
}

} // namespace

Decimal Decimal::of(double value)
{
    Decimal d;
    // signbit makes -0.0 negative too, but a zero never shows its sign.
    d.negative = std::signbit(value);
    // The shortest text that reads back as the same double, e.g. "6.9225e+01".
    char text[48];
    const auto result = std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::scientific);
    const char* e = std::find(text, result.ptr, 'e');
    // Every character before 'e' except the point is a significant digit: 69.225 gives "69225",
    // exponent 1 and point 2. Zero gives "0" with point 1, which rounding then clears to count 0
    // and point 0.
    for (const char* c = text; c < e; ++c)
        if (*c != '.' && d.count < int(sizeof d.digits))
            d.digits[d.count++] = *c;
    int exponent = 0;
    // from_chars does not accept a leading '+', so it is stepped over.
    std::from_chars(e + 1 + (e + 1 < result.ptr && e[1] == '+' ? 1 : 0), result.ptr, exponent);
    d.point = exponent + 1;
    d.roundToDigits(std::numeric_limits<double>::digits10);
    return d;
}

Decimal Decimal::of(qint64 value)
{
    Decimal d;
    d.negative = value < 0;
    // Through the unsigned type, so that the smallest value has a magnitude too.
    const quint64 magnitude = d.negative ? 0 - quint64(value) : quint64(value);
    const auto result = std::to_chars(d.digits, d.digits + sizeof d.digits, magnitude);
    d.count = int(result.ptr - d.digits);
    d.point = d.count;
    // Only strips trailing zeros: 1200 becomes "12" with point 4.
    d.roundToDigits(d.count);
    return d;
}

Decimal Decimal::of(data::Money amount)
{
    // The thousandths are read as a whole number and the point is moved three places left: 12345
    // becomes "12345" with point 2, that is 12.345. Zero keeps point 0.
    Decimal d = of(amount.thousandths());
    if (d.count > 0)
        d.point -= 3;
    d.roundToDigits(d.count); // drops the trailing zeros
    return d;
}

void Decimal::roundToDecimals(int decimals)
{
    // The digit count is taken from the point: 1.0005 is "10005" with point 1, and three decimals
    // keep 4 digits; the fifth, '5', rounds up to "1001", that is 1.001.
    roundToDigits(point + decimals);
}

// Keeps the first n digits, rounding half away from zero on the next one, and drops trailing zeros.
void Decimal::roundToDigits(int n)
{
    if (n < count) {
        // With n < 0 even the first digit lies beyond the kept places, so the value becomes zero
        // without rounding up.
        const bool up = n >= 0 && digits[n] >= '5';
        count = std::max(n, 0);
        if (up) {
            int i = count - 1;
            while (i >= 0 && digits[i] == '9')
                digits[i--] = '0';
            if (i >= 0) {
                ++digits[i];
            } else {
                // All nines (or nothing kept): 0.9996 becomes 1.000, 0.0005 becomes 0.001.
                std::memmove(digits + 1, digits, size_t(count));
                digits[0] = '1';
                ++count;
                ++point;
            }
        }
    }
    while (count > 0 && digits[count - 1] == '0')
        --count;
    // Zero always has point 0, so every zero has the same form.
    if (count == 0)
        point = 0;
}

qsizetype Decimal::plainSize(int minDecimals) const
{
    // Sign, integer digits (at least one), point, decimals.
    return 3 + qsizetype(std::max(point, 0)) + qsizetype(std::max(count - point, 0)) + std::max(minDecimals, 0);
}

char* Decimal::writePlain(char* out, int minDecimals) const
{
    // A zero, however it was reached, is written without a minus.
    if (negative && count > 0)
        *out++ = '-';
    if (point <= 0)
        *out++ = '0';
    for (int i = 0; i < point; ++i)
        *out++ = i < count ? digits[i] : '0';
    // The point is written first and dropped by returning dot when no decimal follows, so 12 gives
    // "12".
    char* dot = out;
    *out++ = '.';
    int decimals = 0;
    for (int i = std::min(point, 0); i < count; ++i)
        if (i >= point) {
            *out++ = i < 0 ? '0' : digits[i];
            ++decimals;
        }
    for (; decimals < minDecimals; ++decimals)
        *out++ = '0';
    return decimals == 0 ? dot : out;
}

QString formatNumber(double value, const QString& mask)
{
    // NaN and infinities give an empty text.
    if (!std::isfinite(value))
        return QString();
    return formatDecimal(Decimal::of(value), parseNumberMask(mask));
}

QString formatMoney(data::Money amount, const QString& mask)
{
    return formatDecimal(Decimal::of(amount), parseNumberMask(mask));
}

QString formatPlainNumber(double value)
{
    return std::isfinite(value) ? plainText(Decimal::of(value)) : QString();
}

QString applyDisplayMask(const QVariant& value, const QString& mask)
{
    if (!value.isValid() || value.isNull())
        return QString();
    if (mask.isEmpty()) {
        if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
            return formatPlainNumber(value.toDouble());
        return value.toString();
    }
    if (looksLikeDateMask(mask)) {
        // A date comes from a QDate, from a QDateTime's date, or else from the first ten
        // characters of the text read as yyyy-MM-dd; when none of these is valid, the value's own
        // text is shown.
        QDate date = value.typeId() == QMetaType::QDate ? value.toDate() : QDate();
        if (value.typeId() == QMetaType::QDateTime)
            date = value.toDateTime().date();
        if (!date.isValid())
            date = QDate::fromString(value.toString().left(10), QStringLiteral("yyyy-MM-dd"));
        return date.isValid() ? date.toString(mask) : value.toString();
    }
    // Amounts and whole numbers are tested before the double conversion so that they keep every
    // digit.
    if (value.metaType() == QMetaType::fromType<data::Money>())
        return formatMoney(value.value<data::Money>(), mask);
    if (isWholeNumber(value))
        return formatDecimal(Decimal::of(qint64(value.toLongLong())), parseNumberMask(mask));
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok ? formatNumber(number, mask) : value.toString();
}

} // namespace toolkit
