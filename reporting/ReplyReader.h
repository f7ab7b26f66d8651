#pragma once

#include <QByteArray>
#include <QJsonObject>

#include <optional>

// Reads the report service's reply body in one pass, in time linear in its size, without building a
// document: the attributes and child elements of the first Data child of the document element as a
// JSON object, or nothing when there is no such child. The whole body must be a well-formed XML
// document; anything else raises EXMLReadError, and so do replies that Qt's reader could only read in
// far more than linear time: an element with more than kMaxAttributes attributes, elements nested
// deeper than kMaxDepth, and a DTD with an internal subset (its entities and attribute defaults).
// So that the reply costs no more than plain text of its size, it may hold no more than kMaxElements
// elements and kMaxAttributesInAll attributes; all of these are counted before the reader starts.
class ReplyReader
{
public:
    static constexpr int kMaxAttributes = 64;
    static constexpr int kMaxDepth = 256;
    static constexpr int kMaxElements = 10000;
    static constexpr int kMaxAttributesInAll = 10000;

    static std::optional<QJsonObject> read(const QByteArray& body);
};
