/*
 * Reads one string value from the Windows registry through QSettings' native format, naming the
 * key by its root's full name. On any other system every read is the empty text.
 */
#include "registry.h"

#ifdef Q_OS_WIN
#include <QSettings>
#endif

QString SystemRegistry::ReadRegistryValue(RegistryRoot root, const QString &keyPath,
                                          const QString &valueName)
{
#ifdef Q_OS_WIN
    QString rootName;
    switch (root) {
    case RegistryRoot::ClassesRoot:
        rootName = QStringLiteral("HKEY_CLASSES_ROOT");
        break;
    case RegistryRoot::CurrentUser:
        rootName = QStringLiteral("HKEY_CURRENT_USER");
        break;
    case RegistryRoot::LocalMachine:
        rootName = QStringLiteral("HKEY_LOCAL_MACHINE");
        break;
    }
    // The path joins the root's full name, a backslash and keyPath. With the native format on
    // Windows this makes QSettings read that registry key.
    const QSettings key(rootName + u'\\' + keyPath, QSettings::NativeFormat);
    // Qt names a key's unnamed value "Default".
    const QVariant value = key.value(valueName.isEmpty() ? QStringLiteral("Default") : valueName);
    // A value QSettings returns as anything other than a string, or a value that is missing and so
    // gives an invalid QVariant, reads as the empty text.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
#else
    Q_UNUSED(root)
    Q_UNUSED(keyPath)
    Q_UNUSED(valueName)
    return {};
#endif
}
