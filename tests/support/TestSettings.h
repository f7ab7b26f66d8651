#pragma once

#include "MainForm/Settings.h"

// Settings whose every target is on loopback, with short bounds so that a silent peer fails fast.
// Tests change the ports and hosts they need.
TSettings loopbackSettings();

// A password that no log, report or output may ever hold; tests grep for it and its Base64 form.
inline const QString kTestPassword = QStringLiteral("s3cr3t-Pa55word!");

// True when the text holds the test password, plain or in Base64 (with or without its padding).
bool holdsTestPassword(QStringView text);

// A loopback port on which nothing listens, reserved for the whole test so that nothing else can.
quint16 closedLoopbackPort();
