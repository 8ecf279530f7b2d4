#include "pcapp/FormTxtToExcel.h"

#include "common/FormGenFunc.h"
#include "platform/base/Exception.h"
#include "platform/spreadsheet/Spreadsheet.h"
#include "platform/text/SafeFile.h"
#include "platform/text/TextCodec.h"
#include "platform/ui/MessageBox.h"

#include <memory>

TFrmTxtToExcel* FrmTxtToExcel = nullptr;

namespace {

const QString kCouldNotStart = QStringLiteral("Could not start Microsoft Excel.");

// The spreadsheet application of the last call; it stays for the user to work in.
std::unique_ptr<platform::spreadsheet::Application>& ExcelApp() {
    static std::unique_ptr<platform::spreadsheet::Application> app;
    return app;
}

// The application TextToExcel started; filling a sheet before any was started is an error.
platform::spreadsheet::Application& Excel() {
    if (!ExcelApp()) throw platform::Exception(QStringLiteral("No spreadsheet application has been started"));
    return *ExcelApp();
}

}  // namespace

void FillExcelSheetFromTextFile(const QString& path) {
    QByteArray bytes;
    if (!platform::text::ReadWholeFile(path, &bytes)) return;
    const QStringList lines = platform::text::SplitLines(platform::text::Decode(bytes).text);
    int row = 1;
    for (const QString& line : lines) {
        if (!FrmGenFunc->BreakCommaDelimitedString(line)) {
            FrmGenFunc->DestroyStringResultList();
            continue;
        }
        // Workbook 1 of the application, its first sheet, reached anew for every cell.
        Excel().Workbooks(1).SetTextFormatForAllCells();
        const QStringList& fields = *FrmGenFunc->FFieldList;
        for (int i = 0; i < fields.size(); ++i) {
            const QString address = platform::spreadsheet::ColumnName(i) + QString::number(row);
            Excel().Workbooks(1).SetValue(address, fields[i]);
        }
        FrmGenFunc->DestroyStringResultList();
        ++row;
    }
}

void TFrmTxtToExcel::TextToExcel(const QString& Fname) {
    ExcelApp() = std::make_unique<platform::spreadsheet::Application>();
    ExcelApp()->SetVisible(true);
    ExcelApp()->AddWorkbook();
    // What was filled is shown also when filling stops on an error; that error goes on up.
    try {
        FillExcelSheetFromTextFile(Fname);
    } catch (...) {
        try {
            ExcelApp()->Show();
        } catch (...) {
        }
        throw;
    }
    if (!ExcelApp()->Show()) platform::ui::ShowPlain(kCouldNotStart);
}
