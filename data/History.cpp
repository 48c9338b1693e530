#include "data/History.h"

#include "data/Money.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace {

// One value as JSON text: numbers as numbers, dates and texts as strings, an empty value as null.
QString jsonValue(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QStringLiteral("null");
    if (value.metaType() == QMetaType::fromType<data::Money>())
        return value.value<data::Money>().toString();
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return QString::number(value.toLongLong());
    case QMetaType::Double: return QString::number(value.toDouble(), 'g', 15);
    case QMetaType::QDate: return QLatin1Char('"') + value.toDate().toString(Qt::ISODate) + QLatin1Char('"');
    default: break;
    }
    // A JSON string with its quotes and escapes, as QJsonDocument writes it inside an array.
    const QByteArray array = QJsonDocument(QJsonArray{value.toString()}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace

QString MonthKey(const QDate& anyDay)
{
    return anyDay.toString(QStringLiteral("yyyy-MM"));
}

QStringList change::allKinds()
{
    return {kAddRecord, kEditRecord,  kDeleteRecord,     kAddStyle,   kEditStyle,   kDeleteStyle,
            kEditStep,  kApplyPrices, kCarryIntoRecords, kAddTeam,    kEditTeam,    kDeleteTeam,
            kAddWorker, kEditWorker,  kDeleteWorker,     kCloseMonth, kReopenMonth, kRestore};
}

QString ValuesText(const QStringList& columns, const QVariantList& values)
{
    QStringList pairs;
    for (qsizetype i = 0; i < columns.size(); ++i)
        pairs << jsonValue(columns.at(i)) + QLatin1Char(':') + jsonValue(values.value(i));
    return QLatin1Char('{') + pairs.join(QLatin1Char(',')) + QLatin1Char('}');
}
