/*
 * Data-driven Qt tests for PathJoin. pathJoin runs each row of pathJoin_data through PathJoin and
 * compares the result. pathJoinInvalid expects an ArgumentError with a fixed message for rows
 * containing characters the join rejects. Together the rows fix when the second part replaces the
 * first, when a slash is inserted between them, and that the character check still runs when one
 * side wins outright.
 */
#include "platform/base/Exception.h"
#include "platform/shell/Paths.h"
#include "tests/support/TestMain.h"

using platform::shell::PathJoin;

class TestPaths : public QObject {
    Q_OBJECT
private slots:
    void pathJoin_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty first") << "" << "b" << "b";
        QTest::newRow("empty second") << "/a" << "" << "/a";
        QTest::newRow("both empty") << "" << "" << "";
        // A second part that starts with a slash, a backslash or a drive letter is rooted, so it
        // is returned alone and the first part is dropped.
        QTest::newRow("rooted slash") << "/a" << "/b" << "/b";
        QTest::newRow("rooted backslash") << "/a" << "\\b" << "\\b";
        QTest::newRow("rooted drive") << "/a" << "C:x" << "C:x";
        // No separator is added when the first part already ends in a slash, backslash or colon;
        // otherwise one slash is inserted, so "/a" plus "b" gives "/a/b".
        QTest::newRow("first ends slash") << "/a/" << "b" << "/a/b";
        QTest::newRow("first ends backslash") << "C:\\" << "b" << "C:\\b";
        QTest::newRow("first ends colon") << "C:" << "b" << "C:b";
        QTest::newRow("separator between") << "/a" << "b" << "/a/b";
        QTest::newRow("blanks kept") << "/my folder" << "file name.txt" << "/my folder/file name.txt";
        // An empty first part returns the second unchanged even with a pipe in it, whereas the
        // same pipe after a non-empty first part throws in pathJoinInvalid.
        QTest::newRow("invalid char but empty other") << "" << "a|b" << "a|b";
    }
    void pathJoin() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, expected);
        QCOMPARE(PathJoin(first, second), expected);
    }
    void pathJoinInvalid_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("quote") << "/a" << "b\"c";
        QTest::newRow("less") << "/a<" << "b";
        QTest::newRow("greater") << "/a" << "b>";
        QTest::newRow("pipe") << "/a" << "|";
        QTest::newRow("tab") << "/a\t" << "b";
        // Even a rooted second part, which would replace the first, is checked, so its pipe still
        // throws.
        QTest::newRow("rooted second still checked") << "/a" << "/b|";
    }
    void pathJoinInvalid() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        try {
            PathJoin(first, second);
            // Reached only if PathJoin returned normally; an exception of any other type escapes
            // the catch and fails the test as well.
            QFAIL("no exception");
        } catch (const platform::ArgumentError& e) {
            QCOMPARE(e.Message(), QStringLiteral("Invalid characters in path"));
        }
    }
};

TALLYFOX_TEST_MAIN(TestPaths)
#include "test_paths.moc"
