#include "localaddress.h"

#include <QHostAddress>
#include <QUrl>

#include <arpa/inet.h>

namespace {

bool isLocalIPv4(quint32 address)
{
    struct Range {
        quint32 base;
        int bits;
    };
    static constexpr Range ranges[] = {
        {0x00000000, 8},  // "this network", 0.0.0.0 reaches the machine itself
        {0x0A000000, 8},  // 10/8
        {0x64400000, 10}, // 100.64/10, carrier-grade shared space
        {0x7F000000, 8},  // loopback
        {0xA9FE0000, 16}, // link-local
        {0xAC100000, 12}, // 172.16/12
        {0xC0A80000, 16}, // 192.168/16
    };
    for (const Range &range : ranges) {
        const quint32 mask = ~quint32(0) << (32 - range.bits);
        if ((address & mask) == range.base)
            return true;
    }
    return false;
}

} // namespace

bool LocalAddress::isLocal(const QUrl &url)
{
    const QString host = url.host().toLower();
    if (host.isEmpty())
        return false;
    if (host == u"localhost" || host.endsWith(u".localhost") || host == u"localhost.")
        return true;

    // The resolver behind our network requests reads IPv4 the way inet_aton does, so
    // "127.1" and "2130706433" must be judged the same way.
    in_addr v4{};
    if (inet_aton(host.toLatin1().constData(), &v4) != 0)
        return isLocalIPv4(ntohl(v4.s_addr));

    QHostAddress address;
    if (!address.setAddress(host))
        return false;
    bool mapped = false;
    const quint32 inner = address.toIPv4Address(&mapped);
    if (mapped)
        return isLocalIPv4(inner);
    return address.isLoopback() || address.isLinkLocal() || address.isUniqueLocalUnicast() ||
           address.isSiteLocal() || address == QHostAddress(QHostAddress::AnyIPv6);
}

QString LocalAddress::refusal(const QUrl &target, const QUrl &page)
{
    if (!isLocal(target) || isLocal(page))
        return {};
    return QStringLiteral("refused %1: it is an address on this machine or its network, "
                          "and the page did not come from one")
        .arg(target.host());
}
