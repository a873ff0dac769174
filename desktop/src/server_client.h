// The background server as the interface sees it: its status and phones, polled over the HTTP interface
// twice a second, and the answers and settings sent back to it. Nothing here blocks: every request is
// asynchronous, and a server that does not answer reads as "not running". A server that answers on the
// configured port but does not prove itself this app folder's (server_identity.h) is "foreign": nothing
// of it is shown as ours, and the settings are then this app folder's file. One of ours this application
// did not start (by hand, the user's service) is "started outside": quitting leaves it running.
#pragma once

#include "phone_list_model.h"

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
    Q_PROPERTY(bool foreign READ foreign NOTIFY changed)
    Q_PROPERTY(bool startedOutside READ startedOutside NOTIFY changed)
    Q_PROPERTY(bool discovery READ discovery NOTIFY changed)
    Q_PROPERTY(QVariantMap listeners READ listeners NOTIFY changed)
    Q_PROPERTY(int sessionPort READ sessionPort NOTIFY changed)
    Q_PROPERTY(QVariantList clients READ clients NOTIFY changed)
    Q_PROPERTY(QVariantList pendingPhones READ pendingPhones NOTIFY changed)
    Q_PROPERTY(QVariantList trustedPhones READ trustedPhones NOTIFY changed)
    Q_PROPERTY(PhoneListModel *pending READ pendingModel CONSTANT)
    Q_PROPERTY(PhoneListModel *trusted READ trustedModel CONSTANT)
    Q_PROPERTY(PhoneListModel *connected READ connectedModel CONSTANT)
    Q_PROPERTY(bool inputPaused READ inputPaused NOTIFY changed)
    Q_PROPERTY(QString inputBackend READ inputBackend NOTIFY changed)
    Q_PROPERTY(bool inputActive READ inputActive NOTIFY changed)
    Q_PROPERTY(QString admissionMode READ admissionMode NOTIFY changed)
    Q_PROPERTY(QString logPath READ logPath NOTIFY changed)

public:
    // address: the HTTP listener, "127.0.0.1:45104" or "[::1]:45104". The launcher, when given, is
    // what restartServer() uses and what tells this app folder's server from another one; without it
    // any server answering counts as ours. Polling starts at once.
    explicit ServerClient(const QString &address, ServerLauncher *launcher = nullptr, QObject *parent = nullptr);

    // Where the next requests go: a restart may have moved the listener.
    void setAddress(const QString &address);

    QString state() const;
    bool running() const;
    bool foreign() const;
    // Ours, running, and not started by this application: quitting leaves it running.
    bool startedOutside() const;
    bool discovery() const;
    QVariantMap listeners() const;
    int sessionPort() const;
    QVariantList clients() const;
    // Waiting phones in the order they asked, one entry per identity (the first session's, with
    // "sessions": how many of its sessions wait).
    QVariantList pendingPhones() const;
    QVariantList trustedPhones() const;
    PhoneListModel *pendingModel();
    PhoneListModel *trustedModel();
    PhoneListModel *connectedModel();
    bool inputPaused() const;
    // "x11", "portal", "gnome"...: how the server posts input.
    QString inputBackend() const;
    // False while the server's backend cannot post input (no compositor to post to, remote input
    // refused in the desktop's dialog); true for a server that does not say.
    bool inputActive() const;
    QString admissionMode() const;
    QString logPath() const;

    Q_INVOKABLE void allow(const QString &identity);
    Q_INVOKABLE void allowOnce(const QString &identity);
    Q_INVOKABLE void deny(const QString &identity);
    Q_INVOKABLE void forget(const QString &identity);
    Q_INVOKABLE void pause();
    Q_INVOKABLE void resume();
    // The desktop asks again, at the next input, for the remote input the user refused in its dialog.
    Q_INVOKABLE void askAgain();
    // Answered by configRead with [{section, key, value, ...}, ...]: the running server's when it is
    // ours, else the configuration file's (fromServer false); empty when neither could be read. Keys the
    // server reads come with their "default", "kind", "choices" or "min" and "max", and "description",
    // and those the file lacks are listed with "stored" false (GET /config?schema=1). From the file,
    // the server's executable describes it (`--config-schema`); when it cannot, the entries come bare.
    Q_INVOKABLE void readConfig();
    // entries: [{section, key, value}, ...], the ones to change; sent to our running server, else
    // written into the file. Answered by configWritten.
    Q_INVOKABLE void writeConfig(const QVariantList &entries);
    Q_INVOKABLE void restartServer();
    // Stops this app folder's server, whoever started it.
    Q_INVOKABLE void stopServer();
    // Polls now rather than at the next tick.
    Q_INVOKABLE void refresh();

signals:
    // Something shown changed (not sent when a poll found everything as it was).
    void changed();
    // Our server answers after it did not (a start or a restart).
    void started();
    // Our server stopped answering after it did.
    void stopped();
    void configRead(const QVariantList &entries, bool fromServer);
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
    void takeStatus(const QVariantMap &status, bool answered);
    void takePhones(const QVariantMap &phones);
    QString configPath() const;
    // The configuration file's entries, described by the server's schema when the server says.
    QVariantList fileConfig() const;

    QUrl m_base;
    ServerLauncher *m_launcher;
    QNetworkAccessManager m_network;
    QTimer m_timer;
    int m_inFlight = 0;  // polls not yet answered: a slow server is not asked again meanwhile
    QVariantMap m_status;
    bool m_foreign = false;
    bool m_startedOutside = false;
    QStringList m_pendingSeen;  // identities waiting at the previous poll
    PhoneListModel m_pending{QStringLiteral("identity"),
                             {QStringLiteral("identity"), QStringLiteral("address"), QStringLiteral("uid"),
                              QStringLiteral("since"), QStringLiteral("client_type"), QStringLiteral("reason"),
                              QStringLiteral("sessions")}};
    PhoneListModel m_trusted{QStringLiteral("identity"),
                             {QStringLiteral("identity"), QStringLiteral("address"), QStringLiteral("allowed_at")}};
    PhoneListModel m_connected{QStringLiteral("uid"),
                               {QStringLiteral("uid"), QStringLiteral("identity"), QStringLiteral("address"),
                                QStringLiteral("admission"), QStringLiteral("connected_at")}};
};
