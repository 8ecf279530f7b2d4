/*
 * Turns a column table into comma-separated export lines. The constructor places each written
 * field in its column and lists the filled columns in ascending order. AppendLine walks that list,
 * adding a comma for each skipped column and quoting only the barcode and the user field.
 * FromSettings gathers the table and both quotings from the ini settings, and the decimal
 * separator from the regional settings.
 */
#include "pcapp/ExportLayout.h"

#include "common/FormIniFile.h"
#include "pcapp/GeneralNumberFormat.h"
#include "platform/text/RegionalSettings.h"

namespace {

void AppendQuoted(QString& out, QStringView value, TQuoting quoting) {
    // Without double quotes the equals sign is dropped as well, so EqualsSign on its own changes
    // nothing.
    if (!quoting.DoubleQuotes) {
        out += value;
        return;
    }
    if (quoting.EqualsSign) out += u'=';
    out += u'"';
    out += value;
    out += u'"';
}

}  // namespace

QString QuoteValue(QStringView value, TQuoting quoting) {
    QString out;
    AppendQuoted(out, value, quoting);
    return out;
}

TExportLayout::TExportLayout(const TColumnSettings& columns, TQuoting barcodeQuoting, TQuoting userFieldQuoting,
                             const QString& userFieldValue, QChar decimalSeparator)
    : m_barcodeQuoting(barcodeQuoting),
      m_userFieldText(QuoteValue(userFieldValue, userFieldQuoting)),
      m_decimalSeparator(decimalSeparator) {
    // A column that no field claims stays Nothing and never enters m_placed.
    m_columns.fill(TColumnKind::Nothing);
    auto place = [this](bool write, int position, TColumnKind kind) {
        // Position 0 (not written) and any position above 99 are ignored, so the index always
        // stays inside the array. The barcode is placed whenever its position is in range.
        if (write && position >= 1 && position <= kColumnCount) m_columns[static_cast<size_t>(position)] = kind;
    };
    // The order of these calls settles clashes. With the barcode and the counted quantity both at
    // column 2, the quantity keeps column 2 and no barcode is written.
    place(true, columns.BarcodePos, TColumnKind::Barcode);
    place(columns.WriteDesc, columns.DescPos, TColumnKind::Description);
    place(columns.WritePrice, columns.PricePos, TColumnKind::Price);
    place(columns.WriteSOHQty, columns.SOHQtyPos, TColumnKind::StockOnHand);
    place(columns.WriteCountQty, columns.CountQtyPos, TColumnKind::CountedQuantity);
    place(columns.WriteUserField, columns.UserFieldPos, TColumnKind::UserField);
    // Scanning the columns from 1 upward keeps m_placed ascending. AppendLine relies on this when
    // it counts the gap from the previous column.
    for (int column = 1; column <= kColumnCount; ++column)
        if (m_columns[static_cast<size_t>(column)] != TColumnKind::Nothing)
            m_placed.push_back({column, m_columns[static_cast<size_t>(column)]});
}

TExportLayout TExportLayout::FromSettings() {
    TColumnSettings columns;
    columns.BarcodePos = TFrmIniFile::IniGetBarcodePos();
    columns.WriteDesc = TFrmIniFile::IniGetWriteDescToFile();
    columns.DescPos = TFrmIniFile::IniGetDescPos();
    columns.WritePrice = TFrmIniFile::IniGetWritePriceToFile();
    columns.PricePos = TFrmIniFile::IniGetPricePos();
    columns.WriteSOHQty = TFrmIniFile::IniGetWriteSOHQtyToFile();
    columns.SOHQtyPos = TFrmIniFile::IniGetSOHQtyPos();
    columns.WriteCountQty = TFrmIniFile::IniGetWriteCountQtyToFile();
    columns.CountQtyPos = TFrmIniFile::IniGetCountQtyPos();
    columns.WriteUserField = TFrmIniFile::IniGetWriteUserFieldToFile();
    columns.UserFieldPos = TFrmIniFile::IniGetUserFieldPos();
    const QString userFieldValue = TFrmIniFile::IniGetUserFieldValue();
    const TQuoting barcodeQuoting{TFrmIniFile::IniGetUseDoubleQuotes(), TFrmIniFile::IniGetUseEqualsSign()};
    const TQuoting userFieldQuoting{TFrmIniFile::IniGetUseDoubleQuotesUserField(),
                                    TFrmIniFile::IniGetUseEqualsSignUserField()};
    return TExportLayout(columns, barcodeQuoting, userFieldQuoting, userFieldValue,
                         platform::text::Regional().DecimalSeparator);
}

bool TExportLayout::Writes(TColumnKind kind) const {
    for (const PlacedColumn& placed : m_placed)
        if (placed.kind == kind) return true;
    return false;
}

void TExportLayout::AppendLine(QString& out, const TExportFields& fields) const {
    const qsizetype lineStart = out.size();
    int previous = 0;
    for (const PlacedColumn& placed : m_placed) {
        // Each skipped column adds one comma. After column 1 and its comma, a field at column 4
        // adds two more, so its text follows the third comma.
        for (int gap = previous + 1; gap < placed.column; ++gap) out += u',';
        switch (placed.kind) {
        case TColumnKind::Nothing: break;
        case TColumnKind::Barcode: AppendQuoted(out, fields.Barcode, m_barcodeQuoting); break;
        case TColumnKind::Description: out += fields.Description; break;
        case TColumnKind::Price: out += fields.Price; break;
        case TColumnKind::StockOnHand: out += fields.StockOnHand; break;
        // Only the counted quantity is formatted as a number here, with the separator taken at
        // construction.
        case TColumnKind::CountedQuantity: AppendGeneralNumber(out, fields.Quantity, m_decimalSeparator); break;
        case TColumnKind::UserField: out += m_userFieldText; break;
        }
        out += u',';
        previous = placed.column;
    }
    // The empty columns after the last filled one add only commas, which go with the rest.
    qsizetype end = out.size();
    while (end > lineStart && out[end - 1] == u',') --end;
    // The scan stops at lineStart, so text already in out is kept. A last field that is empty or
    // ends in a comma loses those commas too: barcode "A" at column 1 with an empty description at
    // column 2 gives just "A".
    out.truncate(end);
}
