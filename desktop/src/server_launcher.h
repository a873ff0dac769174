// Starting and restarting the background server: the first start writes its configuration into the app
// folder, and every start runs the `norvane-server` installed beside the application (else the one on
// PATH), detached, with its pid recorded in the pid file that the application's quit uses to stop it. A
// server that proves itself this app folder's (server_identity.h) is used as it is: one the pid file
// names was started by an earlier run and is stopped on quit; any other was started outside the
// application (by hand, by the user's service manager) and is left running. A pid file naming anything
// else is stale and removed, never signalled.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <sys/types.h>

class ServerLauncher : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool restarting READ restarting NOTIFY restartingChanged)

public:
    // The executable is $NV_SERVER_BIN when set, else "norvane-server" beside the application, else
    // the one on PATH.
    explicit ServerLauncher(QObject *parent = nullptr);

    // <app folder>/server.conf
    Q_INVOKABLE QString configPath() const;
    // The configuration's "[http] listener", or the shipped 127.0.0.1:45104 when it has none.
    QString httpListener() const;
    // The configuration's "[logger] file", where the server says why it stopped when it cannot answer.
    Q_INVOKABLE QString logFile() const;

    // The configuration file as the server reads and describes it (what GET /config?schema=1 would
    // answer), asked of the server's executable; the application's own reading, without descriptions,
    // when the executable cannot answer.
    QVariantList describedConfig() const;

    // Writes the shipped configuration when there is none, then starts the server unless this app
    // folder's server runs already. False when the folder or the process could not be had.
    bool ensureRunning();
    // SIGTERM to this app folder's server, then a new start once it has gone (polled, the interface
    // goes on); restarted() tells how it went.
    void restart();
    bool restarting() const;
    // The process number of this app folder's server, proven by asking it (blocks up to a second or
    // two), 0 when none runs.
    pid_t ownServer() const;
    // The same, proven from a /status reply already had.
    pid_t provenServer(const QVariantMap &status) const;
    // Whether this application started the server pid (the pid file names it): quitting stops it.
    bool startedHere(pid_t pid) const;
    // Why a listener of the configuration cannot be had, naming who holds its port ("Another Norvane
    // server (process 12, configuration /x/server.conf) is using port 45102 (sessions)."), one line per
    // port; empty when the ports are free. For when this app folder's server does not run.
    Q_INVOKABLE QString portTrouble() const;
    // Stops the server this application started (the one in the pid file), as quitting does; a server
    // started outside it is left running.
    void stopOwn();
    // SIGTERM to this app folder's server, whoever started it (the user's Stop); false when none runs.
    bool stop();

signals:
    void restarted(bool started);
    void restartingChanged();

private:
    bool writeDefaultConfig() const;
    bool start();
    void pollStopped();

    QString m_executable;
    QTimer m_stopPoll;
    pid_t m_stopping = 0;
    pid_t m_started = 0;  // the server this launcher started last, which may not answer yet
    int m_pollsLeft = 0;
};
