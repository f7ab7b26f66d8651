#include "platform/HostResolver.h"
