#include "platform/HostResolver.h"

#include "platform/DottedAddress_p.h"
#include "platform/Exceptions.h"
#include "platform/SystemErrorText.h"

#include <QDeadlineTimer>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
#include <vector>

namespace {

constexpr qsizetype kMaxNameLength = 255;

// One asynchronous request. The resolver writes into it until it is done, so a request that we gave
// up on lives on in the parked list until the resolver has finished with it.
struct Request
{
    QByteArray name;
    addrinfo hints {};
    gaicb block {};

    Request(QByteArray n)
        : name(std::move(n))
    {
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM; // one entry per address
        // Points into our own name and hints, so neither may change while the resolver works on
        // the request.
        block.ar_name = name.constData();
        block.ar_request = &hints;
    }
    ~Request()
    {
        if (block.ar_result)
            freeaddrinfo(block.ar_result);
    }
    // A copy would point at the original's name and hints and free the same result twice. Moving
    // the unique_ptr is fine, as the Request keeps its address.
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
};

std::vector<std::unique_ptr<Request>>& parkedRequests()
{
    static std::vector<std::unique_ptr<Request>> parked;
    return parked;
}

void releaseFinished()
{
    auto& parked = parkedRequests();
    // Destroying an entry frees what the resolver writes into, so those still in progress stay.
    std::erase_if(
        parked, [](const std::unique_ptr<Request>& r) { return gai_error(&r->block) != EAI_INPROGRESS; });
}

std::optional<QString> firstAddress(const addrinfo* list)
{
    for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addr)
            return dotted(reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr);
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> HostResolver::lookup(const QString& hostName, int timeoutMs, QString* error)
{
    const auto fail = [error](const QString& why) -> std::optional<QString> {
        if (error)
            *error = why;
        return std::nullopt;
    };

    const QByteArray name = hostName.toUtf8();
    if (name.isEmpty())
        return fail(QStringLiteral("No host name given"));
    if (name.size() > kMaxNameLength || name.contains('\0'))
        return fail(QStringLiteral("Not a valid host name"));
    if (hostName.endsWith(QLatin1String(".invalid"), Qt::CaseInsensitive)
        || hostName.compare(QLatin1String("invalid"), Qt::CaseInsensitive) == 0)
        return fail(QStringLiteral("Name or service not known"));

    in_addr numeric {};
    if (inet_pton(AF_INET, name.constData(), &numeric) == 1)
        return dotted(numeric);

    releaseFinished();
    auto request = std::make_unique<Request>(name);
    gaicb* list[] = { &request->block };
    if (const int rc = getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr); rc != 0)
        return fail(SystemErrorText::ofResolver(rc));

    const QDeadlineTimer deadline(timeoutMs);
    int state = EAI_INPROGRESS;
    while ((state = gai_error(&request->block)) == EAI_INPROGRESS) {
        qint64 left = deadline.remainingTime();
        if (left == 0)
            break;
        if (left < 0)
            left = 1000; // no bound: wait on in steps
        const timespec wait { static_cast<time_t>(left / 1000), static_cast<long>((left % 1000) * 1000000) };
        const gaicb* const waitList[] = { &request->block };
        gai_suspend(waitList, 1, &wait); // returns early on completion, a signal, or the time-out
    }

    if (state == EAI_INPROGRESS) {
        if (gai_cancel(&request->block) == EAI_NOTCANCELED)
            parkedRequests().push_back(std::move(request));
        return fail(QStringLiteral("No answer from the resolver within %1 ms").arg(timeoutMs));
    }
    if (state != 0)
        return fail(SystemErrorText::ofResolver(state));
    if (auto address = firstAddress(request->block.ar_result))
        return address;
    return fail(QStringLiteral("No IPv4 address for this name"));
}

QString HostResolver::resolve(const QString& hostName, int timeoutMs)
{
    QString why;
    if (auto address = lookup(hostName, timeoutMs, &why))
        return *address;
    throw EResolveError(QStringLiteral("Cannot resolve host \"%1\": %2").arg(hostName, why));
}
