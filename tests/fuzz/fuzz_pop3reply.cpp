#include "platform/MailMessage.h"
#include "platform/Pop3Reply.h"

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>

// A POP3 status line, the lines of a TOP reply and the header block they make: none of them may
// crash, hang or raise, whatever the server sends. The lines are cut at CR LF alone, as the client
// cuts them, so every other byte reaches the header block.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArray headers;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf("\r\n", start);
        if (end < 0)
            end = bytes.size();
        const QByteArrayView line = bytes.sliced(start, end - start);
        start = end + 2;
        const Pop3Reply status = parsePop3Reply(line);
        if (status.isOk())
            (void)parsePop3StatCount(status.text);
        const Pop3DataLine dataLine = parsePop3DataLine(line);
        if (dataLine.isEnd)
            break;
        headers += dataLine.text + "\r\n";
    }
    (void)MailMessage::decodeSubject(headers);
    return 0;
}
