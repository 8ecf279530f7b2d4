#pragma once

#include <QByteArray>
#include <QString>

struct chmFile;

namespace platform::ui {

// A compiled HTML Help file (.chm), read with chmlib: its pages and pictures by their path
// inside the file ("/options.html"), its title, its first page, its table of contents and the
// pages its help context numbers lead to.
class ChmFile {
public:
    ChmFile() = default;
    ~ChmFile();
    ChmFile(const ChmFile&) = delete;
    ChmFile& operator=(const ChmFile&) = delete;

    // Opens path, closing the file opened before; false when it is no help file.
    bool Open(const QString& path);
    bool IsOpen() const { return m_file != nullptr; }

    bool Contains(const QString& objectPath) const;
    // The bytes of the object, empty when there is none.
    QByteArray Read(const QString& objectPath) const;

    QString Title() const { return m_title; }
    QString DefaultTopic() const { return m_defaultTopic; }  // "/index.html"
    QString ContentsFile() const { return m_contentsFile; }  // "/Tallyfox.hhc"
    // The page of help context number context, or empty when the file maps no page to it.
    QString TopicOfContext(int context) const;

private:
    void ReadSystemRecords();

    ::chmFile* m_file = nullptr;
    QString m_title;
    QString m_defaultTopic;
    QString m_contentsFile;
};

}  // namespace platform::ui
