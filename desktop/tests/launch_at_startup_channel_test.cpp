// The "launch_at_startup" channel: both methods, the arguments that change nothing, unknown methods, and
// the same calls made from the interface's JavaScript. XDG_CONFIG_HOME is a temporary folder.
#include "launch_at_startup_channel.h"
#include "method_channel.h"

#include <QJSEngine>
#include <QTemporaryDir>
#include <QTest>

// The channel is created once, in initTestCase, and shared by all tests; init() deletes the entry
// file, so every test starts disabled.
class LaunchAtStartupChannelTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void setEnabled_boolean_registersAndRepliesNil();
    void setEnabled_malformedArguments_changeNothing_data();
    void setEnabled_malformedArguments_changeNothing();
    void unknownMethod_notImplemented();
    void calledFromJavaScript_sameAnswers();

private:
    QVariant call(const QString &method, const QVariant &arguments = QVariant());
    bool entryExists() const;

    QTemporaryDir m_config;
    // Parented to the test object, which owns and deletes it.
    MethodChannel *m_channel = nullptr;
};

void LaunchAtStartupChannelTest::initTestCase()
{
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    qputenv("HOME", QFile::encodeName(m_config.path()));
    // The environment is set before the channel exists, so its entry path lies under m_config.
    m_channel = createLaunchAtStartupChannel(this);
    // The objectName is the channel's name; the JavaScript test exposes the channel under that
    // same name.
    QCOMPARE(m_channel->objectName(), QStringLiteral("launch_at_startup"));
}

void LaunchAtStartupChannelTest::init()
{
    // QFile::remove of a missing file just returns false, which is ignored here.
    QFile::remove(m_config.filePath(QStringLiteral("autostart/norvane.desktop")));
}

QVariant LaunchAtStartupChannelTest::call(const QString &method, const QVariant &arguments)
{
    // An invalid QVariant is the channel's nil reply; not-implemented is a separate, valid value
    // that isNotImplemented recognises.
    return m_channel->invokeMethod(method, arguments);
}

bool LaunchAtStartupChannelTest::entryExists() const
{
    return QFile::exists(m_config.filePath(QStringLiteral("autostart/norvane.desktop")));
}

void LaunchAtStartupChannelTest::setEnabled_boolean_registersAndRepliesNil()
{
    const QVariant isEnabled = call(QStringLiteral("launchAtStartupIsEnabled"));
    // Checking the type makes sure the reply is a real boolean, not a string or number that merely
    // converts to false.
    QCOMPARE(isEnabled.typeId(), QMetaType::Bool);
    QCOMPARE(isEnabled.toBool(), false);

    for (const bool enabled : {true, false}) {
        // The only accepted shape: a map whose key setEnabledValue holds a bool.
        const QVariantMap arguments{{QStringLiteral("setEnabledValue"), enabled}};
        const QVariant reply = call(QStringLiteral("launchAtStartupSetEnabled"), arguments);
        QVERIFY(!reply.isValid());
        QCOMPARE(entryExists(), enabled);
        // launchAtStartupIsEnabled ignores its argument, here a string.
        QCOMPARE(call(QStringLiteral("launchAtStartupIsEnabled"), QStringLiteral("ignored")), QVariant(enabled));
    }
}

void LaunchAtStartupChannelTest::setEnabled_malformedArguments_changeNothing_data()
{
    // QVariant::toBool turns "yes", "true" and 1 into true, so these rows catch a channel that
    // converts values instead of requiring a real bool.
    QTest::addColumn<QVariant>("arguments");
    const QString key = QStringLiteral("setEnabledValue");
    QTest::newRow("none") << QVariant();
    QTest::newRow("a list") << QVariant(QVariantList{true});
    QTest::newRow("a boolean alone") << QVariant(true);
    QTest::newRow("key missing") << QVariant(QVariantMap{{QStringLiteral("enabled"), true}});
    QTest::newRow("value \"yes\"") << QVariant(QVariantMap{{key, QStringLiteral("yes")}});
    QTest::newRow("value \"true\"") << QVariant(QVariantMap{{key, QStringLiteral("true")}});
    QTest::newRow("value 1") << QVariant(QVariantMap{{key, 1}});
    QTest::newRow("value nil") << QVariant(QVariantMap{{key, QVariant()}});
}

void LaunchAtStartupChannelTest::setEnabled_malformedArguments_changeNothing()
{
    QFETCH(QVariant, arguments);
    // From both states, so that neither "switch on" nor "switch off" can hide behind the other.
    for (const bool enabled : {false, true}) {
        // A well-formed call first sets a known state; the entry check confirms it took effect.
        call(QStringLiteral("launchAtStartupSetEnabled"), QVariantMap{{QStringLiteral("setEnabledValue"), enabled}});
        QCOMPARE(entryExists(), enabled);
        const QVariant reply = call(QStringLiteral("launchAtStartupSetEnabled"), arguments);
        // A malformed call still replies nil, and the entry stays as it was.
        QVERIFY(!reply.isValid());
        QCOMPARE(entryExists(), enabled);
    }
}

void LaunchAtStartupChannelTest::unknownMethod_notImplemented()
{
    // A wrong-case name and an empty name must both miss, so method names match exactly.
    for (const QString &method : {QStringLiteral("launchAtStartupToggle"), QStringLiteral("launchatstartupisenabled"),
                                  QString()}) {
        // Well-formed enabling arguments are sent, so an unknown name that still ran the setter
        // would create the entry checked below.
        const QVariant reply = call(method, QVariantMap{{QStringLiteral("setEnabledValue"), true}});
        QVERIFY2(m_channel->isNotImplemented(reply), qPrintable(method));
        // The not-implemented reply is a valid QVariant, unlike nil.
        QVERIFY(reply.isValid());
    }
    QVERIFY(!entryExists());
    QVERIFY(!m_channel->isNotImplemented(call(QStringLiteral("launchAtStartupIsEnabled"))));
    // Nil and a real answer must both read as implemented.
    QVERIFY(!m_channel->isNotImplemented(QVariant()));
}

void LaunchAtStartupChannelTest::calledFromJavaScript_sameAnswers()
{
    QJSEngine engine;
    // newQObject exposes the channel's invokable methods to scripts under the name
    // launch_at_startup.
    engine.globalObject().setProperty(QStringLiteral("launch_at_startup"), engine.newQObject(m_channel));
    const auto run = [&engine](const char *code) {
        const QJSValue result = engine.evaluate(QString::fromUtf8(code));
        // A script error is logged and returned; an error value is not undefined, so the checks
        // below fail on it.
        if (result.isError())
            qWarning("%s", qPrintable(result.toString()));
        return result;
    };
    // JavaScript objects, arrays and booleans become a QVariantMap, a QVariantList and a bool on
    // their way in; none of these three shapes may switch launch at startup on.
    for (const char *malformed : {"launch_at_startup.invokeMethod('launchAtStartupSetEnabled', {setEnabledValue: 'yes'})",
                                  "launch_at_startup.invokeMethod('launchAtStartupSetEnabled', [true])",
                                  "launch_at_startup.invokeMethod('launchAtStartupSetEnabled', true)"}) {
        // The nil reply reaches JavaScript as undefined.
        QVERIFY2(run(malformed).isUndefined(), malformed);
        QVERIFY2(!entryExists(), malformed);
    }
    QVERIFY(run("launch_at_startup.invokeMethod('launchAtStartupSetEnabled', {setEnabledValue: true})").isUndefined());
    QVERIFY(entryExists());
    QCOMPARE(run("launch_at_startup.invokeMethod('launchAtStartupIsEnabled')").toVariant(), QVariant(true));
    QCOMPARE(run("launch_at_startup.isNotImplemented(launch_at_startup.invokeMethod('nothingLikeIt'))").toBool(), true);
    QCOMPARE(run("launch_at_startup.isNotImplemented(launch_at_startup.invokeMethod('launchAtStartupIsEnabled'))")
                 .toBool(),
             false);
}

QTEST_GUILESS_MAIN(LaunchAtStartupChannelTest)
#include "launch_at_startup_channel_test.moc"
