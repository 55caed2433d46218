#pragma once

#include <QString>

#include <memory>

class QSettings;

// Per-user settings: a text by application, section and key.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual QString read(const QString &app, const QString &section, const QString &key,
                         const QString &fallback) = 0;
    virtual void write(const QString &app, const QString &section, const QString &key,
                       const QString &value) = 0;
};

// Qt's INI settings per application: <config dir>/<app>/<app>.conf, one group per
// section. A missing, unreadable or garbled file reads as empty; nothing is written on
// reading.
class IniSettingsStore final : public SettingsStore {
public:
    // configDir: the folder holding one sub-folder per application; empty means the
    // user's config folder as Qt finds it ($XDG_CONFIG_HOME, else ~/.config).
    explicit IniSettingsStore(QString configDir = {});
    QString read(const QString &app, const QString &section, const QString &key,
                 const QString &fallback) override;
    void write(const QString &app, const QString &section, const QString &key,
               const QString &value) override;
    QString filePath(const QString &app) const;

private:
    std::unique_ptr<QSettings> open(const QString &app) const;

    QString m_configDir;
};
