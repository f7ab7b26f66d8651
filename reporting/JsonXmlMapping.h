#pragma once

#include <QDomElement>
#include <QJsonObject>
#include <QXmlStreamReader>

// Copies a JSON object into an element: plain members become attributes (their text form), nested
// objects child elements (only when recursive). Raises EDOMError for a member name that is not an
// XML name; what was written before it stays in the element.
void JsonToXml(const QJsonObject& obj, QDomElement node, bool recursive);

// Copies an element into a JSON object: attributes become string members, child elements nested
// objects (only when recursive); a later member replaces an earlier one of the same name. The reader
// stands on the element's start tag and is left on its end tag, or on the error that stopped it. It
// follows each level with a call of its own, so an element nested more than maxDepth levels below
// node raises EXMLReadError (the reader's bound and why: ReplyReader).
void XmlToJson(QXmlStreamReader& node, QJsonObject& obj, bool recursive, int maxDepth);

// Whether text is a Name of XML 1.0 (fifth edition), section 2.3.
bool IsXmlName(const QString& text);
