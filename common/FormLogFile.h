#pragma once

#include <QString>

// The PC program's log of SFTP failures: "TallyfoxPCLog.txt" in the program's folder, one line
// per entry ("dd/mm/yyyy hh:nn:ss" with the locale's separators, three blanks, the message),
// ANSI code page, CR LF. Keeps nothing in memory; each operation makes the program's folder the
// current directory and leaves it so.
class TFrmLogFile {
public:
    static constexpr const char* kCaption = "FrmLogFile";
    static constexpr const char* kLogFileName = "TallyfoxPCLog.txt";

    // Appends one entry, creating the file when needed. An entry that can neither be appended
    // nor written to a new file is dropped silently.
    static void AddLog(const QString& log_message);

    // Opens the log file in the platform's text editor; does not wait.
    static void ViewLog();

    // Asks for confirmation, then deletes the log file.
    static void DeleteLog();
};

extern TFrmLogFile* FrmLogFile;
