/*
 * Checks the compiled help files that the build puts beside the programs, reading them with the
 * external chmls tool. One test lists each archive and looks for every expected topic, the table
 * of contents and the style sheet. Another extracts the context alias map and checks that each
 * help id leads to a page inside the file. A third scans the help sources for links between pages.
 * The build and source folders come from environment variables, and all three tests run once per
 * help file from the same data table.
 */
#include "tests/support/TestMain.h"

#include <QProcess>
#include <QRegularExpression>

namespace {

// Returns an empty string when the variable is unset, so paths built from it then start at "/".
QString BinDir() { return qEnvironmentVariable("TALLYFOX_BIN_DIR"); }
QString SourceDir() { return qEnvironmentVariable("TALLYFOX_SOURCE_DIR"); }

// Runs chmls (Free Pascal's CHM tool) in folder and returns what it printed.
QString Chmls(const QStringList& arguments, const QString& folder) {
    // Runs chmls with the given folder as its working directory, so files it writes, such as
    // extracted aliases, land there.
    QProcess chmls;
    chmls.setWorkingDirectory(folder);
    chmls.start(QStringLiteral("chmls"), arguments);
    // A run that takes longer than 30 seconds yields an empty string, which ArchiveNames turns
    // into an empty list rather than an error.
    if (!chmls.waitForFinished(30000)) return {};
    return QString::fromUtf8(chmls.readAllStandardOutput());
}

// The names inside a compiled help file.
QStringList ArchiveNames(const QString& chm) {
    QStringList names;
    // The listing is read from the archive's own folder.
    for (const QString& line : Chmls({QStringLiteral("-n"), QStringLiteral("list"), chm}, QFileInfo(chm).path()).split('\n'))
        if (line.startsWith('/')) names << line.trimmed();
    // Only lines that begin with '/' are kept as names, and each is trimmed so a trailing "\r"
    // cannot spoil later comparisons.
    return names;
}

}  // namespace

class TestHelpFiles : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // Fails the whole test case at the start when chmls is not on the PATH, instead of letting
        // every row fail on an empty listing.
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("chmls")).isEmpty(), "chmls (fp-utils) is not installed");
    }

    void helpFiles_data() {
        // Each row pairs a compiled file with its source folder under help/ and the pages it must
        // hold; the other two tests call this slot from their own _data slots.
        QTest::addColumn<QString>("chm");
        QTest::addColumn<QString>("sourceFolder");
        QTest::addColumn<QStringList>("topics");
        QTest::newRow("PC program") << "Tallyfox.chm" << "tallyfox"
                                    << QStringList{"index.html", "main_window.html", "options.html", "stocktake.html",
                                                   "import_items.html", "scanners.html", "process_data.html", "files.html"};
        QTest::newRow("server") << "QVSFTPServer.chm" << "qvsftpserver"
                                << QStringList{"index.html", "main_window.html", "options.html", "connecting.html",
                                               "network_info.html", "files.html"};
    }

    // The help file lies beside the programs and holds every topic and the table of contents.
    void helpFiles() {
        QFETCH(QString, chm);
        QFETCH(QStringList, topics);
        const QString path = BinDir() + '/' + chm;
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        const QStringList names = ArchiveNames(path);
        // Topics are looked up with a leading '/', the form ArchiveNames keeps.
        for (const QString& topic : topics) QVERIFY2(names.contains('/' + topic), qPrintable(topic));
        // The table of contents must carry the file's base name: for a row whose chm is X.chm, the
        // name checked is "/X.hhc".
        QVERIFY(names.contains('/' + QFileInfo(chm).completeBaseName() + QStringLiteral(".hhc")));
        QVERIFY(names.contains(QStringLiteral("/style.css")));
    }

    void contextsLeadToTheirTopics_data() { helpFiles_data(); }
    // F1 in the main window asks for 10070, the options dialogs for 10124: each number must be
    // mapped to a page that exists inside the file under the name the map gives.
    void contextsLeadToTheirTopics() {
        QFETCH(QString, chm);
        // The .ali file is read from the temporary folder, which is both the copy's folder and
        // chmls's working folder, so nothing new is written into the build folder.
        QTemporaryDir work;
        const QString copy = work.filePath(chm);
        QVERIFY(QFile::copy(BinDir() + '/' + chm, copy));
        Chmls({QStringLiteral("extractalias"), copy}, work.path());
        QFile aliases(work.filePath(QFileInfo(chm).completeBaseName() + QStringLiteral(".ali")));
        QVERIFY2(aliases.open(QIODevice::ReadOnly), "no context map in the help file");
        QMap<int, QString> targets;
        // Alias lines have the form helpid<number>=<page>; each line is trimmed first so a "\r"
        // ending does not block the $ anchor, and lines that do not match are skipped.
        static const QRegularExpression line(QStringLiteral("^helpid(\\d+)=(.+)$"));
        for (const QString& text : QString::fromUtf8(aliases.readAll()).split('\n')) {
            const auto match = line.match(text.trimmed());
            if (match.hasMatch()) targets.insert(match.captured(1).toInt(), match.captured(2));
        }
        // QMap keys come back in ascending order, so this demands exactly these two ids and no
        // others.
        QCOMPARE(targets.keys(), (QList<int>{10070, 10124}));
        const QStringList names = ArchiveNames(copy);
        // endsWith allows a folder prefix before the page name in the map's target.
        QVERIFY(targets[10070].endsWith(QStringLiteral("/main_window.html")));
        QVERIFY(targets[10124].endsWith(QStringLiteral("/options.html")));
        // Each target must appear verbatim among the archive names, so a different prefix or case
        // fails.
        for (const QString& target : targets) QVERIFY2(names.contains(target), qPrintable(target));
    }

    void linksStayInsideTheHelp_data() { helpFiles_data(); }
    // Every link between topics names a topic of the same help file.
    void linksStayInsideTheHelp() {
        QFETCH(QString, sourceFolder);
        const QDir folder(SourceDir() + QStringLiteral("/help/") + sourceFolder);
        // The table of contents is scanned as well, because it names its pages in value
        // attributes.
        const QStringList files = folder.entryList({QStringLiteral("*.html"), QStringLiteral("*.hhc")}, QDir::Files);
        QVERIFY(!files.isEmpty());
        // Captures href and value attributes that end in .html; a link that carries a '#' fragment
        // does not match and is not checked.
        static const QRegularExpression link(QStringLiteral("(?:href|value)=\"([^\"#]+\\.html)\""));
        for (const QString& file : files) {
            QFile source(folder.filePath(file));
            QVERIFY(source.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(source.readAll());
            for (auto it = link.globalMatch(text); it.hasNext();) {
                const QString target = it.next().captured(1);
                // The target is resolved against the source folder, so a link into a subfolder
                // must exist there.
                QVERIFY2(folder.exists(target), qPrintable(file + " links to " + target));
            }
        }
    }
};

TALLYFOX_TEST_MAIN(TestHelpFiles)
#include "test_help_files.moc"
