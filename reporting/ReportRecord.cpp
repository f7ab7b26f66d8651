#include "reporting/ReportRecord.h"
