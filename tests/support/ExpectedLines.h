#pragma once

#include <QString>

// An expected log line is literal text but for two stand-ins: "{*}" for any text (a text of the
// operating system, say) and "{n}" for a decimal number (a round-trip time). A "*" is a "*": a masked
// password reads "*****" in the log and in the expected line alike.
bool lineMatches(const QString& expected, const QString& actual);

// The expected line with each "%PORT%" replaced by the port that the test's server took.
QString portIn(QString expected, quint16 port);
