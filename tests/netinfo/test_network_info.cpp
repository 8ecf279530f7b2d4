/*
 * Tests the network information window and the adapter lookup behind it. InjectedNetwork replaces
 * the host name and adapter hooks with fixed values for one test and clears them on destruction.
 * ShowAndRead opens the window modally, reads the memo from inside its event loop and then clicks
 * Close. The tests check the memo's line layout for zero to two adapters, that a second showing
 * rebuilds the text, and that an exception from the adapter hook reaches the message handler. They
 * also check that IPInfo without hooks matches the computer's own interfaces.
 */
#include "platform/base/Exception.h"
#include "sftpserver/FormNetworkInfo.h"
#include "tests/support/Recorders.h"
#include "tests/support/TestMain.h"

#include <QHostInfo>
#include <QMainWindow>
#include <QNetworkInterface>

using platform::netinfo::Adapter;

namespace {

// Replaces the computer's host name and adapters for one test.
class InjectedNetwork {
public:
    // The adapter hook reads m_adapters through this on every call, so a test can change the list
    // between showings; the object must outlive every use of the hook.
    InjectedNetwork(const QString& host, const QList<Adapter>& adapters) : m_adapters(adapters) {
        platform::netinfo::SetHostNameHook([host] { return host; });
        platform::netinfo::SetAdaptersHook([this] { return m_adapters; });
    }
    // Clearing both hooks with null keeps later tests from being served these values.
    ~InjectedNetwork() {
        platform::netinfo::SetHostNameHook(nullptr);
        platform::netinfo::SetAdaptersHook(nullptr);
    }
    QList<Adapter> m_adapters;
};

// Shows the window modally, as the main window does, and returns the memo's lines while it is up.
QStringList ShowAndRead(qvsftp::TFrmNetworkInfo& window) {
    QStringList lines;
    // Queued with the window as context before exec, so it runs once the modal loop is up and the
    // memo holds its text; the click ends exec.
    QTimer::singleShot(0, &window, [&] {
        lines = window.Memo1->toPlainText().split(QLatin1Char('\n'));
        window.BitBtn1->click();
    });
    window.exec();
    return lines;
}

}  // namespace

class TestNetworkInfo : public QObject {
    Q_OBJECT
private slots:
    void memoLayout_data() {
        QTest::addColumn<QList<Adapter>>("adapters");
        QTest::addColumn<QStringList>("expected");
        // The header is a blank line, LocalHost and Adapters (n). Each adapter then adds a blank
        // line, its description and its IP Address line, so two adapters give 3 + 2×3 = 9 lines.
        QTest::newRow("no adapters") << QList<Adapter>{}
                                     << QStringList{"", "  LocalHost: shop-pc", "  Adapters (0)"};
        QTest::newRow("one adapter") << QList<Adapter>{{"eth0 (Ethernet)", "192.168.1.20"}}
                                     << QStringList{"", "  LocalHost: shop-pc", "  Adapters (1)", "",
                                                    "  eth0 (Ethernet)", "  IP Address: 192.168.1.20"};
        QTest::newRow("two adapters") << QList<Adapter>{{"eth0 (Ethernet)", "192.168.1.20"}, {"wlan0 (Wi-Fi)", "10.0.0.7"}}
                                      << QStringList{"", "  LocalHost: shop-pc", "  Adapters (2)", "",
                                                     "  eth0 (Ethernet)", "  IP Address: 192.168.1.20", "",
                                                     "  wlan0 (Wi-Fi)", "  IP Address: 10.0.0.7"};
    }
    void memoLayout() {
        QFETCH(QList<Adapter>, adapters);
        QFETCH(QStringList, expected);
        InjectedNetwork network(QStringLiteral("shop-pc"), adapters);
        QMainWindow mainWindow;
        // Parented to a main window, as it is when the main window shows it.
        qvsftp::TFrmNetworkInfo window(&mainWindow);
        QCOMPARE(window.windowTitle(), QStringLiteral("Network Information"));
        QCOMPARE(window.BitBtn1->text(), QStringLiteral("&Close"));
        QVERIFY(window.Memo1->isReadOnly());
        QCOMPARE(ShowAndRead(window), expected);
        // The document's block count must equal the number of split lines, one block per line.
        QCOMPARE(window.Memo1->document()->blockCount(), expected.size());
        QVERIFY(!window.isVisible());
    }

    // The second showing starts from scratch with what the computer has then.
    void secondShowingRebuildsTheText() {
        InjectedNetwork network(QStringLiteral("shop-pc"),
                                {{"eth0 (Ethernet)", "192.168.1.20"}, {"wlan0 (Wi-Fi)", "10.0.0.7"}});
        qvsftp::TFrmNetworkInfo window;
        QCOMPARE(ShowAndRead(window).size(), 9);
        // The adapter list changes and user text is added between showings; the second memo must
        // show only the new single adapter.
        network.m_adapters = {{"wlan0 (Wi-Fi)", "10.0.0.8"}};
        window.Memo1->appendPlainText(QStringLiteral("typed by the user"));
        QCOMPARE(ShowAndRead(window), (QStringList{"", "  LocalHost: shop-pc", "  Adapters (1)", "",
                                                   "  wlan0 (Wi-Fi)", "  IP Address: 10.0.0.8"}));
    }

    // A failure while the text is built reaches the default handler; the window still opens.
    void failureIsReportedByTheDefaultHandler() {
        tests::MessageRecorder messages;
        // The hook throws while the text is built. It is cleared by hand below because no
        // InjectedNetwork is used here.
        platform::netinfo::SetAdaptersHook([]() -> QList<Adapter> { throw platform::Exception(QStringLiteral("No network")); });
        qvsftp::TFrmNetworkInfo window;
        const QStringList lines = ShowAndRead(window);
        platform::netinfo::SetAdaptersHook(nullptr);
        QCOMPARE(messages.Texts(), QStringList{QStringLiteral("No network")});
        // The memo stays empty, which splits into one empty line.
        QCOMPARE(lines, QStringList{QString()});
    }

    // The computer's own adapters: up, not the loopback, with an IPv4 address, in index order.
    void realAdaptersOfThisComputer() {
        QList<QNetworkInterface> expected;
        for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
            // Expected adapters are interfaces that are up, not loopback, and have at least one
            // IPv4 entry; the break keeps each interface once.
            if (!interface.flags().testFlag(QNetworkInterface::IsUp) || interface.flags().testFlag(QNetworkInterface::IsLoopBack))
                continue;
            for (const QNetworkAddressEntry& entry : interface.addressEntries())
                if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol) {
                    expected << interface;
                    break;
                }
        }
        // Sorted by interface index, the order in which IPInfo must report adapters.
        std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.index() < b.index(); });
        platform::netinfo::IPInfo info;
        QCOMPARE(info.LocalHost(), QHostInfo::localHostName());
        QCOMPARE(info.AdapterCount(), int(expected.size()));
        for (int i = 0; i < expected.size(); ++i) {
            info.SetAdapterIndex(i);
            // Only a prefix is compared, so a description may carry more after the interface name,
            // as in eth0 (Ethernet).
            QVERIFY(info.AdapterDescription().startsWith(expected[i].humanReadableName()));
            QCOMPARE(QHostAddress(info.AdapterIPAddress()).protocol(), QAbstractSocket::IPv4Protocol);
        }
        // An index equal to the count is one past the end and must throw ArgumentError.
        QVERIFY_THROWS_EXCEPTION(platform::ArgumentError, info.SetAdapterIndex(int(expected.size())));
    }
};

TALLYFOX_TEST_MAIN(TestNetworkInfo)
#include "test_network_info.moc"
