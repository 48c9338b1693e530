/*
 * Turns a Report's bands into paginated layouts. Prepare snapshots the page settings and bands
 * into a shared Data block, resolves each field's dataset column, totals the expressions, and then
 * walks the rows to record, page by page, which band stands at which height. A ReportLayout holds
 * only those placements. page() builds one page's elements on request, reading detail values from
 * the dataset at that moment, so the dataset must not change between Prepare and the last page()
 * call. The element factories fill ReportElement for each kind, and the two free functions supply
 * the print-date text and an estimated text width for zero-width boxes.
 */
#include "toolkit/ReportEngine.h"

#include "data/DataSet.h"
#include "data/DataSource.h"
#include "toolkit/DisplayMask.h"

#include <vector>

namespace toolkit {

QSizeF ReportPageSettings::paperSize() const
{
    const QSizeF portrait = QPageSize(paper).size(QPageSize::Millimeter);
    // QPageSize reports portrait dimensions, so landscape swaps them: A4's 210×297 mm becomes
    // 297×210 mm.
    return orientation == QPageLayout::Landscape ? portrait.transposed() : portrait;
}

ReportElement ReportElement::makeLabel(const QString& name, const QString& text, const QRectF& rect,
                                       Qt::Alignment alignment, double pointSize)
{
    ReportElement e;
    e.kind = ReportElementKind::Label;
    e.name = name;
    e.text = text;
    e.rect = rect;
    e.alignment = alignment;
    e.pointSize = pointSize;
    return e;
}

// pointSize is not set here, so a data field keeps the default 11 points.
ReportElement ReportElement::makeField(const QString& name, const QString& field, const QRectF& rect,
                                       const QString& mask, Qt::Alignment alignment)
{
    ReportElement e;
    e.kind = ReportElementKind::DataField;
    e.name = name;
    e.field = field;
    e.rect = rect;
    e.mask = mask;
    e.alignment = alignment;
    return e;
}

ReportElement ReportElement::makeSystem(const QString& name, ReportSystemValue value, const QRectF& rect,
                                        Qt::Alignment alignment)
{
    ReportElement e;
    e.kind = ReportElementKind::SystemValue;
    e.name = name;
    e.system = value;
    e.rect = rect;
    e.alignment = alignment;
    return e;
}

// An Expression element: Prepare sums the field's column over the detail rows, or over a group's
// rows when the band is a group band.
ReportElement ReportElement::makeSum(const QString& name, const QString& field, const QRectF& rect, const QString& mask,
                                     Qt::Alignment alignment, double pointSize)
{
    ReportElement e;
    e.kind = ReportElementKind::Expression;
    e.name = name;
    e.field = field;
    e.rect = rect;
    e.mask = mask;
    e.alignment = alignment;
    e.pointSize = pointSize;
    return e;
}

ReportElement ReportElement::makeRule(const QString& name, ReportRuleShape shape, const QRectF& rect)
{
    ReportElement e;
    e.kind = ReportElementKind::Rule;
    e.name = name;
    e.shape = shape;
    e.rect = rect;
    return e;
}

QString reportDateTimeText(const QDateTime& now)
{
    const QString date = now.date().toString(QStringLiteral("yyyy-MM-dd"));
    // QTime(0, 0) also compares milliseconds, so only exactly midnight drops the time. Otherwise
    // the hour is unpadded, e.g. " 9:05:07".
    if (now.time() == QTime(0, 0))
        return date;
    return date + QLatin1Char(' ') + now.time().toString(QStringLiteral("H:mm:ss"));
}

double reportTextWidthMm(const QString& text, double pointSize)
{
    // Converts the point size to millimetres: 11 pt gives 11 × 25.4 / 72 ≈ 3.88 mm per em.
    const double em = pointSize * 25.4 / 72.0;
    double width = 0.0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A surrogate pair counts once: the high half is counted as wide and the low half is
        // skipped.
        if (c.isLowSurrogate())
            continue;
        const char16_t u = c.unicode();
        // Any supplementary-plane character and any code unit in these ranges takes a full em, and
        // everything else takes half. At 11 pt, "ab" measures 3.88 mm and two wide characters
        // measure 7.76 mm.
        const bool wide = c.isHighSurrogate() || (u >= 0x2E80 && u < 0xA4D0) || (u >= 0xAC00 && u < 0xD7A4) ||
                          (u >= 0xF900 && u < 0xFB00) || (u >= 0xFE30 && u < 0xFE50) || (u >= 0xFF00 && u < 0xFF61) ||
                          (u >= 0xFFE0 && u < 0xFFE7);
        width += wide ? em : em / 2.0;
    }
    return width;
}

struct ReportLayout::Data {
    // One band as placed on a page: the index into bands and its top in millimetres from the
    // paper's top edge.
    struct PlacedBand {
        int band;
        double top;
        int row;        // detail: dataset row, -1 for the empty line; group bands: the group's first row
        int group = -1; // group bands: index into groupSums
    };
    ReportPageSettings settings;
    QList<ReportBand> bands;
    QPointer<data::DataSet> dataSet;
    QDateTime now;
    int rowCount = 0;
    std::vector<std::vector<int>> columns;           // [band][element]: dataset column of a data field, or -1
    std::vector<std::vector<data::Money>> sums;      // [band][element]: total of an expression
    std::vector<std::vector<int>> groupSlots;        // [band][element]: slot of a group expression's total, or -1
    std::vector<std::vector<data::Money>> groupSums; // [group][slot]
    // [page][n]: the placed bands in placement order. The page footer is appended last, at its
    // fixed height.
    std::vector<std::vector<PlacedBand>> pages;
};

// Copies share one Data block, which is never modified after Prepare. A default-made layout has
// zero pages.
ReportLayout::ReportLayout() : d(std::make_shared<Data>()) {}
ReportLayout::~ReportLayout() = default;
ReportLayout::ReportLayout(const ReportLayout&) = default;
ReportLayout& ReportLayout::operator=(const ReportLayout&) = default;

int ReportLayout::pageCount() const
{
    return int(d->pages.size());
}
QSizeF ReportLayout::paperSize() const
{
    return d->settings.paperSize();
}
const ReportPageSettings& ReportLayout::settings() const
{
    return d->settings;
}
int ReportLayout::rowCount() const
{
    return d->rowCount;
}

ReportPage ReportLayout::page(int index) const
{
    ReportPage page;
    // Out-of-range indexes give an empty page whose number stays 0.
    if (index < 0 || index >= pageCount())
        return page;
    page.number = index + 1;
    const data::DataSet* set = d->dataSet.data();
    for (const Data::PlacedBand& placed : d->pages[size_t(index)]) {
        const ReportBand& band = d->bands.at(placed.band);
        for (int i = 0; i < band.elements.size(); ++i) {
            const ReportElement& el = band.elements.at(i);
            ReportPlacedElement out;
            out.band = band.name;
            out.name = el.name;
            out.kind = el.kind;
            out.shape = el.shape;
            out.alignment = el.alignment;
            out.pointSize = el.pointSize;
            // Only detail bands report a row. Group bands read placed.row for their data fields,
            // but their out.row stays -1.
            if (band.type == ReportBandType::Detail)
                out.row = placed.row;
            switch (el.kind) {
            case ReportElementKind::Label: out.text = el.text; break;
            case ReportElementKind::DataField: {
                const int column = d->columns[size_t(placed.band)][size_t(i)];
                // Fields of bands placed with row -1 (headers, footers, summary, the empty detail
                // line), unresolved fields and a dataset that no longer exists all give empty
                // text.
                if (set && placed.row >= 0 && column >= 0)
                    out.text = applyDisplayMask(set->value(placed.row, column), el.mask);
                break;
            }
            case ReportElementKind::SystemValue:
                switch (el.system) {
                case ReportSystemValue::DateTime: out.text = reportDateTimeText(d->now); break;
                case ReportSystemValue::PageNumber: out.text = QString::number(page.number); break;
                case ReportSystemValue::RowCount: out.text = QString::number(d->rowCount); break;
                }
                break;
            case ReportElementKind::Expression: {
                // A group band's expression with a slot reads its own group's total. Any other
                // expression reads the whole-report sum, which stays a default Money when the
                // column was not found or the band is a group band.
                const int slot = d->groupSlots[size_t(placed.band)][size_t(i)];
                const data::Money total = slot >= 0 && placed.group >= 0
                                              ? d->groupSums[size_t(placed.group)][size_t(slot)]
                                              : d->sums[size_t(placed.band)][size_t(i)];
                if (el.totalText)
                    out.text = el.totalText(total);
                else
                    out.text = el.mask.isEmpty() ? total.toString() : formatMoney(total, el.mask);
                break;
            }
            case ReportElementKind::Rule: break;
            }
            // Element rectangles are band-relative, so they shift right by the left margin and
            // down by the band's placed top.
            QRectF rect = el.rect.translated(d->settings.leftMargin, placed.top);
            // A zero or negative width means "as wide as the text", estimated in the Song face.
            // Rules keep the width they were given.
            if (rect.width() <= 0.0 && el.kind != ReportElementKind::Rule)
                rect.setWidth(reportTextWidthMm(out.text, el.pointSize));
            out.rect = rect;
            page.elements.append(out);
        }
    }
    return page;
}

Report::Report(QObject* parent) : QObject(parent) {}
Report::~Report() = default;

void Report::setDataSource(data::DataSource* source)
{
    m_source = source;
}

data::DataSet* Report::dataSet() const
{
    return m_source ? m_source->dataSet() : nullptr;
}

ReportBand& Report::addBand(const QString& name, ReportBandType type, double height)
{
    ReportBand band;
    band.name = name;
    band.type = type;
    band.height = height;
    m_bands.append(band);
    // The returned reference points into m_bands, so a later append may invalidate it.
    return m_bands.last();
}

ReportBand* Report::band(const QString& name)
{
    // Gives the first band with this name, or nullptr if there is none.
    for (ReportBand& band : m_bands)
        if (band.name == name)
            return &band;
    return nullptr;
}

ReportLayout Report::Prepare(const QDateTime& now)
{
    // Runs before the snapshot, so changes it makes to the source, bands or settings take effect
    // in this layout.
    beforeGenerate();
    auto d = std::make_shared<ReportLayout::Data>();
    d->settings = m_settings;
    // Copies the settings and bands, so later edits to the Report do not alter a layout already
    // made.
    d->bands = m_bands;
    d->now = now;
    data::DataSet* set = dataSet();
    d->dataSet = set;
    const bool open = set && set->isActive();
    // A closed dataset counts as zero rows, and none of its fields are resolved below.
    d->rowCount = open ? set->recordCount() : 0;

    // Resolve the fields once and total the expressions over all detail rows; an expression of a
    // group band gets a slot for its group totals instead.
    d->columns.resize(size_t(m_bands.size()));
    d->sums.resize(size_t(m_bands.size()));
    d->groupSlots.resize(size_t(m_bands.size()));
    QList<int> slotColumns;
    for (int b = 0; b < m_bands.size(); ++b) {
        const ReportBand& band = m_bands.at(b);
        const bool groupBand = band.type == ReportBandType::GroupHeader || band.type == ReportBandType::GroupFooter;
        d->columns[size_t(b)].assign(size_t(band.elements.size()), -1);
        d->sums[size_t(b)].assign(size_t(band.elements.size()), data::Money());
        d->groupSlots[size_t(b)].assign(size_t(band.elements.size()), -1);
        for (int i = 0; i < band.elements.size(); ++i) {
            const ReportElement& el = band.elements.at(i);
            // When the dataset is closed, every column stays -1, so data fields print empty and
            // expressions print a default total.
            if (!open || (el.kind != ReportElementKind::DataField && el.kind != ReportElementKind::Expression))
                continue;
            const int column = set->findField(el.field);
            d->columns[size_t(b)][size_t(i)] = column;
            if (el.kind != ReportElementKind::Expression || column < 0)
                continue;
            // A group-band expression gets the next slot, and slotColumns records its column; the
            // per-group totals are computed later, one group at a time.
            if (groupBand) {
                d->groupSlots[size_t(b)][size_t(i)] = int(slotColumns.size());
                slotColumns.append(column);
                continue;
            }
            data::Money total;
            // Every other expression is totalled over all rows, whichever band type holds it.
            for (int row = 0; row < d->rowCount; ++row)
                total += data::summand(set->value(row, column));
            d->sums[size_t(b)][size_t(i)] = total;
        }
    }

    // Only the first band of each type takes part in pagination; later bands of the same type are
    // never placed.
    const auto firstBand = [this](ReportBandType type) {
        for (int b = 0; b < m_bands.size(); ++b)
            if (m_bands.at(b).type == type)
                return b;
        return -1;
    };
    const int pageHeader = firstBand(ReportBandType::PageHeader);
    const int columnHeader = firstBand(ReportBandType::ColumnHeader);
    const int detail = firstBand(ReportBandType::Detail);
    const int summary = firstBand(ReportBandType::Summary);
    const int pageFooter = firstBand(ReportBandType::PageFooter);
    const int groupHeader = firstBand(ReportBandType::GroupHeader);
    const int groupFooter = firstBand(ReportBandType::GroupFooter);
    const auto heightOf = [this](int b) { return b < 0 ? 0.0 : m_bands.at(b).height; };

    const QSizeF paper = m_settings.paperSize();
    // The page footer's fixed top: body bands must end at or above it. For example, on A4 portrait
    // with a 10 mm bottom margin and a 15 mm footer, this gives 297 − 10 − 15 = 272 mm.
    const double footerTop = paper.height() - m_settings.bottomMargin - heightOf(pageFooter);
    // Absorbs floating-point rounding, so a band that ends exactly at footerTop still fits.
    constexpr double kEpsilon = 1e-6;
    double y = 0.0;
    bool bodyStarted = false; // a band other than the headers stands on the current page

    const auto place = [&](int b, int row, int group = -1) {
        d->pages.back().push_back({b, y, row, group});
        y += heightOf(b);
    };
    const auto startPage = [&]() {
        // Each page restarts at the top margin. The page header is skipped on page one unless
        // pageHeaderOnFirstPage is set; the column header goes on every page.
        d->pages.emplace_back();
        y = m_settings.topMargin;
        bodyStarted = false;
        if (pageHeader >= 0 && (d->pages.size() > 1 || m_settings.pageHeaderOnFirstPage))
            place(pageHeader, -1);
        if (columnHeader >= 0)
            place(columnHeader, -1);
    };
    const auto endPage = [&](bool last) {
        // Placed at footerTop rather than at y, and y is not advanced. The last page gets a footer
        // only when pageFooterOnLastPage is set.
        if (pageFooter >= 0 && (!last || m_settings.pageFooterOnLastPage))
            d->pages.back().push_back({pageFooter, footerTop, -1});
    };
    // A band that does not fit above the page footer goes to a new page, unless the page holds
    // nothing but its headers (a band taller than a page is printed where it falls).
    const auto placeBody = [&](int b, int row, int group = -1) {
        // bodyStarted ensures each page takes at least one body band, so a band taller than the
        // page does not start new pages endlessly.
        if (bodyStarted && y + heightOf(b) > footerTop + kEpsilon) {
            endPage(false);
            startPage();
        }
        place(b, row, group);
        bodyStarted = true;
    };

    // With no rows and printIfEmpty set, this yields one detail line with row -1. With no rows
    // otherwise, the result is no pages at all.
    const int detailLines = d->rowCount > 0 ? d->rowCount : (m_settings.printIfEmpty ? 1 : 0);
    // Grouping needs rows: an empty dataset falls to the plain branch, where group bands are not
    // placed.
    if (groupHeader >= 0 && d->rowCount > 0) {
        const ReportBand& header = m_bands.at(groupHeader);
        QList<int> keyColumns;
        for (const QString& field : header.groupFields)
            keyColumns.append(set->findField(field));
        // Key fields that were not found are skipped, so when none are found every row joins one
        // group. Two strings are compared case-insensitively, and any other pair uses QVariant
        // equality.
        const auto sameGroup = [&](int row, int before) {
            for (int column : keyColumns) {
                if (column < 0)
                    continue;
                const QVariant a = set->value(row, column);
                const QVariant b = set->value(before, column);
                if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString) {
                    if (a.toString().compare(b.toString(), Qt::CaseInsensitive) != 0)
                        return false;
                } else if (a != b) {
                    return false;
                }
            }
            return true;
        };
        // The room below the headers of a page that is not the first.
        const double pageRoom = footerTop - m_settings.topMargin - heightOf(pageHeader) - heightOf(columnHeader);
        startPage();
        int start = 0;
        // Splits the rows into runs of consecutive equal keys: keys "A", "a", "B" give rows 0–1 as
        // group 0 and row 2 as group 1.
        while (start < d->rowCount) {
            int end = start + 1;
            while (end < d->rowCount && sameGroup(end, end - 1))
                ++end;
            const int group = int(d->groupSums.size());
            std::vector<data::Money> totals(size_t(slotColumns.size()));
            for (int s = 0; s < slotColumns.size(); ++s)
                for (int row = start; row < end; ++row)
                    totals[size_t(s)] += data::summand(set->value(row, slotColumns.at(s)));
            d->groupSums.push_back(std::move(totals));

            // The whole group's height, assuming one detail band per row. A missing band counts as
            // 0 mm.
            const double height = heightOf(groupHeader) + (end - start) * heightOf(detail) + heightOf(groupFooter);
            // The page breaks early only if the group would fit on a fresh page. With 242 mm of
            // room, a 300 mm group stays where it falls and placeBody splits it.
            if (header.keepTogether && bodyStarted && y + height > footerTop + kEpsilon &&
                height <= pageRoom + kEpsilon) {
                endPage(false);
                startPage();
            }
            // Group header and footer carry the group's first row and its index into groupSums.
            placeBody(groupHeader, start, group);
            if (detail >= 0)
                for (int row = start; row < end; ++row)
                    placeBody(detail, row, group);
            if (groupFooter >= 0)
                placeBody(groupFooter, start, group);
            start = end;
        }
        if (summary >= 0)
            placeBody(summary, -1);
        // The summary follows the last group, and the closing page's footer obeys
        // pageFooterOnLastPage.
        endPage(true);
    } else if (detailLines > 0) {
        startPage();
        if (detail >= 0)
            for (int row = 0; row < detailLines; ++row)
                placeBody(detail, d->rowCount > 0 ? row : -1);
        if (summary >= 0)
            placeBody(summary, -1);
        endPage(true);
    }

    ReportLayout layout;
    // Hands the mutable Data over as shared_ptr<const Data>, so layouts can no longer change it.
    layout.d = d;
    return layout;
}

} // namespace toolkit
