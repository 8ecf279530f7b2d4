#include "platform/spreadsheet/Spreadsheet.h"

#include "platform/base/Exception.h"
#include "platform/shell/Shell.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <xlsxwriter.h>

namespace platform::spreadsheet {

namespace {

constexpr int kColumnCount = LXW_COL_MAX;
constexpr int kRowCount = LXW_ROW_MAX;
// The most characters one cell holds.
constexpr qsizetype kCellTextMax = 32767;
// The built-in number format "@": the cell holds text as typed.
constexpr uint8_t kTextNumberFormat = 49;

void Check(lxw_error error, const QString& path) {
    if (error != LXW_NO_ERROR)
        throw Exception(QStringLiteral("Could not write the workbook %1: %2").arg(path, QString::fromUtf8(lxw_strerror(error))));
}

// The numbering of new workbooks runs on for the whole program, as "Book1", "Book2", ...
int NextBookNumber() {
    static int number = 0;
    return ++number;
}

// A folder of their own for the workbooks the desktop opens; it stays after the program ends,
// because the spreadsheet program may still show them.
QString WorkbookFolder() {
    static QString folder;
    if (folder.isEmpty()) {
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tallyfox-workbooks-XXXXXX"));
        if (!dir.isValid()) throw Exception(QStringLiteral("Could not create a folder for the workbook: %1").arg(dir.errorString()));
        dir.setAutoRemove(false);
        folder = dir.path();
    }
    return folder;
}

// The text of a cell as the file stores it. The file format writes a character as "_xHHHH_"
// (libxlsxwriter does so for control characters), so a text that holds such a sequence itself
// gets its underscore written as "_x005F_"; otherwise the spreadsheet program would show the
// character in its place.
QString StoredCellText(const QString& value) {
    static const QRegularExpression escapeLike(QStringLiteral("_(?=x[0-9A-Fa-f]{4}_)"));
    QString text = value;
    text.replace(escapeLike, QStringLiteral("_x005F_"));
    return text;
}

}  // namespace

QString ColumnName(int column) {
    QString name;
    for (int rest = column + 1; rest > 0; rest = (rest - 1) / 26) name.prepend(QChar(u'A' + (rest - 1) % 26));
    return name;
}

CellPosition ParseCellAddress(const QString& address) {
    const Exception invalid(QStringLiteral("\"%1\" is not a cell address").arg(address));
    qsizetype pos = 0;
    long long column = 0;
    while (pos < address.size() && address[pos] >= u'A' && address[pos] <= u'Z' && column <= kColumnCount)
        column = column * 26 + (address[pos++].unicode() - u'A' + 1);
    if (pos == 0 || column > kColumnCount) throw invalid;
    long long row = 0;
    const qsizetype rowStart = pos;
    while (pos < address.size() && address[pos] >= u'0' && address[pos] <= u'9' && row <= kRowCount)
        row = row * 10 + (address[pos++].unicode() - u'0');
    if (pos == rowStart || pos != address.size() || row < 1 || row > kRowCount) throw invalid;
    return CellPosition{static_cast<int>(row - 1), static_cast<int>(column - 1)};
}

void Workbook::SetValue(const QString& address, const QString& value) {
    const CellPosition cell = ParseCellAddress(address);
    // Refused here, as the cell is set, so the cells set before stay and can still be saved.
    // The limit holds for the text as stored, which the escaping can make longer.
    if (StoredCellText(value).size() > kCellTextMax)
        throw Exception(QStringLiteral("The text for cell %1 is longer than %2 characters").arg(address).arg(kCellTextMax));
    m_cells[cell.row][cell.column] = value;
}

QString Workbook::Value(const QString& address) const {
    const CellPosition cell = ParseCellAddress(address);
    const auto row = m_cells.find(cell.row);
    if (row == m_cells.end()) return {};
    const auto value = row->second.find(cell.column);
    return value == row->second.end() ? QString() : value->second;
}

void Workbook::SaveAs(const QString& path) const {
    const QByteArray fileName = QFile::encodeName(path);
    lxw_workbook* workbook = workbook_new(fileName.constData());
    if (!workbook) throw Exception(QStringLiteral("Could not write the workbook %1").arg(path));
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    lxw_format* format = nullptr;
    if (m_textFormat) {
        format = workbook_add_format(workbook);
        format_set_num_format_index(format, kTextNumberFormat);
        worksheet_set_column(sheet, 0, kColumnCount - 1, LXW_DEF_COL_WIDTH, format);
    }
    lxw_error error = LXW_NO_ERROR;
    for (const auto& [row, columns] : m_cells) {
        for (const auto& [column, value] : columns) {
            const QByteArray utf8 = StoredCellText(value).toUtf8();
            error = value.isEmpty() ? worksheet_write_blank(sheet, row, static_cast<lxw_col_t>(column), format)
                                    : worksheet_write_string(sheet, row, static_cast<lxw_col_t>(column), utf8.constData(), format);
            if (error != LXW_NO_ERROR) break;
        }
        if (error != LXW_NO_ERROR) break;
    }
    const lxw_error closeError = workbook_close(workbook);
    Check(error != LXW_NO_ERROR ? error : closeError, path);
}

Application::Application() = default;

Workbook& Application::AddWorkbook() {
    m_workbooks.push_back(std::make_unique<Workbook>());
    return *m_workbooks.back();
}

Workbook& Application::Workbooks(int index) {
    if (index < 1 || index > WorkbookCount()) throw Exception(QStringLiteral("There is no workbook %1").arg(index));
    return *m_workbooks[static_cast<size_t>(index - 1)];
}

bool Application::Show() {
    bool opened = true;
    for (; m_shown < m_workbooks.size(); ++m_shown) {
        const QString path = WorkbookFolder() + QStringLiteral("/Book%1.xlsx").arg(NextBookNumber());
        m_workbooks[m_shown]->SaveAs(path);
        if (m_visible && !shell::OpenDocument(path)) opened = false;
    }
    return opened;
}

}  // namespace platform::spreadsheet
