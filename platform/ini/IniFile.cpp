#include "platform/ini/IniFile.h"

#include "platform/base/Exception.h"
#include "platform/text/SafeFile.h"
#include "platform/text/TextCodec.h"

#include <QDir>
#include <QFileInfo>
#include <optional>

namespace platform::ini {

namespace {

using platform::text::Encoding;

struct IniText {
    QStringList lines;
    Encoding encoding = Encoding::Ansi;
    bool hadBom = false;
};

std::optional<IniText> Load(const QString& fileName) {
    QByteArray bytes;
    if (!platform::text::ReadWholeFile(fileName, &bytes)) return std::nullopt;
    auto decoded = platform::text::DecodeUtf8OrAnsi(bytes);
    return IniText{platform::text::SplitLines(decoded.text), decoded.encoding, decoded.hadBom};
}

// The file's bytes for text. A file with a byte-order mark keeps its form. Any other (new,
// ANSI, or UTF-8 as a Linux editor writes it) is written in the ANSI code page when that holds
// every character and reads back as it was written, and otherwise in UTF-16 LE with its mark,
// the private-profile format's own Unicode form, so no character is ever lost.
QByteArray EncodeIniText(const QString& text, const IniText& file) {
    if (file.hadBom) return platform::text::Encode(text, file.encoding, true);
    const QByteArray ansi = platform::text::UnicodeToAnsi(text);
    if (platform::text::DecodeUtf8OrAnsi(ansi).text == text) return ansi;
    return platform::text::Encode(text, Encoding::Utf16LE, true);
}

QString Trimmed(const QString& text) {
    qsizetype begin = 0, end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

// The section name of a section line, or nothing for any other line.
std::optional<QString> SectionName(const QString& line) {
    const QString text = Trimmed(line);
    if (!text.startsWith(u'[')) return std::nullopt;
    qsizetype close = text.indexOf(u']');
    if (close < 0) close = text.size();
    return Trimmed(text.mid(1, close - 1));
}

bool IsComment(const QString& line) {
    const QString text = Trimmed(line);
    return text.startsWith(u';');
}

// The key of a key line, or nothing when the line holds no "=".
std::optional<QString> KeyName(const QString& line) {
    if (IsComment(line)) return std::nullopt;
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0) return std::nullopt;
    return Trimmed(line.left(eq));
}

bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Index of the section line, or -1.
qsizetype FindSection(const QStringList& lines, const QString& section) {
    for (qsizetype i = 0; i < lines.size(); ++i) {
        auto name = SectionName(lines[i]);
        if (name && SameName(*name, section)) return i;
    }
    return -1;
}

// One past the last line of the section that starts at sectionLine.
qsizetype SectionEnd(const QStringList& lines, qsizetype sectionLine) {
    qsizetype i = sectionLine + 1;
    while (i < lines.size() && !SectionName(lines[i])) ++i;
    return i;
}

qsizetype FindKey(const QStringList& lines, qsizetype sectionLine, const QString& key) {
    const qsizetype end = SectionEnd(lines, sectionLine);
    for (qsizetype i = sectionLine + 1; i < end; ++i) {
        auto name = KeyName(lines[i]);
        if (name && SameName(*name, key)) return i;
    }
    return -1;
}

QString CleanValue(const QString& raw) {
    QString value = Trimmed(raw);
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == u'"' || first == u'\'') && value.back() == first) value = value.mid(1, value.size() - 2);
    }
    if (value.size() > IniFile::kMaxValueLength) value.truncate(IniFile::kMaxValueLength);
    return value;
}

}  // namespace

QString IniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const {
    const auto text = Load(m_fileName);
    if (!text) return defaultValue;
    const qsizetype sectionLine = FindSection(text->lines, section);
    if (sectionLine < 0) return defaultValue;
    const qsizetype keyLine = FindKey(text->lines, sectionLine, key);
    if (keyLine < 0) return defaultValue;
    const QString& line = text->lines[keyLine];
    return CleanValue(line.mid(line.indexOf(u'=') + 1));
}

int IniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
    QString text = ReadString(section, key, QString());
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) text = u'$' + text.mid(2);
    return platform::text::StrToIntDef(text, defaultValue);
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value) const {
    const QString refused = QStringLiteral("Unable to write to %1").arg(m_fileName);
    IniText text;
    if (QFileInfo::exists(m_fileName)) {
        auto loaded = Load(m_fileName);
        if (!loaded) throw IniFileError(refused);
        text = *loaded;
    }
    const QString keyLine = key + u'=' + value;
    const qsizetype sectionLine = FindSection(text.lines, section);
    if (sectionLine < 0) {
        text.lines.append(u'[' + section + u']');
        text.lines.append(keyLine);
    } else if (const qsizetype existing = FindKey(text.lines, sectionLine, key); existing >= 0) {
        text.lines[existing] = keyLine;
    } else {
        // New keys follow the last non-blank line of the section, before any blank lines.
        qsizetype insertAt = SectionEnd(text.lines, sectionLine);
        while (insertAt > sectionLine + 1 && Trimmed(text.lines[insertAt - 1]).isEmpty()) --insertAt;
        text.lines.insert(insertAt, keyLine);
    }
    const QByteArray bytes = EncodeIniText(platform::text::JoinLinesCrLf(text.lines), text);
    if (!QFileInfo(QFileInfo(m_fileName).absolutePath()).isDir() ||
        !platform::text::WriteWholeFile(m_fileName, bytes, nullptr, /*ownerOnly=*/true))
        throw IniFileError(refused);
}

void IniFile::WriteInteger(const QString& section, const QString& key, int value) const {
    WriteString(section, key, QString::number(value));
}

void IniFile::WriteBool(const QString& section, const QString& key, bool value) const {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

}  // namespace platform::ini
