#include "platform/Exceptions.h"
#include "reporting/ReplyReader.h"

#include <cstddef>
#include <cstdint>

// A report service's reply body: either a document whose Data child maps to an object, or our own
// EXMLReadError; never a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        (void)ReplyReader::read(body);
    } catch (const EXMLReadError&) {
    }
    return 0;
}
