/*
 * Answers whether the machine is online and gates actions on that answer. IsConnected prefers Qt's
 * network information when an application object exists and a backend reports a known
 * reachability. Otherwise it reads /proc/net/route, where HasUsableDefaultRoute looks for a
 * default route that is up on an existing, running, non-loopback interface. ConfirmConnection asks
 * the user once and keeps a yes in AppState until a probe succeeds.
 */
#include "connectivity.h"

#include "appstate.h"
#include "messageboxes.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkInformation>
#include <QNetworkInterface>

namespace {

constexpr uint RouteUp = 0x0001; // RTF_UP

NetworkInterfaceState systemInterfaceState(const QString &name)
{
    const QNetworkInterface nic = QNetworkInterface::interfaceFromName(name);
    NetworkInterfaceState state;
    state.exists = nic.isValid();
    const auto flags = nic.flags();
    // Up needs both the administrative flag and a carrier, so an unplugged but configured
    // interface counts as down.
    state.up =
        flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning);
    state.loopback = flags.testFlag(QNetworkInterface::IsLoopBack);
    return state;
}

bool routingTableHasConnection()
{
    QFile routes(QStringLiteral("/proc/net/route"));
    // A route table that cannot be opened, as where there is no /proc, answers false.
    if (!routes.open(QIODevice::ReadOnly))
        return false;
    return HasUsableDefaultRoute(routes.readAll(), systemInterfaceState);
}

} // namespace

bool HasUsableDefaultRoute(QByteArrayView routeTable, const InterfaceLookup &lookup)
{
    // Columns: Iface Destination Gateway Flags RefCnt Use Metric Mask ...; the heading
    // line fails the hex parse below like any other garbage.
    for (const QByteArray &line : routeTable.toByteArray().split('\n')) {
        // simplified() turns tabs and runs of spaces into single spaces, so split(' ') yields one
        // entry per column.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 8)
            continue;
        bool destinationOk = false, flagsOk = false, maskOk = false;
        const uint destination = fields[1].toUInt(&destinationOk, 16);
        const uint flags = fields[3].toUInt(&flagsOk, 16);
        const uint mask = fields[7].toUInt(&maskOk, 16);
        if (!destinationOk || !flagsOk || !maskOk)
            continue;
        // Only a default route counts: destination and mask both 0, with the up bit set; e.g.
        // Destination 00000000, Flags 0003, Mask 00000000 passes.
        if (destination != 0 || mask != 0 || !(flags & RouteUp))
            continue;
        const NetworkInterfaceState nic = lookup(QString::fromLocal8Bit(fields[0]));
        if (nic.exists && nic.up && !nic.loopback)
            return true;
    }
    return false;
}

bool SystemConnectivity::IsConnected()
{
    try {
        // The backend follows the network through the event loop, so it needs an
        // application object; without one the routing table is read directly.
        if (QCoreApplication::instance()) {
            using Feature = QNetworkInformation::Feature;
            // A backend load is attempted at most once per object, even when it fails.
            if (!m_backendTried) {
                m_backendTried = true;
                // The default backend needs D-Bus and NetworkManager; any backend that
                // can tell reachability will do.
                if (!QNetworkInformation::instance())
                    QNetworkInformation::loadBackendByFeatures(Feature::Reachability);
            }
            const QNetworkInformation *info = QNetworkInformation::instance();
            if (info && info->supports(Feature::Reachability)) {
                const auto reachability = info->reachability();
                // Unknown reachability falls through to the routing table rather than answering
                // offline.
                if (reachability != QNetworkInformation::Reachability::Unknown)
                    return reachability == QNetworkInformation::Reachability::Online;
            }
        }
        return routingTableHasConnection();
    } catch (...) {
        return false;
    }
}

bool ConfirmConnection(AppState &state, Connectivity &connectivity, MessageBoxes &boxes)
{
    if (connectivity.IsConnected()) {
        // A successful probe ends the offline spell, so the next loss of connection asks again.
        state.OfflineAccepted = false;
        return true;
    }
    if (state.OfflineAccepted)
        return true;
    const MsgAnswer answer =
        boxes.show(QStringLiteral("There is no active connection, continue anyway?"),
                   QStringLiteral("Continue?"), MsgIcon::Exclamation, MsgButtons::YesNo);
    if (answer != MsgAnswer::Yes)
        return false;
    state.OfflineAccepted = true;
    return true;
}
