// This computer's network addresses, for the user to type into a phone that cannot find it by itself.
#pragma once

#include <QObject>
#include <QStringList>

class HostAddresses : public QObject {
    Q_OBJECT

public:
    explicit HostAddresses(QObject *parent = nullptr);

    // The addresses of the interfaces that are up and not loopback, IPv4 first; link-local IPv6 is left
    // out, since a phone would need the interface's scope to use it.
    Q_INVOKABLE QStringList addresses() const;
};
