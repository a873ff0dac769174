// Launch at login through the XDG autostart entry, in a temporary XDG_CONFIG_HOME.
#include "launch_at_login.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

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

private:
    QString entryPath() const;

    QTemporaryDir m_config;
};

void LaunchAtLoginTest::initTestCase()
{
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    qputenv("HOME", QFile::encodeName(m_config.path()));
}

void LaunchAtLoginTest::init()
{
    QVERIFY(QDir(m_config.filePath(QStringLiteral("autostart"))).removeRecursively());
}

QString LaunchAtLoginTest::entryPath() const
{
    return m_config.filePath(QStringLiteral("autostart/norvane.desktop"));
}

void LaunchAtLoginTest::setEnabled_onThenOff_writesThenRemovesEntry()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    QVERIFY(!launchAtLoginIsEnabled());

    launchAtLoginSetEnabled(true);
    QVERIFY(launchAtLoginIsEnabled());
    QFile entry(entryPath());
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = entry.readAll().split('\n');
    QCOMPARE(lines.value(0), QByteArray("[Desktop Entry]"));
    QVERIFY(lines.contains("Type=Application"));
    QVERIFY(lines.contains("Exec=\"" + QCoreApplication::applicationFilePath().toUtf8() + '"'));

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
    QVERIFY(QDir().mkpath(entryPath() + QStringLiteral("/inside")));
    const QString verb = enable ? QStringLiteral("enable") : QStringLiteral("disable");
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^Failed to %1 launch at login: .+").arg(verb)));
    launchAtLoginSetEnabled(enable);
    QVERIFY(QFileInfo(entryPath()).isDir());
    QVERIFY(!launchAtLoginIsEnabled());
}

QTEST_GUILESS_MAIN(LaunchAtLoginTest)
#include "launch_at_login_test.moc"
