#include "reporting/XmlRequestWriter.h"
