#include "platform/Pop3Reply.h"
