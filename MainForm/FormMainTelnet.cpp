/*
 * Checks whether a TCP connection to the host and port opens, then closes it; a failure is logged
 * and returned as false.
 */
#include "MainForm/TFormMain.h"

#include "platform/Exceptions.h"
#include "platform/TcpConnector.h"

bool TFormMain::TestTelnet(const QString& host, int port)
{
    bool result = false;
    TcpConnector connector(m_settings.Limits.connectTimeoutMs);
    try {
        connector.connectTo(host, port);
        result = true;
    } catch (const std::exception& e) {
        AppendFull(exceptionText(e));
    }
    connector.close();
    return result;
}
