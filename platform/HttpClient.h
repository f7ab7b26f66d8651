#pragma once

#include "platform/NetLimits.h"

#include <QByteArray>

#include <memory>

// A blocking HTTP POST over libcurl. The body goes out as given, with its length and without a
// Content-Type header; a redirect is not followed, and only a 2xx reply is accepted. Failures raise:
// EResolveError, ESocketError, ETimeoutError (network), EIdHTTPProtocolException (the status line),
// EProtocolError (a reply that is not HTTP or is too large), ENetworkError (anything else libcurl
// refuses, such as a URL of another protocol).
class HttpClient
{
public:
    // Replies beyond this size are refused rather than held in memory.
    static constexpr qsizetype kMaxReplySize = 16 * 1024 * 1024;

    explicit HttpClient(NetLimits limits = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Posts body to url, its path unchanged, dot segments included, and returns the reply body.
    QByteArray post(const QByteArray& url, const QByteArray& body);

private:
    struct Handle;
    NetLimits m_limits;
    std::unique_ptr<Handle> m_handle;
};
