#pragma once

#include <QObject>
#include <QString>

class Download;
class MediaSaver;

// Desktop notifications: a short summary and a body, for the user's attention while the
// window is out of sight.
class Notifications {
public:
    virtual ~Notifications() = default;
    virtual void notify(const QString &summary, const QString &body, bool failure) = 0;
};

// Notifications over D-Bus (org.freedesktop.Notifications). The call does not wait for
// an answer, so nothing happens, and nothing hangs, when no notification service runs.
class FreedesktopNotifications final : public Notifications {
public:
    void notify(const QString &summary, const QString &body, bool failure) override;
};

// Tells of every download the saver starts once it has finished or failed; a cancelled
// one is the user's own doing and goes untold.
class DownloadNotifier final : public QObject {
    Q_OBJECT
public:
    DownloadNotifier(MediaSaver &saver, Notifications &notifications, QObject *parent = nullptr);

private:
    void track(Download *download);

    Notifications &m_notifications;
};
