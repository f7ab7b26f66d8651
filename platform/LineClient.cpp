#include "platform/LineClient.h"
