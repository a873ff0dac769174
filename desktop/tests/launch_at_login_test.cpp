// Launch at login through the XDG autostart entry, in a temporary XDG_CONFIG_HOME.
#include "launch_at_login.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// The autostart folder of one temporary directory, emptied before each test, is the only place
// these tests write entries; initTestCase points XDG_CONFIG_HOME and HOME at that directory for
// the whole run.
class LaunchAtLoginTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void setEnabled_onThenOff_writesThenRemovesEntry();
    void isEnabled_existingEntry_data();
    void isEnabled_existingEntry();
    void setEnabled_entryBlocked_logsFailure_data();
    void setEnabled_entryBlocked_logsFailure();
    void execValue_awkwardPath_readBackByGlib_data();
    void execValue_awkwardPath_readBackByGlib();

private:
    QString entryPath() const;

    // Lives for the whole run; each test sees only what it writes under autostart, because init()
    // empties that folder first.
    QTemporaryDir m_config;
};

void LaunchAtLoginTest::initTestCase()
{
    QVERIFY(m_config.isValid());
    // Set once, before any test calls the launch-at-login functions, so every entry path the tests
    // compare against lies under m_config.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    // HOME points at the same directory, so anything that derives a config folder from HOME also
    // stays inside it.
    qputenv("HOME", QFile::encodeName(m_config.path()));
}

void LaunchAtLoginTest::init()
{
    // QDir::removeRecursively returns true for a folder that does not exist, so the first test
    // passes too; it also clears the blocking folder that setEnabled_entryBlocked_logsFailure
    // leaves behind.
    QVERIFY(QDir(m_config.filePath(QStringLiteral("autostart"))).removeRecursively());
}

QString LaunchAtLoginTest::entryPath() const
{
    return m_config.filePath(QStringLiteral("autostart/norvane.desktop"));
}

void LaunchAtLoginTest::setEnabled_onThenOff_writesThenRemovesEntry()
{
    // Any warning at all fails this test, so the plain on/off path, including the second disable
    // with nothing to remove, must log nothing.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    QVERIFY(!launchAtLoginIsEnabled());

    launchAtLoginSetEnabled(true);
    QVERIFY(launchAtLoginIsEnabled());
    QFile entry(entryPath());
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = entry.readAll().split('\n');
    QCOMPARE(lines.value(0), QByteArray("[Desktop Entry]"));
    QVERIFY(lines.contains("Type=Application"));
    // Here applicationFilePath is the test executable itself, so the entry must name whatever
    // program is running, double-quoted and followed by --autostart.
    QVERIFY(lines.contains("Exec=\"" + QCoreApplication::applicationFilePath().toUtf8() + "\" --autostart"));

    launchAtLoginSetEnabled(true);  // again: still one entry, still on
    QVERIFY(launchAtLoginIsEnabled());
    launchAtLoginSetEnabled(false);
    QVERIFY(!QFile::exists(entryPath()));
    QVERIFY(!launchAtLoginIsEnabled());
    launchAtLoginSetEnabled(false);  // nothing to remove is no failure
    QVERIFY(!launchAtLoginIsEnabled());
}

void LaunchAtLoginTest::isEnabled_existingEntry_data()
{
    // Only Hidden=true inside the [Desktop Entry] group turns the entry off, with spaces around
    // key and value allowed; an empty file, Hidden=false, Hidden under an action group or a key
    // merely ending in Hidden all count as enabled.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("plain") << QByteArray("[Desktop Entry]\nType=Application\nExec=norvane\n") << true;
    QTest::newRow("empty file") << QByteArray() << true;
    QTest::newRow("hidden") << QByteArray("[Desktop Entry]\nType=Application\nHidden=true\n") << false;
    QTest::newRow("hidden, spaced") << QByteArray("[Desktop Entry]\n  Hidden = true  \n") << false;
    QTest::newRow("hidden=false") << QByteArray("[Desktop Entry]\nHidden=false\n") << true;
    QTest::newRow("hidden in an action") << QByteArray("[Desktop Entry]\nExec=n\n[Desktop Action x]\nHidden=true\n")
                                         << true;
    QTest::newRow("other key") << QByteArray("[Desktop Entry]\nNoDisplay=true\nXHidden=true\n") << true;
}

void LaunchAtLoginTest::isEnabled_existingEntry()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, enabled);
    QVERIFY(QDir().mkpath(m_config.filePath(QStringLiteral("autostart"))));
    QFile entry(entryPath());
    QVERIFY(entry.open(QIODevice::WriteOnly));
    QCOMPARE(entry.write(text), text.size());
    entry.close();
    // The file is written by hand, not through launchAtLoginSetEnabled, so this row checks reading
    // alone.
    QCOMPARE(launchAtLoginIsEnabled(), enabled);
}

void LaunchAtLoginTest::setEnabled_entryBlocked_logsFailure_data()
{
    QTest::addColumn<bool>("enable");
    QTest::newRow("enable") << true;
    QTest::newRow("disable") << false;
}

// A folder with something in it where the entry belongs can be neither replaced nor removed (not even
// by root, which these tests may run as).
void LaunchAtLoginTest::setEnabled_entryBlocked_logsFailure()
{
    QFETCH(bool, enable);
    // The entry path becomes a folder holding "inside", so the function can neither write its file
    // there nor remove it.
    QVERIFY(QDir().mkpath(entryPath() + QStringLiteral("/inside")));
    const QString verb = enable ? QStringLiteral("enable") : QStringLiteral("disable");
    // The test fails unless this warning appears; the pattern needs the right verb and a non-empty
    // reason after the colon.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^Failed to %1 launch at login: .+").arg(verb)));
    launchAtLoginSetEnabled(enable);
    // After the failed call the folder is still there, and a folder in the entry's place reads as
    // disabled.
    QVERIFY(QFileInfo(entryPath()).isDir());
    QVERIFY(!launchAtLoginIsEnabled());
}

void LaunchAtLoginTest::execValue_awkwardPath_readBackByGlib_data()
{
    // Each folder name holds characters that the shell, the Exec quoting or GLib treat specially;
    // "all of them" adds a non-ASCII letter as well.
    QTest::addColumn<QString>("folder");  // where the program is, under the test's own folder
    QTest::newRow("plain") << QStringLiteral("norvane");
    QTest::newRow("blank") << QStringLiteral("a b");
    QTest::newRow("dollar") << QStringLiteral("$USER");
    QTest::newRow("double quote") << QStringLiteral("\"q\"");
    QTest::newRow("backquote") << QStringLiteral("`x`");
    QTest::newRow("backslash") << QStringLiteral("a\\b");
    QTest::newRow("all of them") << QStringLiteral("$\"`\\ é");
    // Not "%": the entry doubles it as the Desktop Entry rules say, but GLib looks for the program
    // before it undoes that, and so refuses any program whose path has a "%".
}

// What GLib (and so GNOME's autostart) makes of the entry: it must accept it and run this very path.
// GLib refuses an entry whose program does not exist, so the program is made where its path says.
void LaunchAtLoginTest::execValue_awkwardPath_readBackByGlib()
{
    QFETCH(QString, folder);
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFile::exists(python))
        QSKIP("no python3 with GLib to read the entry");
    const QString program = m_config.filePath(folder + QStringLiteral("/Norvane"));
    QVERIFY(QDir().mkpath(QFileInfo(program).absolutePath()));
    QFile executable(program);
    QVERIFY(executable.open(QIODevice::WriteOnly));
    // A minimal script with owner execute permission is enough for GLib to find an executable file
    // at the path.
    executable.write("#!/bin/sh\n");
    executable.close();
    QVERIFY(executable.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // new_from_filename either returns None or raises TypeError when GLib refuses the entry, and
    // both print "refused"; the Exec string is then split by GLib's own shell parser, and its
    // first word is printed with "%%" turned back into "%".
    const char *code = "import sys, gi; gi.require_version('Gio', '2.0'); from gi.repository import Gio, GLib\n"
                       "try:\n    info = Gio.DesktopAppInfo.new_from_filename(sys.argv[1])\n"
                       "except TypeError:\n    info = None\n"
                       "kf = GLib.KeyFile(); kf.load_from_file(sys.argv[1], GLib.KeyFileFlags.NONE)\n"
                       "ok, argv = GLib.shell_parse_argv(kf.get_string('Desktop Entry', 'Exec'))\n"
                       "print('accepted' if info else 'refused'); print(argv[0].replace('%%', '%'))\n";
    QFile entry(m_config.filePath(QStringLiteral("probe.desktop")));
    QVERIFY(entry.open(QIODevice::WriteOnly));
    // Only the Exec value comes from xdgExecValue; the other keys are fixed, so the row tests
    // quoting alone.
    entry.write("[Desktop Entry]\nType=Application\nName=Norvane\nExec=" + xdgExecValue(program) + " --autostart\n");
    entry.close();
    QProcess glib;
    glib.start(python, {QStringLiteral("-c"), QString::fromLatin1(code), entry.fileName()});
    QVERIFY(glib.waitForFinished(20000));
    const QStringList out = QString::fromUtf8(glib.readAllStandardOutput()).split(u'\n');
    // Python's error output is shown on failure, so a missing module or a parse error is visible.
    QVERIFY2(glib.exitCode() == 0, glib.readAllStandardError().constData());
    QCOMPARE(out.value(0), QStringLiteral("accepted"));
    // The first argument GLib reads back must equal the program path exactly, after the UTF-8
    // round trip through the process output.
    QCOMPARE(out.value(1), program);
}

QTEST_GUILESS_MAIN(LaunchAtLoginTest)
#include "launch_at_login_test.moc"
