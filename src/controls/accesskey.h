#pragma once

#include <QChar>
#include <QString>

// The character that, pressed with Alt, clicks a control whose caption marks it with
// "&" ("&&" is a literal ampersand). Only the first two ampersands are looked at, so
// a mark after two escaped ones gives no key. A null QChar means no access key.
QChar accessKeyOf(const QString &caption);
