#include "platform/text/RegionalSettings.h"

#include <QLocale>

namespace platform::text {

namespace {

std::optional<RegionalSettings>& Override() {
    static std::optional<RegionalSettings> settings;
    return settings;
}

// The first character of format that is not a letter: the separator the locale's pattern uses.
QChar FirstSeparator(const QString& format, QChar fallback) {
    for (QChar c : format)
        if (!c.isLetter() && c != u'\'') return c;
    return fallback;
}

RegionalSettings FromLocale() {
    const QLocale locale = QLocale::system();
    RegionalSettings settings;
    settings.DecimalSeparator = locale.decimalPoint().isEmpty() ? QChar(u'.') : locale.decimalPoint().front();
    settings.ThousandSeparator = locale.groupSeparator().isEmpty() ? QChar(u',') : locale.groupSeparator().front();
    settings.CurrencyString = locale.currencySymbol(QLocale::CurrencySymbol);
    if (settings.CurrencyString.isEmpty()) settings.CurrencyString = QStringLiteral("$");
    settings.DateSeparator = FirstSeparator(locale.dateFormat(QLocale::ShortFormat), u'/');
    settings.TimeSeparator = FirstSeparator(locale.timeFormat(QLocale::ShortFormat), u':');
    return settings;
}

}  // namespace

// The locale is read once, as the programs read their regional settings at start-up; looking
// it up at every call would cost more than the number tests that ask for it.
RegionalSettings Regional() {
    static const RegionalSettings fromLocale = FromLocale();
    return Override() ? *Override() : fromLocale;
}

void SetRegionalOverride(std::optional<RegionalSettings> settings) { Override() = std::move(settings); }

}  // namespace platform::text
