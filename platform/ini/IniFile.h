#pragma once

#include <QString>

namespace platform::ini {

// One INI file read and written one key at a time, the way the Windows private-profile
// functions do: section and key names match without regard to case, values are trimmed and
// lose one pair of enclosing quotes, at most 2047 characters are read back, the order of keys
// and every line the caller does not touch are kept, lines end with CR LF.
//
// Encoding: a file with a byte-order mark is read and written in the form the mark names. A
// file without one is read as UTF-8 when its bytes are valid UTF-8 holding characters beyond
// ASCII, else in the ANSI code page; it is written in the ANSI code page while that holds
// every character, and otherwise as UTF-16 LE with its mark, which it then keeps.
//
// Nothing is cached: every call opens the file, reads or writes, and closes it. A write goes
// to a temporary file that replaces the old one, and raises IniFileError with
// "Unable to write to <path>" when it is refused.
class IniFile {
public:
    static constexpr int kMaxValueLength = 2047;

    explicit IniFile(QString fileName) : m_fileName(std::move(fileName)) {}

    const QString& FileName() const { return m_fileName; }

    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    // Decimal with sign, "$" or "0x" hexadecimal, within the signed 32-bit range; anything
    // else (also an empty value) gives the default.
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    // Read as an integer with default 1 or 0; True when not 0.
    bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;

    void WriteString(const QString& section, const QString& key, const QString& value) const;
    void WriteInteger(const QString& section, const QString& key, int value) const;
    void WriteBool(const QString& section, const QString& key, bool value) const;

private:
    QString m_fileName;
};

}  // namespace platform::ini
