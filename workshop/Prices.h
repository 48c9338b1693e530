#pragma once

#include "data/Error.h"
#include "data/Money.h"
#include "data/UnitOfWork.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

namespace data {
class Connection;
} // namespace data

// Step names and prices applied to a month's piece-work records: the preview of what an application
// does, and the applications themselves, each in one unit of work that holds the month alone
// (MonthHold::Pricing) and refuses a closed month (nothing written, not even the steps).
namespace workshop {

// A step row of the step list whose name or price the clerk changed.
struct StepChange {
    QVariant id;
    QVariant name;  // text, or empty (null)
    QVariant price; // a number, or empty (null) for an unpriced step
    // The row's version when the step list was read (none on a file): the row is written only
    // while it still holds it.
    QVariant version;
};

// What a price application will do to a month, read before it is made.
struct PricePreviewRow {
    QString dept, machine, worker;
    qint64 records = 0; // the worker's records whose price the application changes
    data::Money before; // the worker's wage of the month as stored
    data::Money after;  // the same once the prices are applied
};
struct PricePreview {
    qint64 records = 0;      // records whose price the application changes (a stored price or none)
    qint64 unchanged = 0;    // records of the applied steps that already hold their new price
    data::Money totalBefore; // the month's wage total, every worker's
    data::Money totalAfter;
    // The workers whose wage the application changes, the largest change (either way) first.
    QList<PricePreviewRow> workers;
    // The prices the preview applies, as read with it, by style number (case-folded): the style's
    // step count and the key, label, name and price of each of its steps 工序1..N. For a style's
    // save the typed names and prices too, under an empty number. The application goes ahead only
    // while they are still the same; the month's records may have changed meanwhile.
    QHash<QString, QString> prices;
};
// The same figures: workers, records and amounts (exactly), whatever the order.
// The prices are not compared.
bool SamePreview(const PricePreview& a, const PricePreview& b);

// The refusal of an application whose prices another clerk changed between its preview and itself.
inline const QString kPreviewOutdated = QStringLiteral("对不起，数据已被其他用户修改，请重新预览!");

// Refuses a closed month (kMonthClosedText) before its preview is read: the month is checked under
// a shared hold that ends at once, so that nobody waits while the preview is looked at.
data::Outcome checkMonthOpen(data::Connection* connection, const QDate& anyDay);

// The preview of a style's save: the step rows of changes with their typed prices in place of the
// stored ones, applied to the month of anyDay for the style with key productId. One statement over
// the month's records, read outside any transaction; nothing is written. The error of a failed
// statement, or none.
data::Error previewStylePrices(data::Connection* connection, const QVariant& productId,
                               const QList<StepChange>& changes, const QDate& anyDay, PricePreview* preview);
// The preview of the bulk update: every style's stored prices applied to the month. One statement.
data::Error previewMonthPrices(data::Connection* connection, const QDate& anyDay, PricePreview* preview);

// A style's save: writes the changed step rows (a line each, change::kEditStep), then applies the
// names and prices now stored for the style with key productId to its records of the month of
// anyDay. A step row that another clerk changed since it was read refuses the whole save
// (kChangedByOtherText).
// With shown (the preview the clerk accepted), the prices it applies are read again under the
// month's lock first: when they differ, nothing is written (kPreviewOutdated). Records of the
// month entered, edited or deleted since the preview are simply included; applied then receives
// the application's own figures, for the window to tell when they differ from shown.
data::Outcome saveStylePrices(data::Connection* connection, const QVariant& productId, const QList<StepChange>& changes,
                              const QDate& anyDay, const PricePreview* shown = nullptr,
                              PricePreview* applied = nullptr);

// The bulk update: applies the stored names and prices of every style to the records of the month
// of anyDay, style after style in key order. progress(done, total) is called once before the first
// style (done 0) and after each style. shown and applied: as for saveStylePrices; the prices
// compared are those of the styles with records in the month.
data::Outcome applyMonthPrices(data::Connection* connection, const QDate& anyDay,
                               const std::function<void(int done, int total)>& progress = {},
                               const PricePreview* shown = nullptr, PricePreview* applied = nullptr);

} // namespace workshop
