#include "MainForm/TFormMain.h"
