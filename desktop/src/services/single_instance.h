// One running Norvane per user. The first launch holds a lock in the user's runtime folder and listens
// on a local socket beside it; a later launch finds the lock taken, connects to the socket, which asks
// the first one to show its window, and then exits.
#pragma once

#include <QFile>
#include <QLocalServer>
#include <QObject>

class SingleInstance : public QObject {
    Q_OBJECT

public:
    // runtimeFolder: a folder of this user's only, e.g. QStandardPaths::RuntimeLocation.
    explicit SingleInstance(const QString &runtimeFolder, QObject *parent = nullptr);

    // True when this process is now the running instance. False when another one holds it; that one
    // has been asked to show itself (when it still answers) and this process should exit.
    [[nodiscard]] bool claim();

signals:
    // A later launch asked for the window.
    void activationRequested();

private:
    void listen();
    void askRunningInstanceToShow();
    void acceptLaunches();

    QString m_socketPath;
    QFile m_lockFile;  // flock()ed while open; the kernel lets go when the process ends, even on a crash
    QLocalServer m_server;
};
