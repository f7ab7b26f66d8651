#include "AsNobody.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <pwd.h>
#include <unistd.h>

namespace {

const char kMarker[] = "POSTWARDEN_AS_NOBODY";

const passwd* nobody()
{
    return ::getpwnam("nobody");
}

// The copy of this program and of the leak suppressions that the child reads, made once.
struct ChildFiles
{
    QTemporaryDir dir;
    QString program;
    QString runtime;
    QString error;

    ChildFiles()
    {
        if (!dir.isValid()) {
            error = QStringLiteral("cannot make a folder for the child");
            return;
        }
        QFile::setPermissions(dir.path(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                | QFile::ReadOther | QFile::ExeOther);
        // Qt wants a runtime folder of the user's own.
        runtime = dir.filePath(QStringLiteral("runtime"));
        QDir().mkdir(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (::chown(QFile::encodeName(runtime).constData(), AsNobody::uid(), AsNobody::gid()) != 0)
            error = QStringLiteral("cannot hand a runtime folder to nobody");
        program = dir.filePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        if (!QFile::copy(QCoreApplication::applicationFilePath(), program))
            error = QStringLiteral("cannot copy the test program to ") + program;
    }
};

ChildFiles& childFiles()
{
    static ChildFiles files;
    return files;
}

// Sanitizer options may name a suppressions file in a tree that nobody cannot read: hand over a copy.
QString readableOptions(const QString& options, const QDir& dir)
{
    static const QRegularExpression file(QStringLiteral("suppressions=([^:]+)"));
    QString out = options;
    const QRegularExpressionMatch m = file.match(options);
    if (m.hasMatch()) {
        const QString copy = dir.filePath(QStringLiteral("lsan.supp"));
        if (!QFile::exists(copy))
            QFile::copy(m.captured(1), copy);
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        out.replace(m.capturedStart(1), m.capturedLength(1), copy);
    }
    return out;
}

} // namespace

bool AsNobody::inChild()
{
    return qEnvironmentVariableIsSet(kMarker);
}

bool AsNobody::possible()
{
    return ::geteuid() == 0 && nobody()
        && !QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty();
}

uid_t AsNobody::uid()
{
    return nobody()->pw_uid;
}

gid_t AsNobody::gid()
{
    return nobody()->pw_gid;
}

AsNobody::Result AsNobody::rerun(const QList<std::pair<QString, QString>>& environment)
{
    Result result;
    ChildFiles& files = childFiles();
    if (!files.error.isEmpty()) {
        result.output = files.error;
        return result;
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kMarker), QStringLiteral("1"));
    env.insert(QStringLiteral("HOME"), files.dir.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), files.runtime);
    if (env.contains(QStringLiteral("LSAN_OPTIONS")))
        env.insert(QStringLiteral("LSAN_OPTIONS"),
            readableOptions(env.value(QStringLiteral("LSAN_OPTIONS")), QDir(files.dir.path())));
    for (const auto& [name, value] : environment)
        env.insert(name, value);

    QString testCase = QString::fromLatin1(QTest::currentTestFunction());
    if (const char* tag = QTest::currentDataTag(); tag && *tag)
        testCase += u':' + QString::fromUtf8(tag);

    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setWorkingDirectory(files.dir.path());
    child.start(QStringLiteral("setpriv"),
        { QStringLiteral("--reuid=%1").arg(uid()), QStringLiteral("--regid=%1").arg(gid()),
            QStringLiteral("--clear-groups"), QStringLiteral("--"), files.program, testCase });
    // A bound only against a child that hangs, not a measure of anything.
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished(5000);
        result.output
            = QStringLiteral("the child did not finish: ") + QString::fromLocal8Bit(child.readAll());
        return result;
    }
    result.output = QString::fromLocal8Bit(child.readAll());
    result.passed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0
        && result.output.contains(QLatin1String(", 0 failed, 0 skipped"));
    return result;
}
