#include "platform/Pop3Client.h"
