/*
 * Walks the count text line by line and skips deleted records. For every other record it converts
 * the quantity and hands the fields to the layout, which formats one export line; the caller's
 * counters change through the references they hold.
 */
#include "pcapp/CountRecordsExport.h"

#include "common/FormGenFunc.h"
#include "pcapp/CountQuantity.h"
#include "pcapp/CountRecord.h"
#include "platform/text/RegionalSettings.h"

void AppendExportLines(QStringView countText, const TExportLayout& layout, QString& out, TRecordCounters counters,
                       const TRecordCallbacks& callbacks) {
    // Read once per call, so every line of a run uses the same separator.
    const QChar decimalSeparator = platform::text::Regional().DecimalSeparator;
    const bool writesDescription = layout.Writes(TColumnKind::Description);
    QString description;
    ForEachLine(countText, [&](QStringView line) {
        const TCountRecord record = ParseCountRecord(line);
        if (record.IsDeleted()) {
            ++counters.Deleted;
        } else {
            // The quantity starts at 0 and stays 0 when its text does not convert.
            TExportFields fields{record.Barcode, {}, record.Price, record.StockOnHand, 0};
            if (const auto quantity = ConvertQuantity(record.Quantity, decimalSeparator)) {
                fields.Quantity = *quantity;
                ++counters.Ok;
            } else {
                if (callbacks.InvalidQuantity) callbacks.InvalidQuantity(line);
                ++counters.Error;
            }
            if (writesDescription) {
                // One buffer is reused for every line; it stays alive while AppendLine reads the
                // view taken of it.
                description = record.Description.toString();
                TFrmGenFunc::StringToCSVString(description);
                fields.Description = description;
            }
            layout.AppendLine(out, fields);
            out += QStringLiteral("\r\n");
        }
        if (callbacks.RecordDone) callbacks.RecordDone();
    });
}
