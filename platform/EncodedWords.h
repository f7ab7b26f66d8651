#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Unstructured header text such as a Subject, with RFC 2047 encoded words.

// The text of an unfolded field body. Each encoded word is decoded to bytes on its own; adjacent words
// of one charset are joined before the conversion, so that a character split between them survives, and
// the white space between adjacent words is dropped (RFC 2047 6.2). A word that is malformed or names a
// charset we cannot convert stays as it stands. Bytes outside encoded words are read as UTF-8.
QString decodeHeaderText(QByteArrayView text);
