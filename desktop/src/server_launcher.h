// Starting the background server: the first start writes its configuration into the app folder, and
// every start runs the `norvane-server` installed beside the application (else the one on PATH),
// detached, with its pid recorded in the pid file that the application's quit uses to stop it.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <sys/types.h>

class ServerLauncher : public QObject {
    Q_OBJECT

public:
    // The executable is $NV_SERVER_BIN when set, else "norvane-server" beside the application, else
    // the one on PATH.
    explicit ServerLauncher(QObject *parent = nullptr);

    // <app folder>/server.conf
    QString configPath() const;
    // The configuration's "[http] listener", or the shipped 127.0.0.1:45104 when it has none.
    QString httpListener() const;
    // The configuration's "[logger] file", where the server says why it stopped when it cannot answer.
    Q_INVOKABLE QString logFile() const;

    // Writes the shipped configuration when there is none, then starts the server unless the process
    // of the pid file is alive. False when the folder or the process could not be had.
    bool ensureRunning();
    // SIGTERM to the recorded server, then a new start once it has gone (polled, the interface goes on).
    void restart();

signals:
    void restarted(bool started);

private:
    bool writeDefaultConfig() const;
    bool start();
    void pollStopped();

    QString m_executable;
    QTimer m_stopPoll;
    pid_t m_stopping = 0;
    int m_pollsLeft = 0;
};
