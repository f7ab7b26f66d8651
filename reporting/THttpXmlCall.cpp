#include "reporting/THttpXmlCall.h"
