/*
 * Adapters and the host name come from the test hooks when they are set, and otherwise from Qt's
 * network interfaces and host lookup. ReadAdapters filters and orders the interfaces. IPInfo keeps
 * the latest reading made by AdapterCount, and SetAdapterIndex and the value getters index into
 * it, so AdapterCount must run before any adapter is selected or read.
 */
#include "platform/netinfo/IPInfo.h"

#include "platform/base/Exception.h"

#include <QHostInfo>
#include <QNetworkInterface>
#include <algorithm>

namespace platform::netinfo {

namespace {

// The hooks are function-local statics, so they exist on first use whatever order globals are
// built in.
AdaptersHook& Adapters() {
    static AdaptersHook hook;
    return hook;
}

HostNameHook& HostName() {
    static HostNameHook hook;
    return hook;
}

QString KindOf(QNetworkInterface::InterfaceType type) {
    switch (type) {
    case QNetworkInterface::Ethernet: return QStringLiteral("Ethernet");
    case QNetworkInterface::Wifi: return QStringLiteral("Wi-Fi");
    case QNetworkInterface::Virtual: return QStringLiteral("Virtual");
    case QNetworkInterface::Ppp: return QStringLiteral("PPP");
    // Other types get no kind, so their description is the bare name.
    default: return {};
    }
}

QString FirstIPv4(const QNetworkInterface& interface) {
    for (const QNetworkAddressEntry& entry : interface.addressEntries())
        if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol) return entry.ip().toString();
    return {};
}

}  // namespace

void SetAdaptersHook(AdaptersHook hook) { Adapters() = std::move(hook); }
void SetHostNameHook(HostNameHook hook) { HostName() = std::move(hook); }

QList<Adapter> ReadAdapters() {
    if (Adapters()) return Adapters()();
    QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    // The sort is stable, so interfaces with an equal index keep Qt's order.
    std::stable_sort(interfaces.begin(), interfaces.end(),
                     [](const QNetworkInterface& a, const QNetworkInterface& b) { return a.index() < b.index(); });
    QList<Adapter> adapters;
    for (const QNetworkInterface& interface : interfaces) {
        if (!interface.flags().testFlag(QNetworkInterface::IsUp) || interface.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        const QString address = FirstIPv4(interface);
        // An adapter that is up but holds only IPv6 addresses is left out.
        if (address.isEmpty()) continue;
        const QString kind = KindOf(interface.type());
        const QString name = interface.humanReadableName();
        adapters.append({kind.isEmpty() ? name : name + QStringLiteral(" (") + kind + QLatin1Char(')'), address});
    }
    return adapters;
}

QString IPInfo::LocalHost() const {
    if (HostName()) return HostName()();
    return QHostInfo::localHostName();
}

int IPInfo::AdapterCount() {
    m_adapters = ReadAdapters();
    return int(m_adapters.size());
}

void IPInfo::SetAdapterIndex(int index) {
    if (index < 0 || index >= m_adapters.size())
        throw ArgumentError(QStringLiteral("Adapter index %1 out of range").arg(index));
    m_index = index;
}

const Adapter& IPInfo::Selected() const {
    // Before any AdapterCount the list is empty, so even the default index 0 throws.
    if (m_index < 0 || m_index >= m_adapters.size())
        throw ArgumentError(QStringLiteral("Adapter index %1 out of range").arg(m_index));
    return m_adapters[m_index];
}

QString IPInfo::AdapterDescription() const { return Selected().description; }
QString IPInfo::AdapterIPAddress() const { return Selected().ipAddress; }

}  // namespace platform::netinfo
