// One running Norvane per user: a lock file and a local socket in the user's runtime folder.
#include "single_instance.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QThread>

#include <sys/file.h>

SingleInstance::SingleInstance(const QString &runtimeFolder, QObject *parent)
    : QObject(parent),
      m_socketPath(runtimeFolder + QStringLiteral("/norvane.sock")),
      m_lockFile(runtimeFolder + QStringLiteral("/norvane.lock"))
{
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptLaunches);
}

bool SingleInstance::claim()
{
    if (!m_lockFile.open(QIODevice::ReadWrite)) {
        // Better a second instance now and then than an application that does not start.
        qWarning("Cannot open %s, so later launches will not find this one: %s",
                 qUtf8Printable(m_lockFile.fileName()), qUtf8Printable(m_lockFile.errorString()));
        return true;
    }
    if (::flock(m_lockFile.handle(), LOCK_EX | LOCK_NB) == 0) {
        listen();
        return true;
    }
    m_lockFile.close();
    askRunningInstanceToShow();
    return false;
}

void SingleInstance::listen()
{
    // Holding the lock makes any socket left there a dead instance's.
    QLocalServer::removeServer(m_socketPath);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(m_socketPath))
        qWarning("Cannot listen for later launches at %s: %s", qUtf8Printable(m_socketPath),
                 qUtf8Printable(m_server.errorString()));
}

void SingleInstance::askRunningInstanceToShow()
{
    // The running one may be between taking the lock and listening: give it a moment.
    const QDeadlineTimer deadline(2000);
    QLocalSocket socket;
    do {
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(100))
            return;
        QThread::msleep(50);
    } while (!deadline.hasExpired());
    qWarning("Norvane is already running but does not answer at %s", qUtf8Printable(m_socketPath));
}

void SingleInstance::acceptLaunches()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection())
        socket->deleteLater();
    emit activationRequested();
}
