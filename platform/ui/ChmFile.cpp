#include "platform/ui/ChmFile.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include <chm_lib.h>

namespace platform::ui {

namespace {

// Names inside the file begin with "/".
QString Rooted(const QString& name) { return name.startsWith(u'/') ? name : u'/' + name; }

// The zero-ended text at offset of data.
QString TextAt(const QByteArray& data, qsizetype offset) {
    if (offset < 0 || offset >= data.size()) return {};
    const qsizetype end = data.indexOf('\0', offset);
    return QString::fromUtf8(data.mid(offset, (end < 0 ? data.size() : end) - offset));
}

// A little-endian number of size bytes at offset, byte by byte: the caller has checked that
// they lie inside data.
quint32 LittleEndianAt(const QByteArray& data, qsizetype offset, int size) {
    quint32 value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<uchar>(data[offset + i]);
    return value;
}

quint32 U32At(const QByteArray& data, qsizetype offset) { return LittleEndianAt(data, offset, 4); }

}  // namespace

ChmFile::~ChmFile() {
    if (m_file) chm_close(m_file);
}

bool ChmFile::Open(const QString& path) {
    if (m_file) chm_close(m_file);
    m_file = chm_open(QFile::encodeName(path).constData());
    m_title.clear();
    m_defaultTopic.clear();
    m_contentsFile.clear();
    if (!m_file) return false;
    ReadSystemRecords();
    if (m_title.isEmpty()) m_title = QFileInfo(path).completeBaseName();
    return true;
}

bool ChmFile::Contains(const QString& objectPath) const {
    chmUnitInfo unit;
    return m_file && chm_resolve_object(m_file, Rooted(objectPath).toUtf8().constData(), &unit) == CHM_RESOLVE_SUCCESS;
}

QByteArray ChmFile::Read(const QString& objectPath) const {
    chmUnitInfo unit;
    if (!m_file || chm_resolve_object(m_file, Rooted(objectPath).toUtf8().constData(), &unit) != CHM_RESOLVE_SUCCESS)
        return {};
    QByteArray data(static_cast<qsizetype>(unit.length), Qt::Uninitialized);
    const LONGINT64 got =
        chm_retrieve_object(m_file, &unit, reinterpret_cast<unsigned char*>(data.data()), 0, static_cast<LONGINT64>(unit.length));
    data.resize(got > 0 ? static_cast<qsizetype>(got) : 0);
    return data;
}

// #SYSTEM: a version number, then records of a 16-bit code, a 16-bit length and the data.
void ChmFile::ReadSystemRecords() {
    const QByteArray system = Read(QStringLiteral("/#SYSTEM"));
    for (qsizetype at = 4; at + 4 <= system.size();) {
        const quint32 code = LittleEndianAt(system, at, 2);
        const quint32 length = LittleEndianAt(system, at + 2, 2);
        const QByteArray data = system.mid(at + 4, length);
        if (code == 0) m_contentsFile = Rooted(TextAt(data, 0));
        else if (code == 2) m_defaultTopic = Rooted(TextAt(data, 0));
        else if (code == 3) m_title = TextAt(data, 0);
        at += 4 + length;
    }
}

// #IVB: a byte count, then pairs of a context number and the offset of its page's name in
// #STRINGS. Some compilers record the page under the path it had when it was compiled; a page
// of that name at the top of the file is then the one meant.
QString ChmFile::TopicOfContext(int context) const {
    const QByteArray map = Read(QStringLiteral("/#IVB"));
    const QByteArray strings = Read(QStringLiteral("/#STRINGS"));
    if (map.size() < 4) return {};
    const qsizetype end = std::min<qsizetype>(map.size(), 4 + U32At(map, 0));
    for (qsizetype at = 4; at + 8 <= end; at += 8) {
        if (U32At(map, at) != static_cast<quint32>(context)) continue;
        const QString recorded = Rooted(TextAt(strings, U32At(map, at + 4)));
        const QString atTop = u'/' + QFileInfo(recorded).fileName();
        if (Contains(atTop)) return atTop;
        return Contains(recorded) ? recorded : QString();
    }
    return {};
}

}  // namespace platform::ui
