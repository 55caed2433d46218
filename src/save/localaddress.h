#pragma once

#include <QString>

class QUrl;

// A page must not get the program to read a service on this machine or its network for
// it: segments, keys, redirects and candidates on a loopback, link-local or private
// address are refused, unless the page itself came from such an address (a NAS, a local
// test server), where those addresses are its own.
//
// Host names are judged as written, not resolved: a public name that resolves to a local
// address is not caught here.
namespace LocalAddress {

// True when the host is "localhost", "*.localhost" or an address in a loopback,
// link-local, private, shared (100.64/10), unique-local or unspecified range; IPv4 in any
// of the forms the resolver accepts (127.1, 0x7f.0.0.1, 2130706433) and IPv4-mapped IPv6.
bool isLocal(const QUrl &url);

// Empty when the program may fetch target for a page loaded from page; otherwise the
// words for why not.
QString refusal(const QUrl &target, const QUrl &page);

} // namespace LocalAddress
