/*
 * Turns single SMTP reply lines into checked fields, and a gathered reply back into one line of
 * text; neither function keeps state.
 */
#include "platform/SmtpReply.h"

#include "platform/LineClient.h"

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

QByteArray SmtpReply::summary() const
{
    QByteArray text = QByteArray::number(code);
    for (const QByteArray& line : lines) {
        if (!line.isEmpty())
            text += ' ' + line;
    }
    return text;
}

SmtpReplyLine parseSmtpReplyLine(QByteArrayView line)
{
    // The defaults mean invalid, so each early return below refuses the line; valid is set only
    // after the checks have passed.
    SmtpReplyLine reply;
    if (line.size() < 3 || line.size() > LineClient::kMaxLineLength)
        return reply;
    // RFC 5321 4.2: the first digit is 2 to 5, the second 0 to 5.
    if (!isDigit(line[0]) || !isDigit(line[1]) || !isDigit(line[2]) || line[0] < '2' || line[0] > '5'
        || line[1] > '5')
        return reply;
    if (line.size() > 3 && line[3] != ' ' && line[3] != '-')
        return reply;
    for (char c : line) {
        // Where char is signed, a byte from 0x80 up would compare below 0x20 and be refused; as
        // unsigned it passes.
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7f)
            return reply;
    }
    reply.valid = true;
    reply.code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    // "250-SIZE" gives code 250, isLast false and the text "SIZE"; a bare "250" is a last line
    // with an empty text.
    reply.isLast = line.size() == 3 || line[3] == ' ';
    if (line.size() > 4)
        reply.text = line.sliced(4).toByteArray();
    return reply;
}
