#include "reporting/JsonXmlMapping.h"
