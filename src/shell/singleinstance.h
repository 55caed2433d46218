#pragma once

#include <QObject>
#include <QStringList>

class QLocalServer;

// One program per user session: the first one listens on a local socket, and a later
// launch hands its addresses to it and ends.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    // The socket's name: a path in the user's runtime folder.
    static QString defaultName();

    explicit SingleInstance(QString name = defaultName(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // Hands the addresses (none: just come forward) to a program already listening on
    // the name. True when it took them; false when none listens or it does not answer.
    static bool handOver(const QString &name, const QStringList &addresses, int timeoutMs = 3000);

    // Starts listening; a socket left behind by a program that ended is replaced.
    bool listen();
    QString name() const { return m_name; }

signals:
    // A later launch handed these over; an empty list asks only to come forward.
    void addressesReceived(const QStringList &addresses);

private:
    void onNewConnection();

    QString m_name;
    QLocalServer *m_server;
};
