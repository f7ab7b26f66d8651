#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// The status line of a POP3 reply (RFC 1939 3): "+OK" or "-ERR", then a blank and text, or nothing.
struct Pop3Reply
{
    enum Status { Invalid, Ok, Err };
    Status status = Invalid;
    QByteArray text;

    bool isOk() const { return status == Ok; }
};

// One line of a multi-line POP3 reply after its status line.
struct Pop3DataLine
{
    bool isEnd = false; // the lone "." that ends the reply
    QByteArray text; // with the byte-stuffing undone
};

// Parses a status line without its CR LF; anything that is not "+OK" or "-ERR" followed by a blank or
// the end of the line, or that holds control bytes, is Invalid.
Pop3Reply parsePop3Reply(QByteArrayView line);

// RFC 1939 3: a line that starts with "." has had one more "." put in front; a lone "." ends the reply.
Pop3DataLine parsePop3DataLine(QByteArrayView line);

// The message count of a "+OK" reply to STAT (RFC 1939 5: "nn mm"); nothing when the text is not that.
std::optional<int> parsePop3StatCount(QByteArrayView text);
