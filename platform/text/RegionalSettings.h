#pragma once

#include <QChar>
#include <QString>
#include <optional>

namespace platform::text {

// The user's regional settings for numbers, amounts, dates and times, taken from the locale.
struct RegionalSettings {
    QChar DecimalSeparator = u'.';
    QChar ThousandSeparator = u',';
    QString CurrencyString = QStringLiteral("$");
    QChar DateSeparator = u'/';
    QChar TimeSeparator = u':';
};

// The settings in force: the override when one is set, else the user's locale.
RegionalSettings Regional();

// Tests set other settings (for example "," as decimal and "." as thousand separator);
// nothing goes back to the locale.
void SetRegionalOverride(std::optional<RegionalSettings> settings);

}  // namespace platform::text
