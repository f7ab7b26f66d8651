#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>

// One line of an SMTP reply (RFC 5321 4.2): a three-digit code, "-" when more lines follow or a blank
// (or nothing) on the last line, then text.
struct SmtpReplyLine
{
    bool valid = false;
    int code = 0;
    bool isLast = false;
    QByteArray text;
};

// A whole reply: its code and the text of each of its lines.
struct SmtpReply
{
    int code = 0;
    QByteArrayList lines;

    // The reply as a log can show it: the code and the lines' texts, joined by blanks.
    QByteArray summary() const;
};

// Parses a line without its CR LF. A line that is not a reply line (too short, not digits, a wrong
// separator, control bytes, longer than a line may be) comes back with valid == false.
SmtpReplyLine parseSmtpReplyLine(QByteArrayView line);
