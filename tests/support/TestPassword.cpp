/*
 * Searches a text for the test password, plain and in Base64; leaving off the padding lets one
 * search find both Base64 variants.
 */
#include "TestPassword.h"

bool holdsTestPassword(QStringView text)
{
    const QByteArray secret = kTestPassword.toUtf8();
    return text.contains(kTestPassword)
        || text.contains(QString::fromLatin1(secret.toBase64(QByteArray::OmitTrailingEquals)));
}
