#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

// A private X server (Xvfb), with a window manager where asked, for a fault that offscreen tests
// never meet, and one case of this test program run again on it in a child process:
//
//   void framed()
//   {
//       PrivateX x;
//       if (!x.start(PrivateX::Manager::Openbox, m_dir.path()))
//           QSKIP(qPrintable(x.whyNot()));
//       const PrivateX::Result r = x.runCase("framedUnderX");
//       QVERIFY2(r.passed, r.output.constData());
//   }
//   void framedUnderX()
//   {
//       if (!PrivateX::inChild())
//           QSKIP("run by framed, under Xvfb");
//       ...
//   }
//
// The destructor stops the server and the window manager.
class PrivateX
{
public:
    enum class Manager { None, Openbox };

    PrivateX() = default;
    ~PrivateX();
    PrivateX(const PrivateX&) = delete;
    PrivateX& operator=(const PrivateX&) = delete;

    // Starts the server, and the window manager, and waits until they serve; scratchDir holds the
    // window manager's sign that it manages the screen. False, with whyNot(), where they cannot run.
    bool start(Manager manager, const QString& scratchDir = {});
    QString whyNot() const { return m_whyNot; }

    struct Result
    {
        bool passed = false;
        QByteArray output;
    };
    // Runs testFunction of this program under the server, in workingDirectory when one is given.
    Result runCase(const char* testFunction, const QString& workingDirectory = {});

    // This process is such a child.
    static bool inChild();

private:
    bool fail(const QString& why);

    QProcess m_server;
    QProcess m_manager;
    QProcessEnvironment m_environment;
    QString m_whyNot;
};
