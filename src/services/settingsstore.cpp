#include "settingsstore.h"

#include <QSettings>

IniSettingsStore::IniSettingsStore(QString configDir)
    : m_configDir(std::move(configDir))
{
}

std::unique_ptr<QSettings> IniSettingsStore::open(const QString &app) const
{
    if (!m_configDir.isEmpty())
        return std::make_unique<QSettings>(
            m_configDir + u'/' + app + u'/' + app + QStringLiteral(".conf"), QSettings::IniFormat);
    // The application is its own organisation: <config>/<app>/<app>.conf. On Linux Qt's
    // native format is this INI file; its IniFormat would name it .ini and lose the
    // settings users have. Only the user's own file counts, as always: no system-wide or
    // organisation-wide fallbacks.
    auto ini = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, app, app);
    ini->setFallbacksEnabled(false);
    return ini;
}

QString IniSettingsStore::filePath(const QString &app) const
{
    return open(app)->fileName();
}

QString IniSettingsStore::read(const QString &app, const QString &section, const QString &key,
                               const QString &fallback)
{
    const std::unique_ptr<QSettings> ini = open(app);
    if (ini->status() != QSettings::NoError)
        return fallback;
    const QVariant v = ini->value(section + u'/' + key);
    return v.isValid() ? v.toString() : fallback;
}

void IniSettingsStore::write(const QString &app, const QString &section, const QString &key,
                             const QString &value)
{
    const std::unique_ptr<QSettings> ini = open(app);
    ini->setValue(section + u'/' + key, value);
    ini->sync();
}
