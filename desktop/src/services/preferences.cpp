// The interface's persistent key-value preferences, kept by QSettings under the application's names.
#include "preferences.h"

Preferences::Preferences(QObject *parent) : QObject(parent)
{
}

QVariant Preferences::value(const QString &key, const QVariant &fallback) const
{
    return m_settings.value(key, fallback);
}

bool Preferences::contains(const QString &key) const
{
    return m_settings.contains(key);
}

void Preferences::setValue(const QString &key, const QVariant &value)
{
    m_settings.setValue(key, value);
}

void Preferences::remove(const QString &key)
{
    m_settings.remove(key);
}
