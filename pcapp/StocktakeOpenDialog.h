#pragma once

#include <QObject>
#include <QString>

// The file-open dialog of the re-import: a filter ("Description|mask"), the folder it starts
// in, the chosen file and a default extension added to a chosen name that has none. Runs
// through the platform's file dialog, which tests answer in place of a person.
class TStocktakeOpenDialog : public QObject {
    Q_OBJECT

public:
    explicit TStocktakeOpenDialog(QObject* parent = nullptr);

    QString Filter;
    QString InitialDir;
    QString FileName;
    QString DefaultExt;

    // Shows the dialog; true with FileName set when the user chose a file, false on cancel.
    bool Execute();
};
