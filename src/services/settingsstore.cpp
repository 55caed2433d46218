#include "settingsstore.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

IniSettingsStore::IniSettingsStore(QString configDir)
    : m_configDir(std::move(configDir))
{
    if (m_configDir.isEmpty())
        m_configDir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString IniSettingsStore::filePath(const QString &app) const
{
    return m_configDir + u'/' + app + u'/' + app + QStringLiteral(".conf");
}

QString IniSettingsStore::read(const QString &app, const QString &section, const QString &key,
                               const QString &fallback)
{
    QSettings ini(filePath(app), QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        return fallback;
    const QVariant v = ini.value(section + u'/' + key);
    return v.isValid() ? v.toString() : fallback;
}

void IniSettingsStore::write(const QString &app, const QString &section, const QString &key,
                             const QString &value)
{
    QDir().mkpath(m_configDir + u'/' + app);
    QSettings ini(filePath(app), QSettings::IniFormat);
    ini.setValue(section + u'/' + key, value);
    ini.sync();
}
