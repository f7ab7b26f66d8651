#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

// What a server said, made fit for an exception text: every credential that we sent it is blanked
// out, plain and in Base64 with and without padding, since a hostile server could echo one back; and a
// reply without end is cut short.
class ServerText
{
public:
    void addSecret(const QByteArray& secret);
    QString shown(const QByteArray& text) const;

private:
    QByteArrayList m_secrets;
};
