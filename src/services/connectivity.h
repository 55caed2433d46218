#pragma once

#include <QByteArrayView>
#include <QString>

#include <functional>

struct AppState;
class MessageBoxes;

// Whether the machine has an internet connection. Every call asks the system again.
class Connectivity {
public:
    virtual ~Connectivity() = default;
    virtual bool IsConnected() = 0;
};

// Qt's network information where a backend with reachability loads, otherwise the
// kernel's routing table. Never fails: a fault anywhere answers false.
class SystemConnectivity final : public Connectivity {
public:
    bool IsConnected() override;

private:
    bool m_backendTried = false;
};

struct NetworkInterfaceState {
    bool exists = false;
    bool up = false; // administratively up and with a carrier
    bool loopback = false;
};
using InterfaceLookup = std::function<NetworkInterfaceState(const QString &name)>;

// routeTable is the text of /proc/net/route. True when it holds a default route that is
// up, on an interface that lookup reports as existing, up and not loopback.
bool HasUsableDefaultRoute(QByteArrayView routeTable, const InterfaceLookup &lookup);

// The gate run before a download request or a search: true when the caller may go on.
// Asks once per spell without a connection; a successful probe ends the spell.
bool ConfirmConnection(AppState &state, Connectivity &connectivity, MessageBoxes &boxes);
