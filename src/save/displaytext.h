#pragma once

#include <QString>
#include <QStringView>

// Text that came from a page or a server, made safe to show: every control character
// (C0 other than tab and line feed, DEL, C1) and every escape sequence a terminal would
// obey is replaced by U+FFFD, and so are the marks that reorder text on screen. The
// words themselves are kept.
QString printable(QStringView text);
