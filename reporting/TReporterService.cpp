#include "reporting/TReporterService.h"
