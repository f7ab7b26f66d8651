#pragma once

#include <QByteArray>
#include <QJsonObject>

#include <optional>

// Reads the report service's reply body in one pass, in time linear in its size, without building a
// document: the attributes and child elements of the first Data child of the document element as a
// JSON object, or nothing when there is no such child. The whole body must be a well-formed XML
// document in an encoding that its bytes are valid in; anything else raises EXMLReadError.
//
// Any well-formed reply is read, however many elements and attributes it holds and however deep it
// is nested outside Data, except for three shapes:
// - an element with more than kMaxAttributes attributes: Qt's reader checks each attribute against
//   every earlier one of its element, in time that grows with the square of their number;
// - a DTD internal subset that declares anything (entities, attribute defaults): the reader expands
//   and applies those with no bound on their sum, so a few kilobytes can become gigabytes;
// - elements nested more than kMaxDepthBelowData levels below Data: XmlToJson follows each level
//   with a call of its own, and a deeper reply would exhaust the stack. The service's answer stands
//   in attributes of Data itself.
// The first two are counted on the text before the reader starts.
class ReplyReader
{
public:
    static constexpr int kMaxAttributes = 64;
    static constexpr int kMaxDepthBelowData = 64;

    static std::optional<QJsonObject> read(const QByteArray& body);
};
