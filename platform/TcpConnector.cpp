#include "platform/TcpConnector.h"
