#pragma once

#include <QChar>
#include <QLocale>
#include <QString>
#include <optional>

namespace platform::text {

// The user's regional settings for numbers, amounts, dates and times, taken from the locale.
// The defaults are the en-US conventions, which stand wherever a locale gives none.
struct RegionalSettings {
    QChar DecimalSeparator = u'.';
    QChar ThousandSeparator = u',';
    QString CurrencyString = QStringLiteral("$");
    QChar DateSeparator = u'/';
    QChar TimeSeparator = u':';
};

// The settings of locale: the en-US conventions under the C locale; otherwise the locale's
// own, with the en-US one for each that it lacks, and as date and time separators only
// characters that can be typed as one.
RegionalSettings RegionalSettingsOf(const QLocale& locale);

// The settings in force: the override when one is set, else the user's locale.
RegionalSettings Regional();

// Tests set other settings (for example "," as decimal and "." as thousand separator);
// nothing goes back to the locale.
void SetRegionalOverride(std::optional<RegionalSettings> settings);

}  // namespace platform::text
