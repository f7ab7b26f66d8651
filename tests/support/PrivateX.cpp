#include "PrivateX.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

namespace {

constexpr int kStartMs = 20000;
// A bound only against a child that hangs, not a measure of anything.
constexpr int kChildMs = 120000;

// Ends a helper process on every path.
void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
    }
}

} // namespace

PrivateX::~PrivateX()
{
    stop(m_manager);
    stop(m_server);
}

bool PrivateX::fail(const QString& why)
{
    m_whyNot = why;
    stop(m_manager);
    stop(m_server);
    return false;
}

bool PrivateX::start(Manager manager, const QString& scratchDir)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        return fail(QStringLiteral("needs Xvfb"));
    // The server picks a free display and writes its number once it takes connections.
    m_server.start(xvfb,
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp") });
    QByteArray number;
    while (!number.endsWith('\n') && m_server.waitForReadyRead(kStartMs))
        number += m_server.readAllStandardOutput();
    if (number.trimmed().isEmpty())
        return fail(QStringLiteral("Xvfb did not start"));

    m_environment = QProcessEnvironment::systemEnvironment();
    m_environment.insert(
        QStringLiteral("DISPLAY"), QStringLiteral(":") + QString::fromLatin1(number.trimmed()));
    m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    m_environment.insert(QStringLiteral("POSTWARDEN_UNDER_X"), QStringLiteral("1"));
    // A private X session: no session bus, whose half-made connection libdbus would also leak.
    m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    // libxkbcommon-x11 hands strndup a keymap name without a terminating NUL, which strndup allows
    // and AddressSanitizer's strict string checks do not.
    if (m_environment.contains(QStringLiteral("ASAN_OPTIONS")))
        m_environment.insert(QStringLiteral("ASAN_OPTIONS"),
            m_environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":strict_string_checks=0"));

    if (manager == Manager::None)
        return true;
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    const QString touch = QStandardPaths::findExecutable(QStringLiteral("touch"));
    if (openbox.isEmpty() || touch.isEmpty())
        return fail(QStringLiteral("needs openbox"));
    // The window manager runs its start-up command once it manages the screen.
    const QString ready
        = QDir(scratchDir.isEmpty() ? QDir::tempPath() : scratchDir)
              .filePath(QStringLiteral("openbox-ready-%1").arg(QCoreApplication::applicationPid()));
    QFile::remove(ready);
    m_manager.setProcessEnvironment(m_environment);
    m_manager.setProcessChannelMode(QProcess::MergedChannels);
    m_manager.start(openbox,
        { QStringLiteral("--sm-disable"), QStringLiteral("--startup"), touch + QLatin1Char(' ') + ready });
    const bool managing = QTest::qWaitFor([&] { return QFile::exists(ready); }, kStartMs);
    QFile::remove(ready);
    if (!managing)
        return fail(QStringLiteral("openbox did not start"));
    return true;
}

PrivateX::Result PrivateX::runCase(const char* testFunction, const QString& workingDirectory)
{
    QProcess child;
    child.setProcessEnvironment(m_environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    if (!workingDirectory.isEmpty())
        child.setWorkingDirectory(workingDirectory);
    const QString name = QString::fromLatin1(testFunction);
    child.start(QCoreApplication::applicationFilePath(), { name });
    Result result;
    if (!child.waitForFinished(kChildMs)) {
        stop(child);
        result.output = "the child did not finish: " + child.readAll();
        return result;
    }
    result.output = child.readAll();
    // The case itself passed, not only the program: QtTest writes "PASS   : Class::case()".
    const QByteArray passLineEnd = "::" + name.toUtf8() + "()";
    bool casePassed = false;
    for (const QByteArray& line : result.output.split('\n'))
        casePassed = casePassed || (line.startsWith("PASS   : ") && line.trimmed().endsWith(passLineEnd));
    result.passed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 && casePassed;
    return result;
}

bool PrivateX::inChild()
{
    return qEnvironmentVariable("POSTWARDEN_UNDER_X") == QStringLiteral("1");
}
