#include "common/FormLogFile.h"

#include "platform/base/Exception.h"
#include "platform/shell/Paths.h"
#include "platform/shell/Shell.h"
#include "platform/text/RegionalSettings.h"
#include "platform/text/TextCodec.h"
#include "platform/ui/MessageBox.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

TFrmLogFile* FrmLogFile = nullptr;

namespace {

const QString kLogFile = QString::fromLatin1(TFrmLogFile::kLogFileName);

// The log file is addressed by its bare name in the program's folder, which stays the current
// directory afterwards.
void EnterProgramFolder() {
    const QString folder = platform::shell::ProgramFolder();
    if (!QDir::setCurrent(folder))
        throw platform::Exception(QStringLiteral("Unable to change the current directory to %1").arg(folder));
}

QString TwoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

// "dd/mm/yyyy hh:nn:ss" with the locale's date and time separators.
QString FormatTimestamp(const QDateTime& now) {
    const platform::text::RegionalSettings regional = platform::text::Regional();
    const QDate date = now.date();
    const QTime time = now.time();
    return TwoDigits(date.day()) + regional.DateSeparator + TwoDigits(date.month()) + regional.DateSeparator +
           QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0')) + u' ' + TwoDigits(time.hour()) +
           regional.TimeSeparator + TwoDigits(time.minute()) + regional.TimeSeparator + TwoDigits(time.second());
}

// A file without any write permission is read-only, also for a user whom the system would let
// write it anyway.
bool IsMarkedReadOnly(const QString& path) {
    constexpr QFileDevice::Permissions kWrite =
        QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    return QFile::exists(path) && !(QFile::permissions(path) & kWrite);
}

}  // namespace

void TFrmLogFile::AddLog(const QString& log_message) {
    EnterProgramFolder();
    if (IsMarkedReadOnly(kLogFile)) return;
    QFile file(kLogFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly) &&
        !file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;  // neither appended to nor created: the entry is dropped
    const QString entry = FormatTimestamp(QDateTime::currentDateTime()) + QStringLiteral("   ") + log_message;
    const QByteArray bytes = platform::text::UnicodeToAnsi(entry + QStringLiteral("\r\n"));
    if (file.write(bytes) != bytes.size() || !file.flush()) throw platform::Exception(file.errorString());
    file.close();
    if (file.error() != QFileDevice::NoError) throw platform::Exception(file.errorString());
}

void TFrmLogFile::ViewLog() {
    EnterProgramFolder();
    platform::shell::OpenInTextEditor(kLogFile);
}

void TFrmLogFile::DeleteLog() {
    EnterProgramFolder();
    if (platform::ui::AskWarningYesNo(QStringLiteral("Are you sure you want to delete the log file?")))
        QFile::remove(kLogFile);
}
