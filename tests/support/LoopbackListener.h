#pragma once

#include <QtGlobal>

// A listening TCP socket on 127.0.0.1 at a free port, for the test servers that run on threads of
// their own; its port goes to *port. A test cannot go on without it, so a failure ends the test run.
int listenOnLoopback(quint16* port, int backlog = 16);

// A loopback port on which nothing listens, reserved for the whole test so that nothing else can.
quint16 closedLoopbackPort();
