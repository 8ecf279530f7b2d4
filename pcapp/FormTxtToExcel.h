#pragma once

#include <QString>

// Turns a comma-separated text file into a new workbook of the spreadsheet application: one
// non-empty line per row, one field per cell, every cell in the text format so codes with
// leading zeros stay as they are. A form that is never shown; nothing in the program calls it.
class TFrmTxtToExcel {
public:
    static constexpr const char* kCaption = "FrmTxtToExcel";

    // Starts the spreadsheet application, adds a workbook, fills its first sheet from the file
    // Fname and shows it. Shows "Could not start Microsoft Excel." when no spreadsheet program
    // can be started.
    void TextToExcel(const QString& Fname);
};

// Fills sheet 1 of workbook 1 of the spreadsheet application that TextToExcel started from the
// text file at path; a file that cannot be opened leaves the sheet empty, silently.
void FillExcelSheetFromTextFile(const QString& path);

extern TFrmTxtToExcel* FrmTxtToExcel;
