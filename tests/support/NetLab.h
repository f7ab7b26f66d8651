#pragma once

// Private network namespaces for the network-check tests, made by netlab.sh beside this file (read its
// header for the addresses). Everything here needs root; tests QSKIP when isRoot() is false.
//
//   void initTestCase() { m_lab = labWhenRoot(); }   // one lab for the whole test program
//
//   NetLab lab;                         // names unique to this process
//   QVERIFY2(lab.up(), qPrintable(lab.error()));
//   InNamespace inside(lab.client());   // this thread's sockets now live in the client namespace
//   WithoutNetRaw noRaw;                // and this thread may not open raw sockets

#include <QAtomicInt>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

#include <memory>

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace NetLabAddress {
inline const QString client = QStringLiteral("10.77.0.1");
inline const QString router = QStringLiteral("10.77.0.2");
inline const QString blackhole = QStringLiteral("10.77.9.1");
inline const QString unreachable = QStringLiteral("10.77.9.2");
inline const QString prohibited = QStringLiteral("10.77.9.3");
} // namespace NetLabAddress

inline bool isRoot()
{
    return ::geteuid() == 0;
}

class NetLab
{
public:
    NetLab()
    {
        static QAtomicInt counter;
        m_name = QStringLiteral("pw%1-%2").arg(::getpid()).arg(counter.fetchAndAddRelaxed(1));
    }
    ~NetLab()
    {
        if (m_up)
            run({ QStringLiteral("down"), m_name });
    }
    NetLab(const NetLab&) = delete;
    NetLab& operator=(const NetLab&) = delete;

    bool up()
    {
        m_up = true; // a half-made lab is removed all the same
        return run({ QStringLiteral("up"), m_name });
    }
    QString client() const { return m_name + QStringLiteral("-c"); }
    QString router() const { return m_name + QStringLiteral("-r"); }
    QString error() const { return m_error; }

    // e.g. "0 2147483647" lets every group open ping sockets, "1 0" lets none.
    bool setPingGroupRange(const QString& range)
    {
        return run({ QStringLiteral("pinggroups"), m_name, range });
    }

private:
    bool run(const QStringList& args)
    {
        const QString script
            = qEnvironmentVariable("POSTWARDEN_SOURCE_DIR") + QStringLiteral("/tests/support/netlab.sh");
        return exec(QStringList { QStringLiteral("sh"), script } + args);
    }
    bool exec(const QStringList& command)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(command.first(), command.mid(1));
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished(5000);
            m_error = command.join(QLatin1Char(' ')) + QStringLiteral(": did not finish");
            return false;
        }
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            m_error
                = command.join(QLatin1Char(' ')) + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAll());
            return false;
        }
        return true;
    }

    QString m_name;
    QString m_error;
    bool m_up = false;
};

// For initTestCase: a lab that is up when the test runs as root, where a lab that cannot be made fails the
// test; none without root, and the cases that need it skip.
inline std::unique_ptr<NetLab> labWhenRoot()
{
    if (!isRoot())
        return nullptr;
    auto lab = std::make_unique<NetLab>();
    if (!lab->up())
        QTest::qFail(qPrintable(QStringLiteral("the network lab did not come up: ") + lab->error()), __FILE__,
            __LINE__);
    return lab;
}

// Moves the calling thread into a named network namespace, and back when it goes out of scope.
class InNamespace
{
public:
    explicit InNamespace(const QString& name)
    {
        m_home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        const QByteArray path = QByteArrayLiteral("/run/netns/") + QFile::encodeName(name);
        const int target = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        m_ok = m_home >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
        if (target >= 0)
            ::close(target);
    }
    ~InNamespace()
    {
        if (m_home >= 0) {
            if (m_ok)
                ::setns(m_home, CLONE_NEWNET);
            ::close(m_home);
        }
    }
    InNamespace(const InNamespace&) = delete;
    InNamespace& operator=(const InNamespace&) = delete;
    bool ok() const { return m_ok; }

private:
    int m_home = -1;
    bool m_ok = false;
};

// Takes cap_net_raw out of the calling thread's effective set, and puts it back when it goes out
// of scope (it stays permitted, so the thread can).
class WithoutNetRaw
{
public:
    WithoutNetRaw()
    {
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct dropped[2] = { m_saved[0], m_saved[1] };
        dropped[CAP_NET_RAW / 32].effective &= ~(1u << (CAP_NET_RAW % 32));
        m_ok = ::syscall(SYS_capset, &m_header, dropped) == 0;
    }
    ~WithoutNetRaw()
    {
        if (m_ok)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    WithoutNetRaw(const WithoutNetRaw&) = delete;
    WithoutNetRaw& operator=(const WithoutNetRaw&) = delete;
    bool ok() const { return m_ok; }

private:
    __user_cap_header_struct m_header {};
    __user_cap_data_struct m_saved[2] {};
    bool m_ok = false;
};
