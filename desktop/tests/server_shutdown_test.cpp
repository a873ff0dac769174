// Stopping the server on quit: each pid file of the table names (or fails to name) a child process that
// reports whether it got SIGTERM. The app folder is a temporary one, through NV_APP_DIR.
#include "server_shutdown.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Stands in for the server: says "ready" once its trap is set, and exits 0 only on SIGTERM.
class FakeServer {
public:
    FakeServer()
    {
        m_process.start(QStringLiteral("/bin/sh"),
                        {QStringLiteral("-c"),
                         QStringLiteral("trap 'exit 0' TERM; echo ready; while :; do sleep 0.05; done")});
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
}

void ServerShutdownTest::stopServer_pidFile_data()
{
    QTest::addColumn<QByteArray>("text");  // null: no file at all
    QTest::addColumn<bool>("signalled");
    QTest::newRow("number and newline") << QByteArray("{pid}\n") << true;
    QTest::newRow("plus sign in blanks") << QByteArray(" \t +{pid}  \r\n") << true;
    QTest::newRow("letters after") << QByteArray("{pid}abc") << false;
    QTest::newRow("blank between digits") << QByteArray("{head} {tail}") << false;
    QTest::newRow("two signs") << QByteArray("+-{pid}") << false;
    QTest::newRow("not UTF-8") << QByteArray("\xff{pid}") << false;
    QTest::newRow("wraps past 32 bits") << QByteArray("{wrapped}") << false;
    QTest::newRow("empty") << QByteArray("") << false;
    QTest::newRow("blanks only") << QByteArray("   \n\t ") << false;
    QTest::newRow("one above 32 bits") << QByteArray("2147483648") << false;
    QTest::newRow("zero") << QByteArray("0") << false;
    QTest::newRow("minus one") << QByteArray("-1") << false;
    QTest::newRow("missing file") << QByteArray() << false;
}

void ServerShutdownTest::stopServer_pidFile()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, signalled);
    FakeServer server;
    QVERIFY(server.waitReady());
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
    stopServer(pidFile);
    QCOMPARE(server.gotSigterm(signalled ? 5000 : 300), signalled);
    QCOMPARE(QFile::exists(pidFile), !text.isNull());  // the file stays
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
