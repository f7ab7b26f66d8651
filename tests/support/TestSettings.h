#pragma once

#include "LoopbackListener.h"
#include "MainForm/Settings.h"
#include "TestPassword.h"

// Settings whose every target is on loopback, with short bounds so that a silent peer fails fast.
// Tests change the ports and hosts they need.
TSettings loopbackSettings();
