/*
 * Builds the text that --version prints. The first line holds the program's name and version, and
 * the second holds the Qt, Qt WebEngine and Chromium versions, followed by a newline.
 */
#include "programversion.h"

#include "reelcatchversion.h"

#include <QtWebEngineCore/qtwebenginecoreglobal.h>

using namespace Qt::StringLiterals;

QString programVersionText(const QString &program)
{
    return program + u' ' + QLatin1StringView(REELCATCH_VERSION) + u"\nQt "_s +
           QLatin1StringView(qVersion()) + u", Qt WebEngine "_s +
           QLatin1StringView(qWebEngineVersion()) + u" (Chromium "_s +
           QLatin1StringView(qWebEngineChromiumVersion()) + u")\n"_s;
}
