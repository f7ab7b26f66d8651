/*
 * Turns exceptions into text: the project's own classes supply theirs, and others are named
 * through run-time type information.
 */
#include "platform/Exceptions.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>
#include <utility>

Exception::Exception(QString message)
    : m_message(std::move(message))
{
}

QString exceptionText(const std::exception& e)
{
    if (const auto* ours = dynamic_cast<const Exception*>(&e))
        return ours->text();
    int status = 0;
    // The demangled name is allocated with malloc, hence free as the deleter.
    const std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status), &std::free);
    const QString className = QString::fromLatin1(status == 0 && name ? name.get() : typeid(e).name());
    return className + QStringLiteral(": ") + QString::fromLocal8Bit(e.what());
}

const char* Exception::what() const noexcept
{
    // Kept in a member because the returned pointer must stay valid after the call.
    if (m_what.isEmpty())
        m_what = text().toUtf8();
    return m_what.constData();
}
