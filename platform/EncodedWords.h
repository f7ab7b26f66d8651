#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Unstructured header text such as a Subject, with RFC 2047 encoded words.

// The text of an unfolded field body. Each encoded word is decoded to bytes on its own; adjacent words
// of one charset, whichever of its names they use, are joined before the conversion, so that a character
// split between them survives, and the white space between adjacent words is dropped (RFC 2047 6.2). A
// word that is malformed or names a charset we cannot convert stays as it stands, and so does one that
// names a charset past the 32nd distinct name of the field. Bytes outside encoded words are read as
// UTF-8. The cost is linear in the size of the text.
QString decodeHeaderText(QByteArrayView text);

// The body of a field whose name and colon take nameLength characters: a blank, then the text, folded
// with CR LF and a blank (RFC 5322 2.2.3), without a final line break. Printable ASCII that decodes back
// unchanged stays plain, lines of at most 78 characters; any other text becomes UTF-8 "Q" encoded words
// of whole characters, blanks inside them, lines of at most 76 characters (RFC 2047 2). Either way
// decodeHeaderText of the unfolded body gives the text back. The text must hold no CR or LF.
QByteArray encodeHeaderText(const QString& text, qsizetype nameLength);
