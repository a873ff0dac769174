// The computer's addresses, from its network interfaces.
#include "host_addresses.h"

#include <QNetworkInterface>

HostAddresses::HostAddresses(QObject *parent) : QObject(parent)
{
}

QStringList HostAddresses::addresses() const
{
    QStringList v4;
    QStringList v6;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() == QAbstractSocket::IPv4Protocol)
                v4.append(ip.toString());
            else if (!ip.isLinkLocal())
                v6.append(ip.toString());
        }
    }
    return v4 + v6;
}
