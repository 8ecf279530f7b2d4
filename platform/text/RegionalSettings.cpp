#include "platform/text/RegionalSettings.h"

namespace platform::text {

namespace {

std::optional<RegionalSettings>& Override() {
    static std::optional<RegionalSettings> settings;
    return settings;
}

// A character that can stand between the numbers of a date or a time: punctuation or a
// symbol. Letters belong to the fields; blanks and invisible marks (ar_EG's pattern puts
// U+200F, a right-to-left mark, before each "/") are no separator one can type.
bool CanSeparate(QChar c) { return c.isPunct() || c.isSymbol(); }

// The first separator in a Qt date or time pattern, outside its quoted text, or fallback when
// there is none (day, month name and year between blanks).
QChar FirstSeparator(const QString& format, QChar fallback) {
    bool quoted = false;
    for (QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        else if (!quoted && CanSeparate(c))
            return c;
    }
    return fallback;
}

}  // namespace

RegionalSettings RegionalSettingsOf(const QLocale& locale) {
    RegionalSettings settings;  // the en-US conventions
    // The C and POSIX locales (LANG unset, C, C.UTF-8, POSIX) name no conventions of their own.
    if (locale.language() == QLocale::C) return settings;
    if (!locale.decimalPoint().isEmpty()) settings.DecimalSeparator = locale.decimalPoint().front();
    if (!locale.groupSeparator().isEmpty()) settings.ThousandSeparator = locale.groupSeparator().front();
    const QString currency = locale.currencySymbol(QLocale::CurrencySymbol);
    if (!currency.isEmpty()) settings.CurrencyString = currency;
    settings.DateSeparator = FirstSeparator(locale.dateFormat(QLocale::ShortFormat), settings.DateSeparator);
    settings.TimeSeparator = FirstSeparator(locale.timeFormat(QLocale::ShortFormat), settings.TimeSeparator);
    return settings;
}

// The locale is read once, as the programs read their regional settings at start-up; looking
// it up at every call would cost more than the number tests that ask for it.
RegionalSettings Regional() {
    static const RegionalSettings fromLocale = RegionalSettingsOf(QLocale::system());
    return Override() ? *Override() : fromLocale;
}

void SetRegionalOverride(std::optional<RegionalSettings> settings) { Override() = std::move(settings); }

}  // namespace platform::text
