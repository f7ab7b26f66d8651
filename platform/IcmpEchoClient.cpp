#include "platform/IcmpEchoClient.h"
