#include "platform/SmtpReply.h"

#include <QByteArrayList>

#include <cstddef>
#include <cstdint>

// Whatever a server sends, a reply line parses without reading past its end, and a line taken as
// valid carries a three-digit code.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QByteArray& line : bytes.split('\n')) {
        const SmtpReplyLine parsed = parseSmtpReplyLine(line.endsWith('\r') ? line.chopped(1) : line);
        if (parsed.valid && (parsed.code < 100 || parsed.code > 999))
            __builtin_trap();
    }
    return 0;
}
