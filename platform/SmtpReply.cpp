#include "platform/SmtpReply.h"
