/*
 * Resolves standard folders and the program's own folder as native paths without a trailing
 * separator, and joins path parts under separator and invalid-character rules. A test hook held in
 * a function-local static replaces the folder lookup when it is set.
 */
#include "platform/shell/Paths.h"

#include "platform/base/Exception.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace platform::shell {

namespace {

KnownFolderHook& Hook() {
    static KnownFolderHook hook;
    return hook;
}

QString WithoutTrailingSeparator(QString path) {
    while (path.size() > 1 && (path.endsWith(u'/') || path.endsWith(u'\\'))) path.chop(1);
    return path;
}

}  // namespace

void SetKnownFolderHook(KnownFolderHook hook) { Hook() = std::move(hook); }

QString GetKnownFolder(KnownFolder folder) {
    // With a hook set, an empty result from it gives empty text, the same as a failed lookup.
    if (Hook()) return Hook()(folder).value_or(QString());
    const auto location = folder == KnownFolder::CommonDocuments ? QStandardPaths::DocumentsLocation
                                                                 : QStandardPaths::GenericDataLocation;
    return WithoutTrailingSeparator(QDir::toNativeSeparators(QStandardPaths::writableLocation(location)));
}

QString ProgramFolder() {
    QString dir;
    if (QCoreApplication::instance())
        dir = QCoreApplication::applicationDirPath();
    else
        dir = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
    return WithoutTrailingSeparator(QDir::toNativeSeparators(dir));
}

QChar PathSeparator() { return QDir::separator(); }

bool HasInvalidPathChars(const QString& text) {
    for (QChar c : text)
        if (c.unicode() < 32 || c == u'"' || c == u'<' || c == u'>' || c == u'|') return true;
    return false;
}

QString PathJoin(const QString& first, const QString& second) {
    if (first.isEmpty()) return second;
    if (second.isEmpty()) return first;
    if (HasInvalidPathChars(first) || HasInvalidPathChars(second))
        throw ArgumentError(QStringLiteral("Invalid characters in path"));
    // The drive test needs an ASCII letter followed by a colon, so "C:x" counts as rooted and
    // replaces first.
    const bool rooted = second.startsWith(u'/') || second.startsWith(u'\\') ||
                        (second.size() >= 2 && second[1] == u':' && second[0].isLetter() && second[0].unicode() < 128);
    if (rooted) return second;
    const QChar last = first.back();
    if (last == u'/' || last == u'\\' || last == u':') return first + second;
    return first + PathSeparator() + second;
}

}  // namespace platform::shell
