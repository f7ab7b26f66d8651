#include "platform/SystemErrorText.h"

#include <netdb.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <locale.h>

QString SystemErrorText::ofErrno(int code)
{
    // The description alone, never translated.
    if (const char* text = strerrordesc_np(code))
        return QString::fromLatin1(text);
    return QStringLiteral("Unknown error %1").arg(code);
}

QString SystemErrorText::ofResolver(int code)
{
    if (code == EAI_SYSTEM)
        return ofErrno(errno);
    // gai_strerror translates through the thread's locale: C for the length of the call.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const locale_t previous = c ? uselocale(c) : locale_t(nullptr);
    const QString text = QString::fromLatin1(gai_strerror(code));
    if (c)
        uselocale(previous);
    return text;
}
