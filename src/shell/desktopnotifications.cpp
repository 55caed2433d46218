/*
 * Sends desktop notifications through the D-Bus Notify method and ties them to downloads.
 * DownloadNotifier hears each download the saver starts, then calls notify when that download
 * finishes or fails.
 */
#include "desktopnotifications.h"

#include "mediasaver.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QVariantMap>

using namespace Qt::StringLiterals;

void FreedesktopNotifications::notify(const QString &summary, const QString &body, bool failure)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus, nothing is sent and nothing is reported.
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        u"org.freedesktop.Notifications"_s, u"/org/freedesktop/Notifications"_s,
        u"org.freedesktop.Notifications"_s, u"Notify"_s);
    const QVariantMap hints{
        {u"desktop-entry"_s, u"reelcatch"_s},
        {u"category"_s, failure ? u"transfer.error"_s : u"transfer.complete"_s}};
    // Notify's arguments in order: application name, replaces-id 0 for a new notification, icon
    // name, summary, body, no actions, hints, and an expiry of -1 for the server's default.
    call << u"Reelcatch"_s << 0u << u"reelcatch"_s << summary << body << QStringList() << hints
         << -1;
    // Sent without waiting; a missing service answers with an error nobody reads.
    bus.send(call);
}

DownloadNotifier::DownloadNotifier(MediaSaver &saver, Notifications &notifications, QObject *parent)
    : QObject(parent)
    , m_notifications(notifications)
{
    connect(&saver, &MediaSaver::downloadStarted, this, &DownloadNotifier::track);
}

void DownloadNotifier::track(Download *download)
{
    // Bound with this as context, so these connections end when the notifier is destroyed. The
    // body is the file name only, so "/tmp/a/clip.mp4" shows as "clip.mp4".
    connect(download, &Download::finished, this, [this](const QString &path) {
        m_notifications.notify(tr("Video saved"), QFileInfo(path).fileName(), false);
    });
    connect(download, &Download::failed, this, [this, download](const QString &reason) {
        // The user's own Cancel, or quitting: nothing to tell.
        if (download->state() == Download::State::Cancelled ||
            download->state() == Download::State::Stopped)
            return;
        // For a file "clip.mp4" that failed with the reason "timed out", the body reads "clip.mp4:
        // timed out".
        m_notifications.notify(tr("Download failed"),
                               tr("%1: %2").arg(download->fileName(), reason), true);
    });
}
