#include "platform/IcmpPacket.h"
