// This computer's network addresses and name, for the user to type into a phone that cannot find it by
// itself. Followed live: a network that comes up after the application started shows, one that goes
// away disappears.
#pragma once

#include <QObject>
#include <QTimer>
#include <QVariantList>

class HostAddresses : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)
    Q_PROPERTY(QString hostName READ hostName CONSTANT)

public:
    explicit HostAddresses(QObject *parent = nullptr);

    // One map per address: {interface, address}, IPv4 first. Only interfaces that are up, carry a
    // signal (a cable or a joined network) and are not loopback; link-local IPv6 is left out, since a
    // phone would need the interface's scope to use it.
    QVariantList entries() const;
    // The addresses alone, in the same order.
    Q_INVOKABLE QStringList addresses() const;
    QString hostName() const;

signals:
    void changed();

private:
    void reread();

    QVariantList m_entries;
    QTimer m_timer;
};
