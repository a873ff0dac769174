// The computer's addresses, from its network interfaces, read again every few seconds (a few system
// calls; cheaper than a netlink watcher and the same on every platform).
#include "host_addresses.h"

#include <QNetworkInterface>
#include <QSysInfo>
#include <QVariantMap>

namespace {

constexpr int kRereadMs = 3000;

QVariantList readEntries()
{
    QVariantList v4;
    QVariantList v6;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        // IsRunning is the link's carrier: an unplugged cable's interface is up but reaches nobody.
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning)
            || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            const QVariantMap row{{QStringLiteral("interface"), interface.humanReadableName()},
                                  {QStringLiteral("address"), ip.toString()}};
            if (ip.protocol() == QAbstractSocket::IPv4Protocol)
                v4.append(row);
            else if (!ip.isLinkLocal())
                v6.append(row);
        }
    }
    return v4 + v6;
}

} // namespace

HostAddresses::HostAddresses(QObject *parent) : QObject(parent), m_entries(readEntries())
{
    m_timer.setInterval(kRereadMs);
    connect(&m_timer, &QTimer::timeout, this, &HostAddresses::reread);
    m_timer.start();
}

QVariantList HostAddresses::entries() const
{
    return m_entries;
}

QStringList HostAddresses::addresses() const
{
    QStringList list;
    for (const QVariant &entry : m_entries)
        list.append(entry.toMap().value(QStringLiteral("address")).toString());
    return list;
}

QString HostAddresses::hostName() const
{
    return QSysInfo::machineHostName();
}

void HostAddresses::reread()
{
    QVariantList now = readEntries();
    if (now == m_entries)
        return;
    m_entries = std::move(now);
    emit changed();
}
