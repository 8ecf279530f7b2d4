#pragma once

#include <QList>
#include <QString>
#include <functional>

// The computer's host name and its network adapters, each with a description and one IP
// address, read the way an IP-information component offers them: select an adapter by index,
// then read its values.
namespace platform::netinfo {

struct Adapter {
    QString description;
    QString ipAddress;
};

// The adapters of the computer that are up, are not the loopback and hold an IPv4 address, in
// the order of their interface index, each with its first IPv4 address.
QList<Adapter> ReadAdapters();

// Tests replace the computer's adapters and host name; empty hooks restore them.
using AdaptersHook = std::function<QList<Adapter>()>;
using HostNameHook = std::function<QString()>;
void SetAdaptersHook(AdaptersHook hook);
void SetHostNameHook(HostNameHook hook);

class IPInfo {
public:
    // The computer's host name.
    QString LocalHost() const;

    // Reads the adapters anew and returns how many there are; the adapter values below come
    // from the latest reading, so one reading gives one stable order.
    int AdapterCount();

    // Selects the adapter whose values the next reads return, counted from 0. An index outside
    // the latest reading raises platform::ArgumentError.
    void SetAdapterIndex(int index);
    int AdapterIndex() const { return m_index; }

    QString AdapterDescription() const;
    QString AdapterIPAddress() const;

private:
    const Adapter& Selected() const;

    QList<Adapter> m_adapters;
    int m_index = 0;
};

}  // namespace platform::netinfo
