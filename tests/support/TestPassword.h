#pragma once

#include <QString>
#include <QStringView>

// A password that no log, report or output may ever hold; tests grep for it and its Base64 form.
inline const QString kTestPassword = QStringLiteral("s3cr3t-Pa55word!");

// True when the text holds the test password, plain or in Base64 (with or without its padding).
bool holdsTestPassword(QStringView text);
