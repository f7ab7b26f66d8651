#include "platform/MailMessage.h"
