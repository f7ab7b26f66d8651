#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QString>

// Writes a request document in its one text form, the same for a post body and a file:
//
//   <?xml version="1.0"?>
//   <XmlRequest>
//     <Command Id="SendInfo"/>
//     <Data Mail="..." Status="true" FullLog="..." CheckTime="9:5:7" SimpleLog="..."/>
//   </XmlRequest>
//
// UTF-8 without BOM, CR LF after every line, two spaces of indentation per level, attributes by name
// length and then by UTF-16 code units. Only elements and their attributes are written: a request
// document holds nothing else.
class XmlRequestWriter
{
public:
    static QByteArray toByteArray(const QDomDocument& document);
    // Replaces fileName with exactly those bytes, atomically where possible; raises EFileWriteError
    // (FileWriter).
    static void toFile(const QDomDocument& document, const QString& fileName);
};
