/*
 * Splits the fuzzer's text into lines, has TSynAnySyn cut each one into pieces and traps on a
 * piece that is out of place.
 */
#include "MainForm/TSynAnySyn.h"

#include <cstddef>
#include <cstdint>

// Every piece must lie inside its line, whatever the line holds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    bool inComment = false;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const auto pieces
            = TSynAnySyn::pieces(line, inComment, { QStringLiteral("OK") }, { QStringLiteral("CHYBA") });
        int end = 0;
        for (const auto& piece : pieces) {
            // Pieces come in order and may leave gaps but not overlap: after start 2, length 3,
            // the next starts at 5 or later.
            if (piece.start < end || piece.length <= 0 || piece.start + piece.length > line.size())
                __builtin_trap();
            end = piece.start + piece.length;
        }
    }
    return 0;
}
