#pragma once

#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>

// An IPv4 address as the checks write it: "192.0.2.1".
inline QString dotted(const in_addr& address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return QString::fromLatin1(text);
}
