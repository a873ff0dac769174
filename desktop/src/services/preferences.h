// The interface's persistent key-value preferences (QSettings: ~/.config/Norvane/Norvane.conf on Linux).
#pragma once

#include <QObject>
#include <QSettings>
#include <QVariant>

class Preferences : public QObject {
    Q_OBJECT

public:
    explicit Preferences(QObject *parent = nullptr);

    Q_INVOKABLE QVariant value(const QString &key, const QVariant &fallback = QVariant()) const;
    Q_INVOKABLE bool contains(const QString &key) const;
    // Written to disk soon after, and when the application quits.
    Q_INVOKABLE void setValue(const QString &key, const QVariant &value);
    Q_INVOKABLE void remove(const QString &key);

private:
    QSettings m_settings;
};
