#pragma once

#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <vector>

// Stands in for a spreadsheet application driven by a program: a visible application whose new
// workbooks take cell values by address. On Show the workbooks are saved as .xlsx files in a
// folder of their own and opened with the desktop's associated spreadsheet program.
namespace platform::spreadsheet {

// The cell an address such as "A1" or "AD12" names.
struct CellPosition {
    int row = 0;     // from 0
    int column = 0;  // from 0
};

// The column name of a column index from 0: "A" to "Z", then "AA", "AB", ...
QString ColumnName(int column);

// Reads an address of column letters and a row number from 1; throws platform::Exception for an
// address that names no cell.
CellPosition ParseCellAddress(const QString& address);

class Workbook {
public:
    // Every cell of the workbook, written or not, in the text number format "@", so values such
    // as 000123 stay as they are typed.
    void SetTextFormatForAllCells() { m_textFormat = true; }
    bool HasTextFormat() const { return m_textFormat; }

    // Throws platform::Exception for an address that names no cell or a text longer than a
    // cell holds as the file stores it (with its "_xHHHH_"-like sequences escaped).
    void SetValue(const QString& address, const QString& value);
    QString Value(const QString& address) const;

    // Writes the workbook as an .xlsx file; throws platform::Exception when it cannot.
    void SaveAs(const QString& path) const;

private:
    bool m_textFormat = false;
    // Row, then column: the order the file format wants.
    std::map<int, std::map<int, QString>> m_cells;
};

class Application {
public:
    // An application ready to take workbooks; the desktop opens them on Show.
    Application();

    void SetVisible(bool visible) { m_visible = visible; }
    Workbook& AddWorkbook();
    Workbook& Workbooks(int index);  // from 1
    int WorkbookCount() const { return static_cast<int>(m_workbooks.size()); }

    // Saves the workbooks added since the last Show ("Book1.xlsx", ...) and, when visible, opens
    // each with the associated program. False when a workbook could not be opened there.
    bool Show();

private:
    bool m_visible = false;
    std::vector<std::unique_ptr<Workbook>> m_workbooks;
    size_t m_shown = 0;
};

}  // namespace platform::spreadsheet
