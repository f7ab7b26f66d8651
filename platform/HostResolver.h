#pragma once

#include <QString>

#include <optional>

// IPv4 look-ups through the system's resolver, bounded in time, on the calling thread.
class HostResolver
{
public:
    // The first IPv4 address of the name in the resolver's order, as "%d.%d.%d.%d"; nothing when the
    // name does not resolve within timeoutMs. A dotted address is taken as it is. Names under
    // ".invalid" fail at once without asking the resolver (RFC 6761 6.4).
    static std::optional<QString> lookup(const QString& hostName, int timeoutMs, QString* error = nullptr);

    // As lookup, but a name that does not resolve raises EResolveError naming the host and the cause.
    static QString resolve(const QString& hostName, int timeoutMs);
};
