#include "platform/Exceptions.h"

#include <utility>

Exception::Exception(QString message)
    : m_message(std::move(message))
{
}

const char* Exception::what() const noexcept
{
    if (m_what.isEmpty())
        m_what = text().toUtf8();
    return m_what.constData();
}
