// The background server as the interface sees it: its status and phones, polled over the HTTP interface
// at most twice a second, and the answers and settings sent back to it. Nothing here blocks: every
// request is asynchronous, and a server that does not answer reads as "not running".
#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include <functional>

class QNetworkReply;
class ServerLauncher;

class ServerClient : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(bool discovery READ discovery NOTIFY changed)
    Q_PROPERTY(QVariantMap listeners READ listeners NOTIFY changed)
    Q_PROPERTY(int sessionPort READ sessionPort NOTIFY changed)
    Q_PROPERTY(QVariantList clients READ clients NOTIFY changed)
    Q_PROPERTY(QVariantList pendingPhones READ pendingPhones NOTIFY changed)
    Q_PROPERTY(QVariantList trustedPhones READ trustedPhones NOTIFY changed)
    Q_PROPERTY(bool inputPaused READ inputPaused NOTIFY changed)
    Q_PROPERTY(QString admissionMode READ admissionMode NOTIFY changed)
    Q_PROPERTY(QString logPath READ logPath NOTIFY changed)

public:
    // address: the HTTP listener, "127.0.0.1:45104" or "[::1]:45104". The launcher, when given, is
    // what restartServer() uses. Polling starts at once.
    explicit ServerClient(const QString &address, ServerLauncher *launcher = nullptr, QObject *parent = nullptr);

    // Where the next requests go: a restart may have moved the listener.
    void setAddress(const QString &address);

    QString state() const;
    bool running() const;
    bool discovery() const;
    QVariantMap listeners() const;
    int sessionPort() const;
    QVariantList clients() const;
    QVariantList pendingPhones() const;
    QVariantList trustedPhones() const;
    bool inputPaused() const;
    QString admissionMode() const;
    QString logPath() const;

    Q_INVOKABLE void allow(const QString &identity);
    Q_INVOKABLE void allowOnce(const QString &identity);
    Q_INVOKABLE void deny(const QString &identity);
    Q_INVOKABLE void forget(const QString &identity);
    Q_INVOKABLE void pause();
    Q_INVOKABLE void resume();
    // Answered by configRead with [{section, key, value}, ...] (empty when the server did not answer).
    Q_INVOKABLE void readConfig();
    // entries: [{section, key, value}, ...]; answered by configWritten.
    Q_INVOKABLE void writeConfig(const QVariantList &entries);
    Q_INVOKABLE void restartServer();
    // Polls now rather than at the next tick.
    Q_INVOKABLE void refresh();

signals:
    void changed();
    void configRead(const QVariantList &entries);
    void configWritten(bool ok, const QString &message);
    // A phone not waiting at the previous poll now waits for an answer.
    void pendingArrived();
    // An answer to a phone or a pause the server refused or did not take.
    void actionFailed(const QString &message);

private:
    using Handler = std::function<void(const QVariant &reply, bool ok)>;

    void get(const QString &path, Handler handler);
    void post(const QString &path, const QByteArray &body, Handler handler);
    void finish(QNetworkReply *reply, const Handler &handler);
    void sendPhones(const QVariantMap &body);
    void poll();
    void takePhones(const QVariantMap &phones);

    QUrl m_base;
    ServerLauncher *m_launcher;
    QNetworkAccessManager m_network;
    QTimer m_timer;
    int m_inFlight = 0;  // polls not yet answered: a slow server is not asked again meanwhile
    QVariantMap m_status;
    QVariantMap m_phones;
    QStringList m_pendingSeen;  // identities waiting at the previous poll
};
