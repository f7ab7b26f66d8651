#pragma once

// Bounds for connecting and for each reply, shared by every network client.
struct NetLimits
{
    int connectTimeoutMs = 15000;
    int readTimeoutMs = 30000;
};
