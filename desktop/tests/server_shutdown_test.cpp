// Stopping the server on quit: each pid file of the table names (or fails to name) a child process that
// reports whether it got SIGTERM: a stand-in server of this app folder that says so on the configured
// HTTP port, one of another app folder, one that claims the number of a process that is no server,
// programs named like the server that say nothing (a developer's ./server), or a process that is no
// server at all (what a stale pid file names after a reboot). The app folder is a temporary one, through
// NV_APP_DIR.
#include "server_shutdown.h"

#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <optional>

namespace {

quint16 freeTcpPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
}

// The process the pid file names, and whether it got SIGTERM: the stand-in server (fake_server.cpp)
// run as program with these arguments, or a shell doing the same without being a server.
class FakeServer {
public:
    FakeServer(const QString &program, const QStringList &args)
    {
        if (!program.isEmpty())
            m_process.start(program, args);
        else
            m_process.start(QStringLiteral("/bin/sh"),
                            {QStringLiteral("-c"), QStringLiteral("trap 'exit 0' TERM; echo ready; while :; do sleep 0.05; done")});
    }
    ~FakeServer()
    {
        m_process.kill();  // SIGKILL: no trap, and no SIGTERM that could pass for the one under test
        m_process.waitForFinished();
    }
    bool waitReady() { return m_process.waitForReadyRead(5000) && m_process.readAll() == "ready\n"; }
    pid_t pid() const { return pid_t(m_process.processId()); }
    bool gotSigterm(int waitMs)
    {
        return m_process.waitForFinished(waitMs) && m_process.exitStatus() == QProcess::NormalExit
               && m_process.exitCode() == 0;
    }

private:
    QProcess m_process;
};

// {pid} is the child's number; {head} {tail} its first digit and the rest; {wrapped} the number plus
// 2^32, which a reader that lets the value wrap around would take for the child.
QByteArray fill(QByteArray text, pid_t pid)
{
    const QByteArray number = QByteArray::number(pid);
    return text.replace("{pid}", number)
        .replace("{head}", number.left(1))
        .replace("{tail}", number.mid(1))
        .replace("{wrapped}", QByteArray::number(qint64(pid) + (qint64(1) << 32)));
}

} // namespace

class ServerShutdownTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void stopServer_pidFile_data();
    void stopServer_pidFile();
    void serverPidFile_noAppFolderVariable_isUnderHome();

private:
    QTemporaryDir m_appFolder;
};

void ServerShutdownTest::initTestCase()
{
    QVERIFY(m_appFolder.isValid());
    qputenv("NV_APP_DIR", QFile::encodeName(m_appFolder.path()));
    QCOMPARE(serverPidFile(), m_appFolder.filePath(QStringLiteral("server.pid")));
    // The configuration exists, as a server's does; and the stand-in is also there as "norvane-server".
    QFile config(m_appFolder.filePath(QStringLiteral("server.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    QVERIFY(QDir().mkpath(m_appFolder.filePath(QStringLiteral("bin"))));
    QVERIFY(QFile::copy(QStringLiteral(NV_FAKE_SERVER_PATH), m_appFolder.filePath(QStringLiteral("bin/norvane-server"))));
}

void ServerShutdownTest::stopServer_pidFile_data()
{
    QTest::addColumn<QByteArray>("text");  // null: no file at all
    QTest::addColumn<bool>("signalled");
    QTest::addColumn<QString>("process");  // a row of startProcess()
    const QString ours = QStringLiteral("ours");
    QTest::newRow("number and newline") << QByteArray("{pid}\n") << true << ours;
    QTest::newRow("another app folder's server") << QByteArray("{pid}\n") << false << QStringLiteral("other folder's");
    QTest::newRow("a process that is no server") << QByteArray("{pid}\n") << false << QStringLiteral("not a server");
    QTest::newRow("server without arguments") << QByteArray("{pid}\n") << false << QStringLiteral("server");
    QTest::newRow("norvane-server without arguments") << QByteArray("{pid}\n") << false << QStringLiteral("norvane-server");
    QTest::newRow("the port claims the file's process") << QByteArray("{pid}\n") << false << QStringLiteral("claimed");
    QTest::newRow("plus sign in blanks") << QByteArray(" \t +{pid}  \r\n") << true << ours;
    QTest::newRow("letters after") << QByteArray("{pid}abc") << false << ours;
    QTest::newRow("blank between digits") << QByteArray("{head} {tail}") << false << ours;
    QTest::newRow("two signs") << QByteArray("+-{pid}") << false << ours;
    QTest::newRow("not UTF-8") << QByteArray("\xff{pid}") << false << ours;
    QTest::newRow("wraps past 32 bits") << QByteArray("{wrapped}") << false << ours;
    QTest::newRow("empty") << QByteArray("") << false << ours;
    QTest::newRow("blanks only") << QByteArray("   \n\t ") << false << ours;
    QTest::newRow("one above 32 bits") << QByteArray("2147483648") << false << ours;
    QTest::newRow("zero") << QByteArray("0") << false << ours;
    QTest::newRow("minus one") << QByteArray("-1") << false << ours;
    QTest::newRow("missing file") << QByteArray() << false << ours;
}

void ServerShutdownTest::stopServer_pidFile()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, signalled);
    QFETCH(QString, process);
    const QString config = m_appFolder.filePath(QStringLiteral("server.conf"));
    const QString other = m_appFolder.filePath(QStringLiteral("other.conf"));
    const QString fake = QStringLiteral(NV_FAKE_SERVER_PATH);
    const QString port = QString::number(freeTcpPort());
    const QString listener = QStringLiteral("127.0.0.1:") + port;
    const std::map<QString, std::pair<QString, QStringList>> kinds{
        {QStringLiteral("ours"), {fake, {config, port}}},
        {QStringLiteral("other folder's"), {fake, {other, port}}},
        {QStringLiteral("not a server"), {QString(), {}}},
        {QStringLiteral("server"), {fake, {}}},
        {QStringLiteral("norvane-server"), {m_appFolder.filePath(QStringLiteral("bin/norvane-server")), {}}},
        {QStringLiteral("claimed"), {QString(), {}}},
    };
    FakeServer server(kinds.at(process).first, kinds.at(process).second);
    QVERIFY(server.waitReady());
    // On the port, a server of this folder says it is the process the file names, which is no server.
    std::optional<FakeServer> claimer;
    if (process == QStringLiteral("claimed")) {
        claimer.emplace(fake, QStringList{config, port, QString::number(server.pid())});
        QVERIFY(claimer->waitReady());
    }
    const QString pidFile = serverPidFile();
    QFile::remove(pidFile);
    if (!text.isNull()) {
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(fill(text, server.pid()));
    }

    // Never let a wrong reading reach kill(): 0 and -1 would signal this process group or every process.
    const std::optional<pid_t> target = serverPidToSignal(pidFile);
    QVERIFY2(!target || *target == server.pid(), qPrintable(QString::number(target.value_or(0))));
    QVERIFY(stopServer(pidFile, config, listener));
    QCOMPARE(server.gotSigterm(signalled ? 5000 : 300), signalled);
    if (claimer)
        QVERIFY(!claimer->gotSigterm(0));
    QVERIFY(!QFile::exists(pidFile));  // the server it named has gone, or it never named ours
}

void ServerShutdownTest::serverPidFile_noAppFolderVariable_isUnderHome()
{
    const QByteArray saved = qgetenv("NV_APP_DIR");
    qunsetenv("NV_APP_DIR");
    const QString path = serverPidFile();
    qputenv("NV_APP_DIR", saved);
    QVERIFY2(path.endsWith(QStringLiteral("/.local/share/Norvane/server.pid")), qPrintable(path));
}

QTEST_GUILESS_MAIN(ServerShutdownTest)
#include "server_shutdown_test.moc"
