// Proving a server this app folder's by its own word.
#include "server_identity.h"

#include "msgpack_variant.h"
#include "server_process.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QTcpSocket>
#include <QUrl>

namespace {

// "127.0.0.1:45104" and "[::1]:45104" are URL authorities.
QUrl listenerUrl(const QString &listener)
{
    return QUrl(QStringLiteral("http://") + listener);
}

// The /status reply's body decoded; empty when no 200 answer came whole before the deadline. HTTP/1.0:
// the server closes the connection after its answer, which is how the end of the body is known.
QVariantMap fetchStatus(const QString &listener, int waitMs)
{
    const QUrl url = listenerUrl(listener);
    const QDeadlineTimer deadline(waitMs);
    QTcpSocket socket;
    socket.connectToHost(url.host(), quint16(url.port()));
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return {};
    socket.write("GET /status HTTP/1.0\r\nHost: " + listener.toUtf8() + "\r\n\r\n");
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired())
        socket.waitForReadyRead(int(deadline.remainingTime()));
    if (socket.state() == QAbstractSocket::ConnectedState)
        return {};  // still talking at the deadline: not an answer to trust
    const QByteArray reply = socket.readAll();
    const qsizetype body = reply.indexOf("\r\n\r\n");
    if (body < 0 || !reply.startsWith("HTTP/1.") || reply.mid(8, 5) != " 200 ")
        return {};
    bool ok = false;
    const QVariant status = msgpackDecode(reply.mid(body + 4), &ok);
    return ok ? status.toMap() : QVariantMap();
}

} // namespace

pid_t provenServer(const QVariantMap &status, const QString &listener, const QString &configPath)
{
    bool number = false;
    const pid_t pid = pid_t(status.value(QStringLiteral("pid")).toLongLong(&number));
    const QString read = status.value(QStringLiteral("config_path")).toString();
    const QString ours = QFileInfo(configPath).canonicalFilePath();
    // The server reports the path with every link resolved; so is ours, and a missing file is no one's.
    if (!number || pid <= 0 || ours.isEmpty() || read != ours)
        return 0;
    // The word of the process on the port, not of one claiming another's number.
    return processAlive(pid) && holdsListener(pid, listenerUrl(listener).port()) ? pid : 0;
}

pid_t provenServerAt(const QString &listener, const QString &configPath, int waitMs)
{
    return provenServer(fetchStatus(listener, waitMs), listener, configPath);
}
