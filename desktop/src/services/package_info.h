// The application's name, package name and version, as the interface shows them.
#pragma once

#include <QObject>

class PackageInfo : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString appName READ appName CONSTANT)
    Q_PROPERTY(QString packageName READ packageName CONSTANT)
    Q_PROPERTY(QString version READ version CONSTANT)

public:
    explicit PackageInfo(QObject *parent = nullptr);

    QString appName() const;
    QString packageName() const;  // the desktop file name, Linux's application id
    QString version() const;
};
