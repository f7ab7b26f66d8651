/*
 * Keeps each secret in three spellings and replaces them before a text is shortened.
 */
#include "platform/ServerText.h"

void ServerText::addSecret(const QByteArray& secret)
{
    if (secret.isEmpty())
        return;
    m_secrets << secret << secret.toBase64()
              << secret.toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals);
}

QString ServerText::shown(const QByteArray& text) const
{
    QByteArray safe = text;
    for (const QByteArray& secret : m_secrets)
        safe.replace(secret, "*****");
    constexpr qsizetype kShown = 1000;
    // Cutting comes after the blanking: a secret split at byte 1000 would no longer match.
    if (safe.size() > kShown)
        safe = safe.left(kShown) + "...";
    return QString::fromUtf8(safe);
}
