#include "platform/EncodedWords.h"
#include "platform/MailMessage.h"

#include <QByteArrayList>

#include <cstddef>
#include <cstdint>

// Whatever a Subject holds, it decodes without reading past its end; and any text without a line
// break, written as a Subject, stays 7-bit within the line limits and decodes back to itself.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)decodeHeaderText(bytes);

    QString text = QString::fromUtf8(bytes);
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    const QByteArray body = encodeHeaderText(text, 8);
    for (const QByteArray& line : body.split('\n')) {
        if (line.size() > (line.contains("=?") ? 77 : 79)) // with the CR
            __builtin_trap();
        for (char c : line) {
            if (static_cast<unsigned char>(c) >= 0x80)
                __builtin_trap();
        }
    }
    if (MailMessage::decodeSubject("Subject:" + body + "\r\n\r\n") != text)
        __builtin_trap();
    return 0;
}
