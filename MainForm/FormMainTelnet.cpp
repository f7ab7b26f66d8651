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
    } catch (const Exception& e) {
        AppendFull(e.text());
    } catch (const std::exception& e) {
        AppendFull(QStringLiteral("Exception: ") + QString::fromLocal8Bit(e.what()));
    }
    connector.close();
    return result;
}
