/*
 * Parses single POP3 lines, already freed of their CR LF, without any state or I/O. Malformed
 * status lines and counts are reported in the result, not raised.
 */
#include "platform/Pop3Reply.h"

#include "platform/LineClient.h"

namespace {

bool hasControlBytes(QByteArrayView line)
{
    for (char c : line) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7f)
            return true;
    }
    return false;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Skips the decimal digits at pos; false when there are none.
bool skipDigits(QByteArrayView text, qsizetype& pos)
{
    const qsizetype start = pos;
    while (pos < text.size() && isDigit(text[pos]))
        ++pos;
    return pos > start;
}

} // namespace

Pop3Reply parsePop3Reply(QByteArrayView line)
{
    Pop3Reply reply;
    if (line.size() > LineClient::kMaxLineLength || hasControlBytes(line))
        return reply;
    qsizetype indicator = 0;
    if (line.startsWith("+OK")) {
        reply.status = Pop3Reply::Ok;
        indicator = 3;
    } else if (line.startsWith("-ERR")) {
        reply.status = Pop3Reply::Err;
        indicator = 4;
    } else {
        return reply;
    }
    if (line.size() > indicator) {
        // The indicator must stand alone: "+OKAY" passes the prefix test, but its fourth byte is
        // not a blank, so it ends up Invalid.
        if (line[indicator] != ' ') {
            reply.status = Pop3Reply::Invalid;
            return reply;
        }
        reply.text = line.sliced(indicator + 1).toByteArray();
    }
    return reply;
}

Pop3DataLine parsePop3DataLine(QByteArrayView line)
{
    Pop3DataLine data;
    // Tested before the unstuffing, which would turn the end mark into an empty line; ".." becomes
    // the text ".".
    if (line == ".") {
        data.isEnd = true;
        return data;
    }
    data.text = (line.startsWith('.') ? line.sliced(1) : line).toByteArray();
    return data;
}

// For "2 320" the count is 2; the size must be digits but is not converted, so a huge mailbox does
// not fail. Further text after another blank is ignored.
std::optional<int> parsePop3StatCount(QByteArrayView text)
{
    qsizetype pos = 0;
    if (!skipDigits(text, pos) || pos >= text.size() || text[pos] != ' ')
        return std::nullopt;
    const QByteArrayView countText = text.first(pos);
    ++pos;
    if (!skipDigits(text, pos) || (pos < text.size() && text[pos] != ' '))
        return std::nullopt;
    bool ok = false;
    const int count = countText.toByteArray().toInt(&ok);
    // Digits beyond the int range, such as 99999999999, fail here.
    if (!ok)
        return std::nullopt;
    return count;
}
