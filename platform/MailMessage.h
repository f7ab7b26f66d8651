#pragma once

#include <QByteArray>
#include <QString>

// A plain-text mail message as RFC 5322 and MIME write it. GMime builds it; a header block's Subject is
// read back without GMime, by our own unfolding and decodeHeaderText (EncodedWords.h).
class MailMessage
{
public:
    QString subject;
    QString fromAddress;
    QString toAddress;
    QString body;

    // Subject (encoded words unless it can stand as plain ASCII; it decodes back exactly), From, To,
    // Date, Message-ID, MIME-Version, and the body as text/plain in UTF-8, quoted-printable, so that a
    // 7-bit server carries it. Line ends are CR LF. Raises EMimeError when a field holds a line break
    // or cannot be written.
    QByteArray toBytes() const;

    // The decoded Subject of the first Subject field of a header block (folded lines undone, encoded
    // words in any charset decoded, nothing trimmed); empty when the block has none.
    static QString decodeSubject(const QByteArray& headerBlock);
};
