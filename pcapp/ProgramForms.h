#pragma once

// Creates the PC program's forms once, in the order the program relies on: the main window
// first (it creates the data folders while it is built), then the about box, the settings
// store, the definitions, the text helpers, the options dialog, the spreadsheet export, the
// item import, the count processing, the SFTP client and the log.
void CreateTallyfoxForms();
