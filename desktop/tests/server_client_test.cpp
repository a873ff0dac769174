// The server client and launcher against the real server: a first start's configuration, a phone that
// waits, is allowed and trusted, input paused and resumed, and a restart.
#include "config_file.h"
#include "host_addresses.h"
#include "log_tail.h"
#include "main_window.h"
#include "server_client.h"
#include "server_launcher.h"
#include "server_shutdown.h"
#include "single_instance.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <algorithm>
#include <memory>
#include <cerrno>
#include <optional>
#include <signal.h>

namespace {

constexpr int kWaitMs = 10000;

quint16 freeTcpPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
}

quint16 freeUdpPort()
{
    QUdpSocket probe;
    return probe.bind(QHostAddress::LocalHost) ? probe.localPort() : 0;
}

// A process that has ended but is not reaped yet (a zombie: no init reaps in some containers) is gone.
bool alive(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z "))
        return false;
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// The scene's item of this objectName, also among the delegates of views (which are items, not QObject
// children, of their view).
QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

QString pendingIdentity(const ServerClient &client)
{
    const QVariantList pending = client.pendingPhones();
    return pending.isEmpty() ? QString() : pending.first().toMap().value(QStringLiteral("identity")).toString();
}

bool lists(const QVariantList &phones, const QString &identity)
{
    return std::any_of(phones.cbegin(), phones.cend(), [&identity](const QVariant &phone) {
        return phone.toMap().value(QStringLiteral("identity")).toString() == identity;
    });
}

// The {section, key, value} of the entries the file holds, without what the server says of their keys.
QVariantList stored(const QVariantList &described)
{
    QVariantList entries;
    for (const QVariant &e : described) {
        const QVariantMap map = e.toMap();
        if (map.value(QStringLiteral("stored"), true).toBool())
            entries.append(QVariantMap{{QStringLiteral("section"), map.value(QStringLiteral("section"))},
                                       {QStringLiteral("key"), map.value(QStringLiteral("key"))},
                                       {QStringLiteral("value"), map.value(QStringLiteral("value"))}});
    }
    return entries;
}

// The description of section.key in a configRead listing; empty when it has none.
QVariantMap description(const QVariantList &described, const QString &section, const QString &key)
{
    for (const QVariant &e : described) {
        const QVariantMap map = e.toMap();
        if (map.value(QStringLiteral("section")) == section && map.value(QStringLiteral("key")) == key)
            return map;
    }
    return {};
}

// The application's window on this launcher and client, with the services main.cpp gives it.
struct AppWindow {
    AppWindow(ServerLauncher &launcher, ServerClient &client, const QString &runtime)
        : instance(runtime)
    {
        launcher.setObjectName(QStringLiteral("serverLauncher"));
        client.setObjectName(QStringLiteral("serverClient"));
        addresses.setObjectName(QStringLiteral("hostAddresses"));
        logTail.setObjectName(QStringLiteral("logTail"));
        window = std::make_unique<MainWindow>(QRect(0, 0, 800, 600), instance,
                                              QList<QObject *>{&launcher, &client, &addresses, &logTail});
        window->show();
    }
    QQuickItem *find(const QString &name) const { return findItem(window->rootObject(), name); }

    HostAddresses addresses;
    LogTail logTail;
    SingleInstance instance;
    std::unique_ptr<MainWindow> window;
};

// A process started here and left to run on its own (detached, as a user's or a service's is), killed
// at the end of the test whatever happened.
struct Detached {
    Detached(const QString &program, const QStringList &args, const QString &appFolder = QString())
    {
        QProcess process;
        process.setProgram(program);
        process.setArguments(args);
        process.setStandardOutputFile(QProcess::nullDevice());
        if (!appFolder.isEmpty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("NV_APP_DIR"), appFolder);
            process.setProcessEnvironment(env);
        }
        qint64 started = 0;
        if (process.startDetached(&started))
            pid = pid_t(started);
    }
    Detached(const Detached &) = delete;
    ~Detached()
    {
        if (pid > 0)
            ::kill(pid, SIGKILL);
    }
    pid_t pid = 0;
};

} // namespace

class ServerClientTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void firstStart_writesShippedConfigLoggingIntoAppFolder();
    void client_pendingPhone_allowTrustsAndPauseFlips();
    void config_writtenReadsBackAndBadValueRefused();
    void restart_stopsAndStartsAnotherServer();
    void start_sessionPortTaken_logSaysWhy();
    void window_pendingPhone_promptNamesIt();
    void window_portalWithoutDisplay_inactiveAndAsksAgain();
    void configFile_trickyLines_readAsTheServerReadsThem();
    void start_serverNamedProcessesAndOtherFolders_neitherAdoptedNorSignalled();
    void start_serverStartedOutside_adoptedAndQuitLeavesItRunning();

private:
    void writeConfig();
    void connectPhone(QProcess &phone) const;
    std::optional<pid_t> serverPid() const;
    QString writeOtherFolder(const QString &name) const;

    QTemporaryDir m_home;
    quint16 m_sessionPort = 0;
    quint16 m_httpPort = 0;
};

void ServerClientTest::init()
{
    // Everything the server and the launcher write lands in a folder of the test's own.
    QVERIFY(m_home.isValid());
    qputenv("HOME", QFile::encodeName(m_home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_home.path()));
    qputenv("NV_APP_DIR", QFile::encodeName(m_home.filePath(QStringLiteral("app"))));
    qputenv("NV_SERVER_BIN", NV_SERVER_PATH);
    qputenv("NV_DISCOVERY_PORT", QByteArray::number(freeUdpPort()));
    QVERIFY(QDir(m_home.filePath(QStringLiteral("app"))).removeRecursively());
}

void ServerClientTest::cleanup()
{
    if (const std::optional<pid_t> pid = serverPid()) {
        QVERIFY(stopServer(serverPidFile(), ServerLauncher().configPath(), ServerLauncher().httpListener(), kWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(!alive(*pid), kWaitMs);
    }
}

std::optional<pid_t> ServerClientTest::serverPid() const
{
    return serverPidToSignal(serverPidFile());
}

// Loopback ports of the test's own, and loopback phones asked like any other.
void ServerClientTest::writeConfig()
{
    m_sessionPort = freeTcpPort();
    m_httpPort = freeTcpPort();
    const QString log = m_home.filePath(QStringLiteral("app/server.log"));
    const QString text = QStringLiteral(
        "[logger]\nlevel=INFO\nuse_console=0\nuse_system_log=0\nfile=%1\n"
        "[session]\nlistener=127.0.0.1:%2\n[command]\nlistener=127.0.0.1:%3\n[http]\nlistener=127.0.0.1:%4\n"
        "[admission]\nmode=ask\ntrust_local=0\n").arg(log).arg(m_sessionPort).arg(freeUdpPort()).arg(m_httpPort);
    QVERIFY(QDir().mkpath(m_home.filePath(QStringLiteral("app"))));
    QFile file(ServerLauncher().configPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(text.toUtf8()) > 0);
}

// One session, held open while the phone's standard input is.
void ServerClientTest::connectPhone(QProcess &phone) const
{
    phone.start(QStringLiteral(NV_REMOTE_PATH), {QStringLiteral("-p"), QString::number(m_sessionPort),
                                                 QStringLiteral("interactive")});
    QVERIFY(phone.waitForStarted());
}

void ServerClientTest::firstStart_writesShippedConfigLoggingIntoAppFolder()
{
    qputenv("NV_SERVER_BIN", "/bin/true");  // the shipped ports may be taken on this machine
    ServerLauncher launcher;
    QVERIFY(launcher.ensureRunning());
    QFile config(launcher.configPath());
    QVERIFY(config.open(QIODevice::ReadOnly));
    const QByteArray text = config.readAll();
    QVERIFY(text.contains("[logger]\nfile=" + QFile::encodeName(m_home.filePath(QStringLiteral("app/server.log")))));
    QVERIFY(text.contains("[admission]\nmode=ask"));
    QCOMPARE(launcher.httpListener(), QStringLiteral("127.0.0.1:45104"));
    QCOMPARE(launcher.logFile(), m_home.filePath(QStringLiteral("app/server.log")));
    QVERIFY(serverPid().has_value());
}

void ServerClientTest::client_pendingPhone_allowTrustsAndPauseFlips()
{
    writeConfig();
    ServerLauncher launcher;
    QVERIFY(launcher.ensureRunning());
    ServerClient client(launcher.httpListener());
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QStringLiteral("RUNNING"), kWaitMs);
    QCOMPARE(client.sessionPort(), int(m_sessionPort));
    QCOMPARE(client.admissionMode(), QStringLiteral("ask"));

    QProcess phone;
    connectPhone(phone);
    QTRY_VERIFY_WITH_TIMEOUT(!pendingIdentity(client).isEmpty(), kWaitMs);
    const QString identity = pendingIdentity(client);
    QVERIFY(lists(client.clients(), identity));

    client.allow(identity);
    QTRY_VERIFY_WITH_TIMEOUT(lists(client.trustedPhones(), identity), kWaitMs);
    QVERIFY(client.pendingPhones().isEmpty());

    QVERIFY(!client.inputPaused());
    client.pause();
    QTRY_VERIFY_WITH_TIMEOUT(client.inputPaused(), kWaitMs);
    client.resume();
    QTRY_VERIFY_WITH_TIMEOUT(!client.inputPaused(), kWaitMs);

    phone.closeWriteChannel();
    QVERIFY(phone.waitForFinished(kWaitMs));
}

void ServerClientTest::config_writtenReadsBackAndBadValueRefused()
{
    writeConfig();
    ServerLauncher launcher;
    QVERIFY(launcher.ensureRunning());
    ServerClient client(launcher.httpListener());
    QTRY_VERIFY_WITH_TIMEOUT(client.running(), kWaitMs);
    const auto entry = [](const char *section, const char *key, const QString &value) {
        return QVariantMap{{QStringLiteral("section"), QString::fromLatin1(section)},
                           {QStringLiteral("key"), QString::fromLatin1(key)}, {QStringLiteral("value"), value}};
    };
    QSignalSpy written(&client, &ServerClient::configWritten);
    QSignalSpy read(&client, &ServerClient::configRead);

    client.writeConfig({entry("logger", "level", QStringLiteral("DEBUG"))});
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, kWaitMs);
    QCOMPARE(written.first().first(), QVariant(true));
    client.readConfig();
    QTRY_COMPARE_WITH_TIMEOUT(read.count(), 1, kWaitMs);
    const QVariantList entries = stored(read.first().first().toList());
    QVERIFY(entries.contains(entry("logger", "level", QStringLiteral("DEBUG"))));
    QVERIFY(entries.contains(entry("http", "listener", launcher.httpListener())));

    client.writeConfig({entry("session", "listener", QStringLiteral("127.0.0.1"))});
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 2, kWaitMs);
    QCOMPARE(written.last().first(), QVariant(false));
    QCOMPARE(written.last().last().toString(), QStringLiteral("Invalid value for session.listener: 127.0.0.1"));
}

void ServerClientTest::restart_stopsAndStartsAnotherServer()
{
    writeConfig();
    ServerLauncher launcher;
    QVERIFY(launcher.ensureRunning());
    const pid_t first = *serverPid();
    ServerClient client(launcher.httpListener(), &launcher);
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QStringLiteral("RUNNING"), kWaitMs);

    QSignalSpy restarted(&launcher, &ServerLauncher::restarted);
    client.restartServer();
    QTRY_COMPARE_WITH_TIMEOUT(restarted.count(), 1, kWaitMs);
    QCOMPARE(restarted.first().first(), QVariant(true));
    QVERIFY(!alive(first));
    QVERIFY(serverPid() != first);
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QStringLiteral("RUNNING"), kWaitMs);
}

void ServerClientTest::start_sessionPortTaken_logSaysWhy()
{
    writeConfig();
    QTcpServer squatter;
    QVERIFY(squatter.listen(QHostAddress::LocalHost, m_sessionPort));
    ServerLauncher launcher;
    QVERIFY(launcher.ensureRunning());
    const pid_t pid = *serverPid();
    QTRY_VERIFY_WITH_TIMEOUT(!alive(pid), kWaitMs);

    ServerClient client(launcher.httpListener(), &launcher);
    QTRY_VERIFY_WITH_TIMEOUT(!client.running(), kWaitMs);
    QCOMPARE(client.state(), QStringLiteral("not running"));
    const QString why = LogTail().lastTrouble(launcher.logFile());
    QVERIFY2(why.contains(QStringLiteral("[ERROR] Failed to listen for sessions on 127.0.0.1:%1").arg(m_sessionPort))
                 && why.contains(QStringLiteral("Address already in use")),
             qPrintable(why));

    // Who holds the port is named; the settings come from the file and are saved into it (only what
    // changed), and a start on the mended settings runs.
    QTRY_VERIFY_WITH_TIMEOUT(!launcher.portTrouble().isEmpty(), kWaitMs);
    QVERIFY2(launcher.portTrouble().startsWith(QStringLiteral("Another program (server_client_t")) &&
                 launcher.portTrouble().contains(QStringLiteral("is using port %1 (sessions).").arg(m_sessionPort)),
             qPrintable(launcher.portTrouble()));

    QSignalSpy read(&client, &ServerClient::configRead);
    QSignalSpy written(&client, &ServerClient::configWritten);
    client.readConfig();
    QTRY_COMPARE_WITH_TIMEOUT(read.count(), 1, kWaitMs);
    QCOMPARE(read.first().last(), QVariant(false));
    QCOMPARE(stored(read.first().first().toList()), configFileEntries(launcher.configPath()));
    // With no server running, the server's executable still tells the page its choices and defaults.
    const QVariantMap backend = description(read.first().first().toList(), QStringLiteral("input"), QStringLiteral("backend"));
    QVERIFY2(backend.value(QStringLiteral("choices")).toStringList().contains(QStringLiteral("x11")), qPrintable(backend.keys().join(u',')));
    QCOMPARE(backend.value(QStringLiteral("default")), QVariant(QStringLiteral("auto")));
    const quint16 freePort = freeTcpPort();
    client.writeConfig({QVariantMap{{QStringLiteral("section"), QStringLiteral("session")},
                                    {QStringLiteral("key"), QStringLiteral("listener")},
                                    {QStringLiteral("value"), QStringLiteral("127.0.0.1:%1").arg(freePort)}}});
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, kWaitMs);
    QCOMPARE(written.first().first(), QVariant(true));
    QCOMPARE(configFileValue(launcher.configPath(), QStringLiteral("session"), QStringLiteral("listener")),
             QStringLiteral("127.0.0.1:%1").arg(freePort));
    QCOMPARE(configFileValue(launcher.configPath(), QStringLiteral("admission"), QStringLiteral("trust_local")),
             QStringLiteral("0"));  // the rest as it was
    client.writeConfig({QVariantMap{{QStringLiteral("section"), QStringLiteral("admission")},
                                    {QStringLiteral("key"), QStringLiteral("allow")},
                                    {QStringLiteral("value"), QStringLiteral("10.0.0.1 ; not a comment")}}});
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 2, kWaitMs);
    QCOMPARE(written.last().first(), QVariant(false));  // the file would read it back cut

    // With the port its own, the server starts on the saved settings.
    QSignalSpy restarted(&launcher, &ServerLauncher::restarted);
    launcher.restart();
    QTRY_COMPARE_WITH_TIMEOUT(restarted.count(), 1, kWaitMs);
    QCOMPARE(restarted.first().first(), QVariant(true));
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QStringLiteral("RUNNING"), kWaitMs);
}

void ServerClientTest::window_pendingPhone_promptNamesIt()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/ui/")));  // any error of the pages
    writeConfig();
    ServerLauncher launcher;
    QVERIFY(launcher.ensureRunning());
    ServerClient client(launcher.httpListener(), &launcher);
    AppWindow app(launcher, client, m_home.path());
    MainWindow &window = *app.window;
    QCOMPARE(window.status(), QQuickView::Ready);

    QProcess phone;
    connectPhone(phone);
    QTRY_VERIFY_WITH_TIMEOUT(!pendingIdentity(client).isEmpty(), kWaitMs);
    const QVariantMap pending = client.pendingPhones().first().toMap();
    QObject *text = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((text = findItem(window.rootObject(), QStringLiteral("approvalText"))), kWaitMs);
    QVERIFY2(text->property("text").toString().endsWith(QStringLiteral(" wants to control this computer")),
             qPrintable(text->property("text").toString()));
    QCOMPARE(findItem(window.rootObject(), QStringLiteral("approvalHeading"))->property("text").toString(),
             QStringLiteral("A phone asks to control this computer"));

    // Input reaches the display here: nothing says otherwise, and no dialog can be asked again.
    QVERIFY(!findItem(window.rootObject(), QStringLiteral("inputInactive"))->isVisible());
    QVERIFY(!findItem(window.rootObject(), QStringLiteral("askAgain"))->isVisible());
    client.deny(pending.value(QStringLiteral("identity")).toString());
    QTRY_VERIFY_WITH_TIMEOUT(!findItem(window.rootObject(), QStringLiteral("approvalText")), kWaitMs);
    phone.closeWriteChannel();
    QVERIFY(phone.waitForFinished(kWaitMs));
}

// A server whose backend cannot post input (here: started with no display at all) is shown inactive,
// not active; on the portal backend the page offers to ask again, which reaches the server.
void ServerClientTest::window_portalWithoutDisplay_inactiveAndAsksAgain()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/ui/")));
    writeConfig();
    QFile file(ServerLauncher().configPath());
    QVERIFY(file.open(QIODevice::Append));
    file.write("[input]\nbackend=portal\n");
    file.close();
    ServerLauncher launcher;
    {
        // The server inherits the environment: without these it has nothing to post to.
        const QByteArray display = qgetenv("DISPLAY"), wayland = qgetenv("WAYLAND_DISPLAY");
        qunsetenv("DISPLAY");
        qunsetenv("WAYLAND_DISPLAY");
        const bool started = launcher.ensureRunning();
        qputenv("DISPLAY", display);
        if (!wayland.isEmpty())
            qputenv("WAYLAND_DISPLAY", wayland);
        QVERIFY(started);
    }
    ServerClient client(launcher.httpListener(), &launcher);
    AppWindow app(launcher, client, m_home.path());
    MainWindow &window = *app.window;
    QCOMPARE(window.status(), QQuickView::Ready);

    QTRY_VERIFY_WITH_TIMEOUT(client.running(), kWaitMs);
    QCOMPARE(client.inputBackend(), QStringLiteral("portal"));
    QVERIFY(!client.inputActive());
    QQuickItem *inactive = nullptr, *askAgain = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((inactive = findItem(window.rootObject(), QStringLiteral("inputInactive"))), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(inactive->isVisible(), kWaitMs);
    QVERIFY(inactive->property("text").toString().startsWith(QStringLiteral("Input is inactive")));
    QVERIFY((askAgain = findItem(window.rootObject(), QStringLiteral("askAgain"))));
    QVERIFY(askAgain->isVisible());

    QSignalSpy failed(&client, &ServerClient::actionFailed);
    QVERIFY(QMetaObject::invokeMethod(askAgain, "clicked"));
    const auto logSays = [this](const QByteArray &line) {
        QFile log(m_home.filePath(QStringLiteral("app/server.log")));
        return log.open(QIODevice::ReadOnly) && log.readAll().contains(line);
    };
    QTRY_VERIFY_WITH_TIMEOUT(logSays("The desktop is asked again for remote input"), kWaitMs);
    QCOMPARE(failed.count(), 0);
}

// The application reads the file itself when the server does not run: it must see what the server sees.
void ServerClientTest::configFile_trickyLines_readAsTheServerReadsThem()
{
    writeConfig();
    QFile file(ServerLauncher().configPath());
    QVERIFY(file.open(QIODevice::Append));
    file.write("\n  [input]  trailing words\n"
               "clipboard_paste_key = ctrl_v ; a comment\n"
               "clipboard_fallback=\" on \"  # quoted, spaced\n"
               "clipboard_paste_key=Shift+Insert\n"  // the second of a key: the first one counts
               "[broken\n"
               "no equals sign here\n"
               "backend=x11\n"
               "[notes]\n"
               "long=" + QByteArray(300, 'x') + "\n");
    file.close();
    ServerLauncher launcher;
    QVERIFY(launcher.ensureRunning());
    ServerClient client(launcher.httpListener(), &launcher);
    QTRY_VERIFY_WITH_TIMEOUT(client.running(), kWaitMs);
    QSignalSpy read(&client, &ServerClient::configRead);
    client.readConfig();
    QTRY_COMPARE_WITH_TIMEOUT(read.count(), 1, kWaitMs);
    QCOMPARE(read.first().last(), QVariant(true));
    QCOMPARE(configFileEntries(launcher.configPath()), stored(read.first().first().toList()));
    // The server's executable reads the file as the running server does.
    QCOMPARE(launcher.describedConfig(), read.first().first().toList());
    QCOMPARE(configFileValue(launcher.configPath(), QStringLiteral("input"), QStringLiteral("clipboard_paste_key")),
             QStringLiteral("ctrl_v"));
}

// Another app folder, with ports of its own, whose server reads its server.conf without being told:
// the server's executable is copied into it as norvane-server. Returns the executable's path.
QString ServerClientTest::writeOtherFolder(const QString &name) const
{
    const QString folder = m_home.filePath(name);
    if (!QDir().mkpath(folder + QStringLiteral("/bin")))
        return QString();
    QFile config(folder + QStringLiteral("/server.conf"));
    if (!config.open(QIODevice::WriteOnly))
        return QString();
    config.write(QStringLiteral("[logger]\nuse_console=0\nuse_system_log=0\nfile=%1/server.log\n"
                                "[session]\nlistener=127.0.0.1:%2\n[command]\nlistener=127.0.0.1:%3\n"
                                "[http]\nlistener=127.0.0.1:%4\n")
                     .arg(folder).arg(freeTcpPort()).arg(freeUdpPort()).arg(freeTcpPort())
                     .toUtf8());
    const QString exe = folder + QStringLiteral("/bin/norvane-server");
    return QFile::copy(QStringLiteral(NV_SERVER_PATH), exe) ? exe : QString();
}

// Programs named like the server without arguments (a developer's ./server, a copy named
// norvane-server) and another app folder's argument-less norvane-server: the pid file may even name
// one, but none says on this folder's port that it is its server. Ours starts beside them, is
// restarted and stopped, and none of them is touched.
void ServerClientTest::start_serverNamedProcessesAndOtherFolders_neitherAdoptedNorSignalled()
{
    writeConfig();
    const QString copy = m_home.filePath(QStringLiteral("dev/norvane-server"));
    QVERIFY(QDir().mkpath(m_home.filePath(QStringLiteral("dev"))));
    QVERIFY(QFile::copy(QStringLiteral(NV_FAKE_SERVER_PATH), copy));
    const QString otherServer = writeOtherFolder(QStringLiteral("other"));
    QVERIFY(!otherServer.isEmpty());
    const Detached bystanders[] = {
        Detached(QStringLiteral(NV_FAKE_SERVER_PATH), {}),
        Detached(copy, {}),
        Detached(otherServer, {}, m_home.filePath(QStringLiteral("other"))),
    };
    for (const Detached &b : bystanders)
        QVERIFY(b.pid > 0);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_home.filePath(QStringLiteral("other/server.log"))), kWaitMs);
    QFile stale(serverPidFile());
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write(QByteArray::number(bystanders[0].pid) + '\n');
    stale.close();

    ServerLauncher launcher;
    QCOMPARE(launcher.ownServer(), pid_t(0));
    QVERIFY(launcher.ensureRunning());
    const std::optional<pid_t> ours = serverPid();
    QVERIFY(ours && *ours != bystanders[0].pid);
    ServerClient client(launcher.httpListener(), &launcher);
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QStringLiteral("RUNNING"), kWaitMs);
    QVERIFY(!client.foreign());
    QVERIFY(!client.startedOutside());
    QCOMPARE(launcher.ownServer(), *ours);

    QSignalSpy restarted(&launcher, &ServerLauncher::restarted);
    client.restartServer();
    QTRY_COMPARE_WITH_TIMEOUT(restarted.count(), 1, kWaitMs);
    QCOMPARE(restarted.first().first(), QVariant(true));
    QVERIFY(!alive(*ours));
    const pid_t second = *serverPid();
    launcher.stopOwn();
    QVERIFY(!alive(second));
    for (const Detached &b : bystanders)
        QVERIFY2(alive(b.pid), qPrintable(QString::number(b.pid)));
}

// A server of this folder started by hand (or by the user's service): adopted as this folder's, shown
// as started outside, and left running by quitting; its Stop button stops it, and a server the
// application starts then is quit with.
void ServerClientTest::start_serverStartedOutside_adoptedAndQuitLeavesItRunning()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/ui/")));
    writeConfig();
    ServerLauncher launcher;
    const Detached byHand(QStringLiteral(NV_SERVER_PATH), {launcher.configPath()});
    QVERIFY(byHand.pid > 0);
    QTRY_COMPARE_WITH_TIMEOUT(launcher.ownServer(), byHand.pid, kWaitMs);
    QVERIFY(launcher.ensureRunning());
    QVERIFY(!serverPid().has_value());  // nothing started: the pid file names no server
    ServerClient client(launcher.httpListener(), &launcher);
    AppWindow app(launcher, client, m_home.path());
    QTRY_VERIFY_WITH_TIMEOUT(client.startedOutside(), kWaitMs);
    QVERIFY(client.running() && !client.foreign());
    QTRY_VERIFY_WITH_TIMEOUT(app.find(QStringLiteral("startedOutside"))->isVisible(), kWaitMs);
    QCOMPARE(app.find(QStringLiteral("startedOutsideText"))->property("text").toString(),
             QStringLiteral("This server was started outside Norvane: Quit leaves it running."));
    QCOMPARE(app.window->rootObject()->property("quitWording").toString(),
             QStringLiteral("Quit Norvane; its server, started outside Norvane, keeps running"));

    launcher.stopOwn();  // what quitting does
    QVERIFY(alive(byHand.pid));
    QVERIFY(QMetaObject::invokeMethod(app.find(QStringLiteral("stopServer")), "clicked"));
    QTRY_VERIFY_WITH_TIMEOUT(!alive(byHand.pid), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!client.running(), kWaitMs);
    QCOMPARE(app.window->rootObject()->property("quitWording").toString(), QStringLiteral("Quit Norvane"));

    QVERIFY(launcher.ensureRunning());
    QTRY_VERIFY_WITH_TIMEOUT(client.running(), kWaitMs);
    QVERIFY(!client.startedOutside());
    QVERIFY(!app.find(QStringLiteral("startedOutside"))->isVisible());
    QCOMPARE(app.window->rootObject()->property("quitWording").toString(),
             QStringLiteral("Quit Norvane and stop its server"));
}

QTEST_MAIN(ServerClientTest)

#include "server_client_test.moc"
