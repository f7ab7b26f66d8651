/*
 * Looks up the context name in a fixed list before the loaded catalogue is asked.
 */
#include "app/DialogTranslator.h"

#include <QByteArrayView>

#include <algorithm>
#include <array>

namespace {

// The contexts of Qt's failure texts that our network and report code passes on.
constexpr std::array<QByteArrayView, 13> kUntranslatedContexts {
    "QAbstractSocket",
    "QDnsLookup",
    "QHostInfo",
    "QHostInfoAgent",
    "QHttpSocketEngine",
    "QIODevice",
    "QNativeSocketEngine",
    "QSocks5SocketEngine",
    "QSslSocket",
    "QTcpServer",
    "QUdpSocket",
    "QXml",
    "QXmlStream",
};

} // namespace

// The null QString means "not found": Qt tries any other installed translator, then falls back to
// sourceText.
QString DialogTranslator::translate(
    const char* context, const char* sourceText, const char* disambiguation, int n) const
{
    // Compares characters, not pointers, and only whole names match: "QXmlStream" does not cover
    // "QXmlStreamReader".
    const QByteArrayView name(context);
    if (std::find(kUntranslatedContexts.begin(), kUntranslatedContexts.end(), name)
        != kUntranslatedContexts.end())
        return QString();
    return QTranslator::translate(context, sourceText, disambiguation, n);
}
