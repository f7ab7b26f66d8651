#include "MainForm/TFormMain.h"

#include <QRegularExpression>

#include <cstddef>
#include <cstdint>

// An accepted address never holds anything but ASCII word characters, "-", "." and one "@"; and on a
// text short enough for the pattern's plain, backtracking form to match reliably, both forms agree.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QRegularExpression plain(QStringLiteral("\\A\\w+([-.]\\w+)*@\\w+([-.]\\w+)*\\.\\w+\\z"));
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const bool accepted = TFormMain::IsValidEmail(text);
    if (text.size() <= 2000 && accepted != plain.match(text).hasMatch())
        __builtin_trap();
    if (!accepted)
        return 0;
    if (text.count(QLatin1Char('@')) != 1)
        __builtin_trap();
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool word
            = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
        if (!word && u != '-' && u != '.' && u != '@')
            __builtin_trap();
    }
    return 0;
}
