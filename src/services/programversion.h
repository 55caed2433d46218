#pragma once

#include <QString>

// What --version prints: the program's name and version, then the Qt and web engine
// versions it runs on, which are what a bug report needs.
QString programVersionText(const QString &program);
