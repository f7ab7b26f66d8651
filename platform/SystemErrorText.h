#pragma once

#include <QString>

// The C library's texts for error codes, always in English: they go into the full log and the report.
// QApplication sets the process locale from the environment, and strerror and gai_strerror then
// answer in the user's language.
class SystemErrorText
{
public:
    // An errno value.
    static QString ofErrno(int code);
    // A getaddrinfo result; EAI_SYSTEM takes its cause from errno.
    static QString ofResolver(int code);
};
