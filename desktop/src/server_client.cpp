// Talking to the server's HTTP interface.
#include "server_client.h"

#include "config_file.h"
#include "msgpack_variant.h"
#include "server_launcher.h"

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>

namespace {

// The constructor's timer calls poll() every 500 ms. A tick that comes while the previous poll
// still waits for a reply does nothing, so a slow server never has more than one /status and
// /phones pair outstanding.
constexpr int kPollMs = 500;
// This is set on each request as its transfer timeout. A reply that stalls ends with an error,
// finish() passes ok false, and the server then reads as not running.
constexpr int kTimeoutMs = 2000;  // a loopback answer takes milliseconds; more means it is stuck

// "[::1]:45104" and "127.0.0.1:45104" are already URL authorities.
QUrl baseUrl(const QString &address)
{
    return QUrl(QStringLiteral("http://") + address);
}

} // namespace

ServerClient::ServerClient(const QString &address, ServerLauncher *launcher, QObject *parent)
    : QObject(parent)
    , m_base(baseUrl(address))
    , m_launcher(launcher)
{
    m_network.setProxy(QNetworkProxy::NoProxy);  // the interface is on this machine; a proxy cannot reach it
    m_timer.setInterval(kPollMs);
    connect(&m_timer, &QTimer::timeout, this, &ServerClient::poll);
    m_timer.start();
    // The first status is asked for at once rather than 500 ms later at the first tick.
    poll();
}

void ServerClient::setAddress(const QString &address)
{
    // Only requests sent after this use the new base. Replies already under way still reach their
    // handlers.
    m_base = baseUrl(address);
}

bool ServerClient::startedOutside() const
{
    return m_startedOutside;
}

QString ServerClient::state() const
{
    // m_status is empty when nothing answered or a foreign server answered, and both cases read as
    // "not running".
    return m_status.value(QStringLiteral("server_status"), QStringLiteral("not running")).toString();
}

bool ServerClient::running() const
{
    // takeStatus() stores a status only from a server counted as ours, so any stored status means
    // ours answered at the last poll.
    return !m_status.isEmpty();
}

bool ServerClient::foreign() const
{
    return m_foreign;
}

bool ServerClient::discovery() const
{
    return m_status.value(QStringLiteral("discovery")).toBool();
}

QVariantMap ServerClient::listeners() const
{
    return m_status.value(QStringLiteral("listeners")).toMap();
}

int ServerClient::sessionPort() const
{
    const QString session = listeners().value(QStringLiteral("session")).toString();
    return session.mid(session.lastIndexOf(u':') + 1).toInt();
}

QVariantList ServerClient::clients() const
{
    return m_connected.rows();
}

QVariantList ServerClient::pendingPhones() const
{
    return m_pending.rows();
}

QVariantList ServerClient::trustedPhones() const
{
    return m_trusted.rows();
}

PhoneListModel *ServerClient::pendingModel()
{
    return &m_pending;
}

PhoneListModel *ServerClient::trustedModel()
{
    return &m_trusted;
}

PhoneListModel *ServerClient::connectedModel()
{
    return &m_connected;
}

bool ServerClient::inputPaused() const
{
    return m_status.value(QStringLiteral("input_paused")).toBool();
}

QString ServerClient::inputBackend() const
{
    return m_status.value(QStringLiteral("input_backend")).toString();
}

bool ServerClient::inputActive() const
{
    // This defaults to true, so a server whose status lacks the key, or no status at all, reads as
    // able to post input.
    return m_status.value(QStringLiteral("input_active"), true).toBool();
}

QString ServerClient::admissionMode() const
{
    return m_status.value(QStringLiteral("admission_mode")).toString();
}

QString ServerClient::logPath() const
{
    return m_status.value(QStringLiteral("log_path")).toString();
}

void ServerClient::allow(const QString &identity)
{
    sendPhones({{QStringLiteral("action"), QStringLiteral("allow")}, {QStringLiteral("identity"), identity}});
}

void ServerClient::allowOnce(const QString &identity)
{
    sendPhones({{QStringLiteral("action"), QStringLiteral("allow_once")}, {QStringLiteral("identity"), identity}});
}

void ServerClient::deny(const QString &identity)
{
    sendPhones({{QStringLiteral("action"), QStringLiteral("deny")}, {QStringLiteral("identity"), identity}});
}

void ServerClient::forget(const QString &identity)
{
    sendPhones({{QStringLiteral("action"), QStringLiteral("forget")}, {QStringLiteral("identity"), identity}});
}

void ServerClient::pause()
{
    sendPhones({{QStringLiteral("action"), QStringLiteral("pause")}});
}

void ServerClient::resume()
{
    sendPhones({{QStringLiteral("action"), QStringLiteral("resume")}});
}

void ServerClient::askAgain()
{
    sendPhones({{QStringLiteral("action"), QStringLiteral("ask-again")}});
}

QString ServerClient::configPath() const
{
    // Without a launcher there is no configuration path, and the empty string makes writeConfig()
    // report that no file exists.
    return m_launcher ? m_launcher->configPath() : QString();
}

void ServerClient::readConfig()
{
    if (!running()) {
        // When no server of ours runs, the answer is the file's and comes at once, with fromServer
        // false.
        emit configRead(fileConfig(), false);
        return;
    }
    get(QStringLiteral("/config?schema=1"), [this](const QVariant &reply, bool ok) {
        // A failed request, or a reply that cannot be decoded, falls back to the file just as if
        // no server ran.
        if (ok)
            emit configRead(reply.toList(), true);
        else
            emit configRead(fileConfig(), false);
    });
}

QVariantList ServerClient::fileConfig() const
{
    return m_launcher ? m_launcher->describedConfig() : configFileEntries(configPath());
}

void ServerClient::writeConfig(const QVariantList &entries)
{
    if (!running()) {
        // writeConfigFile() returns an error text, and an empty text means success, so
        // configWritten's ok is simply error.isEmpty().
        const QString error = configPath().isEmpty() ? tr("there is no configuration file")
                                                      : writeConfigFile(configPath(), entries);
        emit configWritten(error.isEmpty(), error);
        return;
    }
    const QStringList byPosition{QStringLiteral("section"), QStringLiteral("key"), QStringLiteral("value")};
    post(QStringLiteral("/config"), msgpackEncode(entries, byPosition), [this](const QVariant &reply, bool ok) {
        const QVariantMap answer = reply.toMap();
        // Success needs both a decoded reply and "result" equal to "success". Otherwise the
        // server's own "message" is passed on, or the fixed text when no reply came.
        const bool success = ok && answer.value(QStringLiteral("result")) == QStringLiteral("success");
        emit configWritten(success, ok ? answer.value(QStringLiteral("message")).toString()
                                       : QStringLiteral("The server did not answer."));
    });
}

void ServerClient::restartServer()
{
    // This returns at once. The outcome comes later through the launcher's restarted signal, and
    // the next polls show the new server.
    if (m_launcher)
        m_launcher->restart();
}

void ServerClient::stopServer()
{
    // This polls at once only when a signal was sent, since stop() returns false when no proven
    // server runs. The stopped state shows when /status stops answering.
    if (m_launcher && m_launcher->stop())
        refresh();
}

void ServerClient::refresh()
{
    poll();
}

void ServerClient::sendPhones(const QVariantMap &body)
{
    post(QStringLiteral("/phones"), msgpackEncode(body), [this](const QVariant &reply, bool ok) {
        const QVariantMap answer = reply.toMap();
        if (!ok)
            emit actionFailed(QStringLiteral("The server did not answer."));
        else if (answer.value(QStringLiteral("result")) != QStringLiteral("success"))
            emit actionFailed(answer.value(QStringLiteral("message")).toString());
        // This runs after failures too. poll() skips while its own requests are out, so the effect
        // may show only at a later tick.
        refresh();  // show the answer's effect at once
    });
}

void ServerClient::poll()
{
    if (m_inFlight > 0)
        return;
    // Both handlers below count this down, and a timed-out reply still finishes and decrements it.
    // Polling resumes only when both replies have come back.
    m_inFlight = 2;
    get(QStringLiteral("/status"), [this](const QVariant &reply, bool ok) {
        --m_inFlight;
        takeStatus(reply.toMap(), ok);
    });
    get(QStringLiteral("/phones"), [this](const QVariant &reply, bool ok) {
        --m_inFlight;
        // m_foreign is whatever takeStatus() last set, which matches this poll only if /status
        // finished first. An empty map clears both phone lists, as when nothing answered.
        takePhones(ok && !m_foreign ? reply.toMap() : QVariantMap());
    });
}

void ServerClient::takeStatus(const QVariantMap &status, bool answered)
{
    // Whoever answers on the port: only the server that proves itself this app folder's is shown as ours.
    const pid_t pid = answered && m_launcher ? m_launcher->provenServer(status) : 0;
    // Without a launcher this is always false: whatever answers counts as ours.
    const bool foreign = answered && m_launcher && pid == 0;
    // pid is nonzero only when m_launcher is set, so the dereference is guarded. A proven server
    // that the pid file does not name was started outside.
    const bool outside = pid != 0 && !m_launcher->startedHere(pid);
    const QVariantMap shown = answered && !foreign ? status : QVariantMap();
    const bool wasRunning = running();
    // Nothing changed, so nothing is logged or emitted. m_connected derives from m_status, so it
    // needs no update either.
    if (shown == m_status && foreign == m_foreign && outside == m_startedOutside)
        return;
    const QString before = state();
    m_status = shown;
    m_foreign = foreign;
    m_startedOutside = outside;
    if (state() != before || foreign)
        qInfo("Server state: %s%s", qPrintable(state()), foreign ? " (another app folder's server answers)" : "");
    // Connected clients come from the status reply, not from /phones.
    m_connected.update(m_status.value(QStringLiteral("connected_clients")).toList());
    emit changed();
    // wasRunning was read before m_status was replaced. For example, an empty status followed by a
    // non-empty one emits started().
    if (running() && !wasRunning)
        emit started();
    else if (!running() && wasRunning)
        emit stopped();
}

void ServerClient::takePhones(const QVariantMap &phones)
{
    // One entry per phone, in the order its first session asked.
    QVariantList pending;
    QStringList identities;
    // For example, pending entries A, B, A become two rows: A with sessions 2, keeping the first
    // A's fields, and B with sessions 1.
    for (const QVariant &entry : phones.value(QStringLiteral("pending")).toList()) {
        QVariantMap phone = entry.toMap();
        const QString identity = phone.value(QStringLiteral("identity")).toString();
        // identities and pending are appended in step, so an index into one addresses the other.
        const qsizetype at = identities.indexOf(identity);
        if (at >= 0) {
            QVariantMap first = pending[at].toMap();
            first[QStringLiteral("sessions")] = first.value(QStringLiteral("sessions")).toInt() + 1;
            pending[at] = first;
            continue;
        }
        phone[QStringLiteral("sessions")] = 1;
        identities.append(identity);
        pending.append(phone);
    }
    // This copy is the previous poll's set, kept for the comparison below after m_pendingSeen is
    // replaced.
    const QStringList seen = m_pendingSeen;
    const bool pendingChanged = m_pending.update(pending);
    const bool trustedChanged = m_trusted.update(phones.value(QStringLiteral("trusted")).toList());
    m_pendingSeen = identities;
    if (pendingChanged || trustedChanged)
        emit changed();
    // For example, going from [A] to [A, B] signals because of B, while going from [A, B] to [A]
    // does not. An identity that leaves and later returns signals again.
    if (std::any_of(identities.cbegin(), identities.cend(), [&seen](const QString &id) { return !seen.contains(id); }))
        emit pendingArrived();
}

void ServerClient::get(const QString &path, Handler handler)
{
    // Resolving an absolute path such as "/status" replaces any path the base might carry.
    QNetworkRequest request(m_base.resolved(QUrl(path)));
    request.setTransferTimeout(kTimeoutMs);
    QNetworkReply *reply = m_network.get(request);
    // finished fires once for every reply, whether it succeeded, failed or timed out, so each
    // handler runs exactly once.
    connect(reply, &QNetworkReply::finished, this, [this, reply, handler] { finish(reply, handler); });
}

void ServerClient::post(const QString &path, const QByteArray &body, Handler handler)
{
    QNetworkRequest request(m_base.resolved(QUrl(path)));
    request.setTransferTimeout(kTimeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-msgpack"));
    QNetworkReply *reply = m_network.post(request, body);
    connect(reply, &QNetworkReply::finished, this, [this, reply, handler] { finish(reply, handler); });
}

void ServerClient::finish(QNetworkReply *reply, const Handler &handler)
{
    // The deletion is deferred, so the reply stays readable for the rest of this call.
    reply->deleteLater();
    // Qt reports HTTP error statuses and timeouts as errors. On success, msgpackDecode() can still
    // clear ok when the body does not decode.
    bool ok = reply->error() == QNetworkReply::NoError;
    const QVariant value = ok ? msgpackDecode(reply->readAll(), &ok) : QVariant();
    // On failure the handler receives an empty QVariant with ok false.
    handler(value, ok);
}
