#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <sys/types.h>

// Runs the current case of this test program again in a child process as the user nobody, for faults
// that a test running as root never meets, such as a folder that the user may not write:
//
//   void writesInPlace()
//   {
//       if (AsNobody::inChild()) {            // only this part runs as nobody
//           DataFile::write("x", qEnvironmentVariable("PW_FILE"));
//           return;
//       }
//       if (!AsNobody::possible())
//           QSKIP("needs root to run a case as nobody");
//       ...prepare files as root; chown to AsNobody::uid() what nobody may write...
//       const AsNobody::Result r = AsNobody::rerun({ { "PW_FILE", path } });
//       QVERIFY2(r.passed, qPrintable(r.output));
//   }
//
// The child is a copy of the test program in a folder that nobody can read, so the build tree's own
// permissions do not matter. It runs the same function and data row and passes when that passes.
namespace AsNobody {

bool inChild();
bool possible();
uid_t uid();
gid_t gid();

struct Result
{
    bool passed = false;
    QString output;
};
Result rerun(const QList<std::pair<QString, QString>>& environment = {});

} // namespace AsNobody
