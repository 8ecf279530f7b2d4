/*
 * Creates each form with new and stores it in its global pointer. Only the about box gets a
 * parent, the main window, so FrmMain must already exist when it is built. The other forms are
 * created here without a parent.
 */
#include "pcapp/ProgramForms.h"

#include "common/FormAboutQuorvel.h"
#include "common/FormDefines.h"
#include "common/FormGenFunc.h"
#include "common/FormIniFile.h"
#include "common/FormLogFile.h"
#include "pcapp/DlogOptions.h"
#include "pcapp/FormImportAndDownloadItemFile.h"
#include "pcapp/FormMain.h"
#include "pcapp/FormSFTPClientIPWorks.h"
#include "pcapp/FormTxtToExcel.h"
#include "pcapp/FormUploadAndExportPDTFile.h"

void CreateTallyfoxForms() {
    FrmMain = new TFrmMain;
    FrmAboutQuorvel = new TFrmAboutQuorvel(TFrmAboutQuorvel::TProgram::TallyfoxPC, FrmMain);
    FrmIniFile = new TFrmIniFile;
    FrmDefines = new TFrmDefines;
    FrmGenFunc = new TFrmGenFunc;
    DlgOptions = new TDlgOptions;
    FrmTxtToExcel = new TFrmTxtToExcel;
    FrmImportAndDownloadItemFile = new TFrmImportAndDownloadItemFile;
    FrmUploadAndExportPDTFile = new TFrmUploadAndExportPDTFile;
    FrmSFTPClientIPWorks = new TFrmSFTPClientIPWorks;
    FrmLogFile = new TFrmLogFile;
}
