#pragma once

#include <QTranslator>

// Qt's own Czech texts for the window's dialogs and controls, and none for the texts of Qt's sockets,
// devices and XML reader: those reach the full log and the report, which are written in English.
class DialogTranslator : public QTranslator
{
public:
    QString translate(
        const char* context, const char* sourceText, const char* disambiguation, int n) const override;
};
