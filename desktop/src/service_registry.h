// The shell's services as the interface sees them: each one is a context property of the QML scene,
// named after its class with the first letter lowered (QML reads a capital as a type name).
#pragma once

#include <QList>
#include <QObject>
#include <QStringList>

class QQmlContext;

class ServiceRegistry {
public:
    explicit ServiceRegistry(QQmlContext &context);

    // The service keeps its owner; the registry only refers to it.
    void add(QObject &service);
    // Class names, in the order the services were added.
    QStringList keys() const;

    template <class T>
    T *find() const
    {
        for (QObject *service : m_services)
            if (T *match = qobject_cast<T *>(service))
                return match;
        return nullptr;
    }

private:
    QQmlContext &m_context;
    QList<QObject *> m_services;
};
