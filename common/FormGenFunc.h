#pragma once

#include "platform/base/Exception.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

// A text that does not read as a date and time.
class EConvertError : public platform::Exception {
public:
    using Exception::Exception;
};

// The text and number helpers of the programs: splitting one line of delimited text into the
// result list FFieldList, quoting a value for a comma-separated file, number and currency tests
// under the user's regional settings, file size, a printable-text test, a key lookup and a
// day-month-year date reader. Its only state is the result list of the last split.
//
// Calling order for a split: split, read FFieldList (size() and fields by index from 0), then
// DestroyStringResultList(), also after a split that returned false; then the next split.
class TFrmGenFunc {
public:
    TFrmGenFunc();
    ~TFrmGenFunc();
    TFrmGenFunc(const TFrmGenFunc&) = delete;
    TFrmGenFunc& operator=(const TFrmGenFunc&) = delete;

    static constexpr const char* kCaption = "FrmGenFunc";

    // A day-month-year date with an optional time, read with the user's date and time
    // separators. Throws EConvertError "'<DTStr>' is not a valid date and time".
    static QDateTime VornsStrToDateTime(const QString& DTStr);

    // ValStr becomes the text after the first occurrence of KeyStr up to the next ";" (or the
    // end). False, with an empty ValStr, when KeyStr is empty or not found.
    static bool GetValue(const QString& SearchStr, const QString& KeyStr, QString& ValStr);

    // Releases the result list of the last split.
    void DestroyStringResultList();

    // Comma-separated fields with double-quote rules. False for an empty s.
    bool BreakCommaDelimitedString(const QString& s);

    // The size of the file in bytes; 0 when it cannot be opened or is not a file. Sizes beyond
    // the 32-bit range read as the largest 32-bit value.
    static std::int32_t GetFilesize(const QString& FileName);

    // Fields separated by "|"; no quoting. False for an empty s.
    bool BreakPipeDelimitedString(const QString& s);

    // Turns InStr into its form for a comma-separated file: doubled quotes, and quotes around
    // it when it holds a control character, DEL, a comma or a double quote.
    static void StringToCSVString(QString& InStr);

    // False when InStr holds "|" or a control character, DEL, or (without AllowExtendedASCII)
    // any character above 126.
    static bool IsStringValid(const QString& InStr, bool AllowExtendedASCII);

    // Fields separated by TAB; no quoting. False for an empty s.
    bool BreakTabDelimitedString(const QString& s);

    static QString RemoveThousandSeparator(const QString& InStr);
    static QString RemoveCurrencyChars(const QString& InStr);

    // A currency amount under the regional settings: the number rule after removing the
    // currency string and thousand separators, times 10000 within the signed 64-bit range.
    static bool IsValidCurrencyStr(const QString& InStr);

    // A number under the regional settings: the number rule after removing thousand
    // separators, within the double range.
    static bool IsValidFloatStr(const QString& InStr);

    // The fields of the last split, first field first; null before the first split and after
    // DestroyStringResultList().
    std::unique_ptr<QStringList> FFieldList;

private:
    void NewResultList();
    bool BreakDelimitedString(const QString& s, QChar separator);
    // A released list kept for the next split, so splitting many lines allocates once.
    std::unique_ptr<QStringList> m_spareList;
};

extern TFrmGenFunc* FrmGenFunc;
