/*
 * Check reads the known-hosts file line by line and accepts the key when a line for the host
 * pattern has the same type and key. It reports Changed when the pattern appears only with other
 * keys, and otherwise appends the key and rewrites the whole file.
 */
#include "pcapp/SftpKnownHosts.h"

#include "platform/text/SafeFile.h"

#include <QFileInfo>
#include <QStringList>

QString TSftpKnownHosts::HostPattern(const QString& host, int port) {
    // Port 22 gives the bare host and any other port the bracketed form: host scanner with port
    // 2222 gives [scanner]:2222.
    return port == 22 ? host : QStringLiteral("[%1]:%2").arg(host).arg(port);
}

TSftpKnownHosts::TVerdict TSftpKnownHosts::Check(const QString& host, int port, const QString& keyType,
                                                const QString& keyBase64, QString* errorText) const {
    const QString pattern = HostPattern(host, port);
    QByteArray content;
    if (QFileInfo::exists(m_fileName) && !platform::text::ReadWholeFile(m_fileName, &content)) {
        // An unreadable file must not turn into trusting any key: treat it as a change.
        if (errorText) *errorText = QStringLiteral("cannot read %1").arg(m_fileName);
        return TVerdict::Changed;
    }
    bool hostKnown = false;
    for (const QString& line : QString::fromUtf8(content).split(u'\n')) {
        const QStringList fields = line.trimmed().split(u' ', Qt::SkipEmptyParts);
        if (fields.size() < 3 || fields[0].startsWith(u'#')) continue;
        // The first field may list several comma-separated patterns; only an exact match counts.
        if (!fields[0].split(u',').contains(pattern)) continue;
        if (fields[1] == keyType && fields[2] == keyBase64) return TVerdict::Known;
        hostKnown = true;
    }
    if (hostKnown) return TVerdict::Changed;

    // Puts the new entry on a line of its own.
    if (!content.isEmpty() && !content.endsWith('\n')) content.append('\n');
    content.append(QStringLiteral("%1 %2 %3\n").arg(pattern, keyType, keyBase64).toUtf8());
    QString reason;
    if (!platform::text::WriteWholeFile(m_fileName, content, &reason)) {
        if (errorText) *errorText = reason;
        return TVerdict::NotStored;
    }
    return TVerdict::Stored;
}
