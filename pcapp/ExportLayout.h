#pragma once

#include <QChar>
#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>
#include <vector>

// What one column of an export file holds. The options dialog numbers the kinds the same way.
enum class TColumnKind : std::uint8_t {
    Nothing = 0,
    Barcode = 1,
    Description = 2,
    Price = 3,
    StockOnHand = 4,
    CountedQuantity = 5,
    UserField = 6,
};

// Which field goes into which of the 99 columns (0: not written), and which are written.
struct TColumnSettings {
    int BarcodePos = 1;
    bool WriteDesc = false;
    int DescPos = 0;
    bool WritePrice = false;
    int PricePos = 0;
    bool WriteSOHQty = false;
    int SOHQtyPos = 0;
    bool WriteCountQty = true;
    int CountQtyPos = 2;
    bool WriteUserField = false;
    int UserFieldPos = 0;
};

// How the barcode or the user field is quoted: a double quote on each side, and an equals sign
// in front of them as well (only together with the quotes) so spreadsheets keep it as text.
struct TQuoting {
    bool DoubleQuotes = false;
    bool EqualsSign = false;
};

// The values of one record as they go into its export line; Description already quoted for a
// comma-separated file.
struct TExportFields {
    QStringView Barcode;
    QStringView Description;
    QStringView Price;
    QStringView StockOnHand;
    double Quantity = 0;
};

// The column table of an export file with its quoting and user field.
class TExportLayout {
public:
    static constexpr int kColumnCount = 99;

    // Fields are placed in the order barcode, description, price, stock on hand, counted
    // quantity, user field; a later field on the same column takes it. A position outside
    // 1 to 99 places nothing, so nothing lands outside the 99 columns.
    TExportLayout(const TColumnSettings& columns, TQuoting barcodeQuoting, TQuoting userFieldQuoting,
                  const QString& userFieldValue, QChar decimalSeparator);

    // The layout the PC program's settings give now, with the user's decimal separator.
    static TExportLayout FromSettings();

    TColumnKind Column(int column) const { return m_columns.at(static_cast<size_t>(column)); }
    bool Writes(TColumnKind kind) const;

    // Appends the export line of one record, without its line end: each column's text followed
    // by a comma, then every comma at the end of the line removed.
    void AppendLine(QString& out, const TExportFields& fields) const;

private:
    struct PlacedColumn {
        int column;
        TColumnKind kind;
    };

    std::array<TColumnKind, kColumnCount + 1> m_columns{};  // index 0 unused
    std::vector<PlacedColumn> m_placed;                     // the filled columns in order
    TQuoting m_barcodeQuoting;
    QString m_userFieldText;  // quoted already
    QChar m_decimalSeparator;
};

// value with the quoting applied; quotes inside value are not doubled.
QString QuoteValue(QStringView value, TQuoting quoting);
