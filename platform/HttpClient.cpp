#include "platform/HttpClient.h"

#include "platform/Exceptions.h"

#include <curl/curl.h>

#include <mutex>

namespace {

void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw ENetworkError(QStringLiteral("The HTTP library could not be initialised."));
    });
}

struct EasyDeleter
{
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter
{
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

HeaderList appendHeader(HeaderList list, const char* header)
{
    curl_slist* grown = curl_slist_append(list.get(), header);
    if (!grown)
        throw ENetworkError(QStringLiteral("Out of memory while building the HTTP request."));
    list.release();
    return HeaderList(grown);
}

struct Transfer
{
    QByteArray body;
    QByteArray statusLine;
    bool tooLarge = false;
};

size_t writeBody(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (transfer->body.size() + qsizetype(bytes) > HttpClient::kMaxReplySize) {
        transfer->tooLarge = true;
        return 0; // makes libcurl stop with CURLE_WRITE_ERROR
    }
    transfer->body.append(data, qsizetype(bytes));
    return bytes;
}

size_t readHeader(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    const QByteArray line = QByteArray(data, qsizetype(bytes)).trimmed();
    // Every status line starts a new header block (after a 1xx the final one follows).
    if (line.startsWith("HTTP/"))
        transfer->statusLine = line;
    return bytes;
}

template <typename T> void setOption(CURL* curl, CURLoption option, T value)
{
    const CURLcode rc = curl_easy_setopt(curl, option, value);
    if (rc != CURLE_OK)
        throw ENetworkError(QStringLiteral("The HTTP client could not be set up: %1")
                                .arg(QString::fromUtf8(curl_easy_strerror(rc))));
}

[[noreturn]] void raise(CURLcode rc, const char* errorBuffer, bool connected)
{
    QString message = QString::fromUtf8(errorBuffer);
    if (message.isEmpty())
        message = QString::fromUtf8(curl_easy_strerror(rc));
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        throw EResolveError(message);
    case CURLE_OPERATION_TIMEDOUT:
        throw ETimeoutError(message);
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        throw ESocketError(message);
    case CURLE_WEIRD_SERVER_REPLY:
        throw EProtocolError(message);
    case CURLE_UNSUPPORTED_PROTOCOL:
        // Once connected, this is a peer that does not speak HTTP (libcurl refuses HTTP/0.9).
        if (connected)
            throw EProtocolError(message);
        throw ENetworkError(message);
    case CURLE_OUT_OF_MEMORY:
        // What libcurl says of a reply header past its limit; our own memory is not the problem.
        if (connected)
            throw EProtocolError(QStringLiteral("The reply's header is too long."));
        throw ENetworkError(message);
    default:
        throw ENetworkError(message);
    }
}

} // namespace

struct HttpClient::Handle
{
    EasyHandle curl;
};

HttpClient::HttpClient(NetLimits limits)
    : m_limits(limits)
{
    globalInit();
    EasyHandle curl(curl_easy_init());
    if (!curl)
        throw ENetworkError(QStringLiteral("The HTTP client could not be created."));
    m_handle = std::make_unique<Handle>(Handle { std::move(curl) });
}

HttpClient::~HttpClient() = default;

QByteArray HttpClient::post(const QByteArray& url, const QByteArray& body)
{
    CURL* curl = m_handle->curl.get();
    curl_easy_reset(curl);

    HeaderList headers;
    // An empty header removes the one libcurl would add: the body goes out without a content type,
    // and at once, without waiting for a "100 Continue".
    headers = appendHeader(std::move(headers), "Content-Type:");
    headers = appendHeader(std::move(headers), "Expect:");

    Transfer transfer;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const QByteArray urlText = url; // libcurl wants a terminated string that outlives the transfer

    setOption(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    setOption(curl, CURLOPT_NOSIGNAL, 1L);
    setOption(curl, CURLOPT_URL, urlText.constData());
    // libcurl would fold "/./" and "/../" out of the path; the service gets the path as configured.
    setOption(curl, CURLOPT_PATH_AS_IS, 1L);
    setOption(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    setOption(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    setOption(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // No proxy from the environment either: the report goes to the URL as configured.
    setOption(curl, CURLOPT_PROXY, "");
    setOption(curl, CURLOPT_POST, 1L);
    setOption(curl, CURLOPT_POSTFIELDS, body.constData());
    setOption(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    setOption(curl, CURLOPT_HTTPHEADER, headers.get());
    setOption(curl, CURLOPT_CONNECTTIMEOUT_MS, long(m_limits.connectTimeoutMs));
    // The whole exchange: the connect within its bound, the reply within the read bound after it.
    setOption(curl, CURLOPT_TIMEOUT_MS, long(m_limits.connectTimeoutMs) + long(m_limits.readTimeoutMs));
    setOption(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(kMaxReplySize));
    setOption(curl, CURLOPT_WRITEFUNCTION, writeBody);
    setOption(curl, CURLOPT_WRITEDATA, &transfer);
    setOption(curl, CURLOPT_HEADERFUNCTION, readHeader);
    setOption(curl, CURLOPT_HEADERDATA, &transfer);

    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    const char* peer = nullptr;
    curl_easy_getinfo(curl, CURLINFO_PRIMARY_IP, &peer);
    const bool connected = peer && *peer;
    // Leave no pointer into this frame behind in the handle.
    curl_easy_reset(curl);

    if (transfer.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
        throw EProtocolError(QStringLiteral("The HTTP reply is larger than %1 bytes.").arg(kMaxReplySize));
    if (rc != CURLE_OK)
        raise(rc, errorBuffer, connected);

    if (status < 200 || status > 299) {
        const QByteArray line
            = transfer.statusLine.isEmpty() ? QByteArray::number(status) : transfer.statusLine;
        throw EIdHTTPProtocolException(QString::fromLatin1(line));
    }
    return transfer.body;
}
