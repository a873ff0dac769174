// The main window with its scene, channel and services; one instance per user; the application delegate.
// Offscreen; every folder the shell may touch is a temporary one.
#include "application_delegate.h"
#include "main_window.h"
#include "single_instance.h"
#include "window_control.h"

#include <QApplication>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Each test builds its own SingleInstance and MainWindow over the one temporary home, and the
// scene is checked through QML expressions evaluated in the window's root context.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void construct_givenFrame_keptWithSceneLoaded();
    void construct_servicesInOrder_reachableFromScene();
    void claim_secondLaunch_asksFirstToShow();
    void delegate_windowClosed_appStaysAndActivateShows();

private:
    QVariant evaluate(MainWindow &window, const QString &expression);

    QTemporaryDir m_home;
};

void MainWindowTest::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Every folder variable points at the same directory, which is why
    // standardFolders.path('home') can be compared with m_home.path().
    for (const char *variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "NV_APP_DIR"})
        qputenv(variable, QFile::encodeName(m_home.path()));
    // Set before any window is built: the scene title and packageInfo.appName are expected to read
    // "Norvane".
    QApplication::setApplicationName(QStringLiteral("Norvane"));
    QApplication::setOrganizationName(QStringLiteral("Norvane"));
}

QVariant MainWindowTest::evaluate(MainWindow &window, const QString &expression)
{
    // The root object is the scope, so names from the root context and the root item both resolve;
    // errors are logged so that a failed comparison shows why.
    QQmlExpression qml(window.rootContext(), window.rootObject(), expression);
    const QVariant value = qml.evaluate();
    if (qml.hasError())
        qWarning("%s", qPrintable(qml.error().toString()));
    return value;
}

void MainWindowTest::construct_givenFrame_keptWithSceneLoaded()
{
    SingleInstance instance(m_home.path());
    // The second frame starts at x = -50, so a frame lying partly off screen must be kept as
    // given.
    for (const QRect &frame : {QRect(100, 120, 800, 600), QRect(-50, 0, 320, 200)}) {
        MainWindow window(frame, instance);
        QCOMPARE(window.status(), QQuickView::Ready);
        QCOMPARE(window.geometry(), frame);
        QCOMPARE(window.rootObject()->size(), QSizeF(frame.size()));
        const QObject *title = window.rootObject()->findChild<QObject *>(QStringLiteral("title"));
        QVERIFY(title != nullptr);
        QCOMPARE(title->property("text").toString(), QStringLiteral("Norvane"));
    }
}

void MainWindowTest::construct_servicesInOrder_reachableFromScene()
{
    SingleInstance instance(m_home.path());
    MainWindow window(QRect(0, 0, 640, 480), instance);
    const QStringList order{QStringLiteral("SingleInstance"), QStringLiteral("PackageInfo"),
                            QStringLiteral("StandardFolders"), QStringLiteral("Screens"),
                            QStringLiteral("Preferences"), QStringLiteral("TrayIcon"),
                            QStringLiteral("LinkOpener"), QStringLiteral("WindowControl")};
    // The services list must hold exactly these names, in this order.
    QCOMPARE(window.services().keys(), order);
    for (QString name : order) {
        // The scene sees each service under its name with the first letter lowercased, so
        // "PackageInfo" becomes packageInfo.
        name[0] = name[0].toLower();
        QCOMPARE(evaluate(window, QStringLiteral("typeof %1").arg(name)).toString(), QStringLiteral("object"));
    }
    // The launch_at_startup channel is reachable too, and reports false because the temporary
    // config folder holds no entry.
    QCOMPARE(evaluate(window, QStringLiteral("launch_at_startup.invokeMethod('launchAtStartupIsEnabled')")),
             QVariant(false));
    QCOMPARE(evaluate(window, QStringLiteral("packageInfo.appName")), QVariant(QStringLiteral("Norvane")));
    QCOMPARE(evaluate(window, QStringLiteral("standardFolders.path('home')")), QVariant(m_home.path()));
    QCOMPARE(evaluate(window, QStringLiteral("windowControl.frame.width")).toInt(), 640);
}

void MainWindowTest::claim_secondLaunch_asksFirstToShow()
{
    // What an instance that died leaves behind does not stand in the way of the next one.
    QFile stale(m_home.filePath(QStringLiteral("norvane.sock")));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();
    {
        SingleInstance first(m_home.path());
        QVERIFY(first.claim());
        QSignalSpy activations(&first, &SingleInstance::activationRequested);
        SingleInstance second(m_home.path());
        // The second claim fails and asks the first instance to show itself; wait() runs the event
        // loop for up to 5 s until activationRequested arrives.
        QVERIFY(!second.claim());
        QVERIFY(activations.wait(5000));
    }
    // Both instances are destroyed when the block ends, so a new claim must succeed.
    SingleInstance next(m_home.path());
    QVERIFY(next.claim());
}

void MainWindowTest::delegate_windowClosed_appStaysAndActivateShows()
{
    SingleInstance instance(m_home.path());
    MainWindow window(QRect(10, 10, 400, 300), instance);
    ApplicationDelegate delegate(*qApp, window);
    // Building the delegate must leave quitOnLastWindowClosed false, so closing the window only
    // hides it.
    QVERIFY(!QApplication::quitOnLastWindowClosed());

    window.services().find<WindowControl>()->setHiddenAtLaunch(true);
    // Hidden at launch, showAtLaunch leaves the window hidden, and activate() is what shows it.
    window.services().find<WindowControl>()->showAtLaunch();
    QVERIFY(!window.isVisible());
    delegate.activate();
    QVERIFY(window.isVisible());
    window.close();
    QVERIFY(!window.isVisible());
    delegate.activate();
    QVERIFY(window.isVisible());
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
