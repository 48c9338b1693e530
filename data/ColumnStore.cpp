/*
 * Converts Qt values into the database's value kinds and keeps one column of a result in memory.
 * toDbValue is the single mapping: literal turns its result into SQL text, and ColumnStore::store
 * turns it into a typed slot that value later reads back. Texts and blobs are held once in the
 * strings table, and each row's slot holds that text's index. textRanks works out sort ranks for
 * the distinct texts only when a sort asks for them, and keeps them until intern adds a new text.
 */
#include "data/ColumnStore.h"

#include <QCollator>
#include <QDate>
#include <QLocale>

#include <algorithm>
#include <limits>
#include <numeric>

namespace data {

DbValue toDbValue(const QVariant& value)
{
    // Invalid and null variants both become the default DbValue, whose kind is KNull.
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong: return integerValue(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong number = value.toULongLong();
        // Unsigned numbers above qint64's maximum fall back to a double, which loses exactness:
        // 2^64−1 becomes 1.8446744073709552e19.
        if (number <= qulonglong(std::numeric_limits<qint64>::max()))
            return integerValue(qint64(number));
        return realValue(double(number));
    }
    case QMetaType::Float:
    case QMetaType::Double: return realValue(value.toDouble());
    case QMetaType::QByteArray: return bytesValue(KBlob, value.toByteArray());
    case QMetaType::QDate:
    case QMetaType::QDateTime: {
        // Dates are held as yyyy-MM-dd text; the program keeps no time of day.
        const QDate date = value.typeId() == QMetaType::QDate ? value.toDate() : value.toDateTime().date();
        // An invalid date is stored as null, not as an empty text.
        if (!date.isValid())
            return {};
        return bytesValue(KText, date.toString(QStringLiteral("yyyy-MM-dd")).toUtf8());
    }
    default:
        // Money is a custom type with no case of its own in the switch, so it is checked here
        // before the fallback to text.
        if (value.metaType() == QMetaType::fromType<Money>())
            return moneyValue(value.value<Money>());
        return bytesValue(KText, value.toString().toUtf8());
    }
}

// A value written into a statement for a reader, as SQL would spell it.
QString literal(const QVariant& value)
{
    const DbValue v = toDbValue(value);
    switch (v.kind) {
    case KInt: return QString::number(v.integer);
    // Fifteen significant digits: 0.1 is written as 0.1, not as 0.10000000000000001.
    case KReal: return QString::number(v.real, 'g', 15);
    case KMoney: return QString::fromLatin1(Money::fromThousandths(v.integer).toDecimal());
    case KText: {
        QString text = QString::fromUtf8(v.bytes);
        // Single quotes are doubled, so O'Neil is written as 'O''Neil'.
        text.replace(QLatin1Char('\''), QStringLiteral("''"));
        return QLatin1Char('\'') + text + QLatin1Char('\'');
    }
    // A blob of bytes 0x0a and 0xff is written as X'0AFF'.
    case KBlob: return QStringLiteral("X'") + QString::fromLatin1(v.bytes.toHex().toUpper()) + QLatin1Char('\'');
    default: return QStringLiteral("NULL");
    }
}

QVariant ColumnStore::value(int row) const
{
    const quint64 s = slot(row);
    switch (kind(row)) {
    // The slot holds the integer's bits unchanged, so a negative number reads back as the same
    // negative number.
    case KInt: return qlonglong(s);
    case KReal: return std::bit_cast<double>(s);
    case KMoney: return QVariant::fromValue(Money::fromThousandths(qint64(s)));
    // For texts and blobs, the slot is an index into strings.
    case KText: return QString::fromUtf8(strings[size_t(s)]);
    case KBlob: return strings[size_t(s)];
    default: return QVariant();
    }
}

void ColumnStore::store(int row, const QVariant& value)
{
    const DbValue v = toDbValue(value);
    switch (v.kind) {
    case KInt:
    case KMoney: set(row, v.kind, quint64(v.integer)); return;
    case KReal: set(row, KReal, std::bit_cast<quint64>(v.real)); return;
    case KText:
    case KBlob: set(row, v.kind, intern(v.bytes.constData(), int(v.bytes.size()))); return;
    default: set(row, KNull, 0); return;
    }
}

// Ranks of the distinct texts in the order a Chinese user expects, letter case ignored.
const std::vector<quint32>& ColumnStore::textRanks()
{
    // intern clears ranks whenever it adds a string, so equal sizes mean the cached ranks are
    // current.
    if (ranks.size() == strings.size())
        return ranks;
    std::vector<QString> texts;
    texts.reserve(strings.size());
    for (const QByteArray& s : strings)
        texts.push_back(QString::fromUtf8(s));
    QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<quint32> byOrder(strings.size());
    std::iota(byOrder.begin(), byOrder.end(), 0u);
    // Texts that begin with a Latin letter, digit or sign come before Chinese ones, as in the
    // lists users know; within each group the locale's order (pinyin for Chinese) holds.
    const auto group = [&texts](quint32 i) { return texts[i].isEmpty() || texts[i].at(0).unicode() < 0x80 ? 0 : 1; };
    const auto compare = [&](quint32 a, quint32 b) {
        const int ga = group(a);
        const int gb = group(b);
        return ga != gb ? ga - gb : collator.compare(texts[a], texts[b]);
    };
    std::stable_sort(byOrder.begin(), byOrder.end(), [&](quint32 a, quint32 b) { return compare(a, b) < 0; });
    ranks.assign(strings.size(), 0);
    quint32 rank = 0;
    for (size_t i = 0; i < byOrder.size(); ++i) {
        // The rank rises only where neighbours differ. This makes the ranks dense and gives equal
        // texts the same rank: "a", "A", "b" get 0, 0, 1.
        if (i > 0 && compare(byOrder[i - 1], byOrder[i]) != 0)
            ++rank;
        ranks[byOrder[i]] = rank;
    }
    return ranks;
}

} // namespace data
