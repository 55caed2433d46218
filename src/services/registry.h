#pragma once

#include <QString>

enum class RegistryRoot { ClassesRoot, CurrentUser, LocalMachine };

// One string value of the Windows registry.
class Registry {
public:
    virtual ~Registry() = default;
    // valueName empty: the key's default value. The empty text when the key or the
    // value cannot be read.
    virtual QString ReadRegistryValue(RegistryRoot root, const QString &keyPath,
                                      const QString &valueName) = 0;
};

// The real registry on Windows; elsewhere there is none and every read is empty.
class SystemRegistry final : public Registry {
public:
    QString ReadRegistryValue(RegistryRoot root, const QString &keyPath,
                              const QString &valueName) override;
};
