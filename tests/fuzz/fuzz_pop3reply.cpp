#include "platform/Exceptions.h"
#include "platform/MailMessage.h"
#include "platform/Pop3Reply.h"

#include <QByteArrayList>

#include <cstddef>
#include <cstdint>

// A POP3 status line, the lines of a TOP reply and the header block they make: none of them may
// crash or hang the reader, whatever the server sends, and a failure is one of our exceptions.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArray headers;
    for (const QByteArray& raw : bytes.split('\n')) {
        const QByteArray line = raw.endsWith('\r') ? raw.chopped(1) : raw;
        const Pop3Reply status = parsePop3Reply(line);
        if (status.isOk())
            (void)parsePop3StatCount(status.text);
        const Pop3DataLine dataLine = parsePop3DataLine(line);
        if (dataLine.isEnd)
            break;
        headers += dataLine.text + "\r\n";
    }
    try {
        (void)MailMessage::decodeSubject(headers);
    } catch (const Exception&) {
        // a header block GMime cannot read is reported as ours; anything else would escape
    }
    return 0;
}
