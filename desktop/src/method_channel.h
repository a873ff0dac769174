// A named channel on which the interface calls the shell: a method name and its arguments go in, one
// reply comes out. Main thread only, like everything the interface touches.
#pragma once

#include <QObject>
#include <QVariant>

#include <functional>

// The reply to a method the channel's handler does not know. No method replies with it otherwise, so
// the interface can tell "not implemented" from every value, nil included.
struct MethodNotImplemented {
};

class MethodChannel : public QObject {
    Q_OBJECT

public:
    // Answers one call: a value, nil (an invalid QVariant) or notImplemented().
    // Arguments come as plain values: maps, lists, strings, numbers, booleans or nil.
    using Handler = std::function<QVariant(const QString &method, const QVariant &arguments)>;

    // The name is the channel's objectName, under which the interface finds it.
    MethodChannel(const QString &name, Handler handler, QObject *parent = nullptr);

    Q_INVOKABLE QVariant invokeMethod(const QString &method, const QVariant &arguments = QVariant());
    Q_INVOKABLE bool isNotImplemented(const QVariant &reply) const;

    static QVariant notImplemented();

private:
    Handler m_handler;
};
