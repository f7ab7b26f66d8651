/*
 * Decodes the fuzzer's bytes as text, asks TFormMain::IsValidEmail about it and traps when an
 * accepted text breaks the rule below.
 */
#include "MainForm/TFormMain.h"

#include <cstddef>
#include <cstdint>

// An accepted address never holds anything but ASCII word characters, "-", "." and one "@".
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Bytes that are not UTF-8 become U+FFFD, which an accepted address must not contain.
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!TFormMain::IsValidEmail(text))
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
