#pragma once

#include "pcapp/ExportLayout.h"

#include <QString>
#include <QStringView>
#include <cstdint>
#include <functional>

// Counts of the records of a run, as the progress window shows them.
struct TRecordCounters {
    std::int32_t& Ok;       // quantity converted
    std::int32_t& Deleted;  // marked deleted on the scanner, not exported
    std::int32_t& Error;    // quantity did not convert; exported with 0
};

struct TRecordCallbacks {
    // A record whose quantity did not convert, with its whole line as read.
    std::function<void(QStringView line)> InvalidQuantity;
    // After every record, deleted ones too.
    std::function<void()> RecordDone;
};

// Appends to out one export line, ended with CR LF, for each record of the count file text
// that is not marked deleted, in the order of the file, and counts the records.
void AppendExportLines(QStringView countText, const TExportLayout& layout, QString& out, TRecordCounters counters,
                       const TRecordCallbacks& callbacks);
