/*
 * Runs FileWriter::replace against missing files, plain files, hard links, symbolic links and
 * named pipes, then inspects the file system for content, inode, link count and leftovers. The
 * data-driven tests build a target in a fresh temporary folder, note its state, write, and
 * compare. Writes that need another user or a file-size limit happen in a child process, so the
 * test process keeps its own rights and limits. The pipe tests control the reading end themselves:
 * absent, idle, reading or leaving early.
 */
#include "platform/Exceptions.h"
#include "platform/FileWriter.h"
#include "tests/support/AsNobody.h"
#include "tests/support/Watchdog.h"

#include <QTemporaryDir>
#include <QtTest>

#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What stands at the path before the write. For HardLink and Symlink the content is created under
// a second name, "other", and the path is then made to lead to it.
enum class Target { Missing, Plain, HardLink, Symlink };

// 38 bytes against the 13 of kNew: a write in place that forgot to truncate would leave 25 old
// bytes at the end and fail the comparison.
const QByteArray kOld = "old content, longer than the new one\r\n";
const QByteArray kNew = "new content\r\n";

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Follows symbolic links, so for a link it gives the inode of the file behind it. When nothing is
// there the struct stays zeroed and the inode reads as 0.
struct stat statOf(const QString& path)
{
    struct stat st
    {
    };
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

bool isFifo(const QString& path)
{
    struct stat st
    {
    };
    // lstat looks at the name itself, so a pipe that had been swapped for a link or a plain file
    // would not count.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

bool makeFifo(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// The outcome of a limited write, carried from the child to the parent as its exit status. Other
// stands for whatever is not a clean answer: a failed setup, a different exception, a failed fork
// or a child killed by a signal.
enum class Limited { Written, Refused, RefusedMayBeIncomplete, Other };

// FileWriter::replace in a forked child under a file-size limit, with SIGXFSZ ignored so that the
// write fails with EFBIG; as nobody when asNobody is set.
Limited replaceLimited(const QString& path, const QByteArray& bytes, rlim_t limit, bool asNobody)
{
    // The limit, the ignored signal and the dropped user cannot all be undone in an unprivileged
    // process, so they are confined to a child. It leaves by _exit on each path, which keeps it
    // from running the exit handlers or flushing the output buffers it inherited from the test.
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit size { limit, limit };
        if (::setrlimit(RLIMIT_FSIZE, &size) != 0)
            ::_exit(int(Limited::Other));
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups.
        if (asNobody
            && (::setgroups(0, nullptr) != 0 || ::setgid(AsNobody::gid()) != 0
                || ::setuid(AsNobody::uid()) != 0))
            ::_exit(int(Limited::Other));
        try {
            FileWriter::replace(path, bytes);
            ::_exit(int(Limited::Written));
        } catch (const EFileWriteError& e) {
            ::_exit(int(e.mayBeIncomplete() ? Limited::RefusedMayBeIncomplete : Limited::Refused));
        } catch (...) {
        }
        ::_exit(int(Limited::Other));
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return Limited::Other;
    return Limited(WEXITSTATUS(status));
}

} // namespace

Q_DECLARE_METATYPE(Target)
Q_DECLARE_METATYPE(Limited)

class TstFileWriter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void replace_data()
    {
        QTest::addColumn<Target>("target");
        QTest::addColumn<bool>("folderWritable"); // false: the write runs as nobody in a folder of root's
        QTest::addColumn<bool>("written");
        QTest::addColumn<bool>("inPlace"); // the file keeps its inode

        QTest::newRow("new file") << Target::Missing << true << true << false;
        QTest::newRow("plain file, replaced atomically") << Target::Plain << true << true << false;
        // Renaming a new file over the path would detach it from its other name, so this row
        // expects the same inode to be rewritten.
        QTest::newRow("hard link keeps its other name") << Target::HardLink << true << true << true;
        // The inode compared is that of the file behind the link: that file is replaced by a new
        // one while the link stays.
        QTest::newRow("symbolic link stays a link") << Target::Symlink << true << true << false;
        // No new file can be created beside the target here, so the existing one has to be written
        // in place.
        QTest::newRow("read-only folder, plain file") << Target::Plain << false << true << true;
        QTest::newRow("read-only folder, hard link") << Target::HardLink << false << true << true;
        QTest::newRow("read-only folder, no file yet") << Target::Missing << false << false << false;
    }

    void replace()
    {
        QFETCH(Target, target);
        QFETCH(bool, folderWritable);
        QFETCH(bool, written);
        QFETCH(bool, inPlace);

        // This branch runs in the process started by AsNobody::rerun below. It does the write
        // alone, on the path handed over in PW_TARGET; the parent has prepared the files and
        // checks them afterwards.
        if (AsNobody::inChild()) {
            const QString path = qEnvironmentVariable("PW_TARGET");
            if (written)
                FileWriter::replace(path, kNew);
            else
                QVERIFY_THROWS_EXCEPTION(EFileError, FileWriter::replace(path, kNew));
            return;
        }
        if (!folderWritable && !AsNobody::possible())
            QSKIP("needs root to write as nobody");

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("target"));
        const QString other = dir.filePath(QStringLiteral("other"));
        if (target != Target::Missing) {
            QFile old(target == Target::Plain ? path : other);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(kOld);
        }
        if (target == Target::HardLink)
            QCOMPARE(::link(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
        if (target == Target::Symlink)
            QVERIFY(QFile::link(other, path));
        const ino_t before = statOf(path).st_ino;

        if (folderWritable) {
            FileWriter::replace(path, kNew);
        } else {
            // nobody may write the file but not the folder, which stays root's
            QVERIFY(QFile::setPermissions(dir.path(),
                QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
            // A hard link's two names share one inode, so changing the owner twice does no harm.
            for (const QString& name : { path, other }) {
                if (QFile::exists(name))
                    QCOMPARE(
                        ::lchown(QFile::encodeName(name).constData(), AsNobody::uid(), AsNobody::gid()), 0);
            }
            const AsNobody::Result r = AsNobody::rerun({ { QStringLiteral("PW_TARGET"), path } });
            QVERIFY2(r.passed, qPrintable(r.output));
        }

        if (!written) {
            QVERIFY(!QFile::exists(path));
            // A refused write must leave the folder empty, with no temporary file either.
            QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
            return;
        }
        QCOMPARE(readBytes(path), kNew);
        if (target != Target::Missing)
            QCOMPARE(statOf(path).st_ino == before, inPlace);
        if (target == Target::HardLink) {
            QCOMPARE(readBytes(other), kNew);
            QCOMPARE(statOf(path).st_nlink, nlink_t(2));
        }
        if (target == Target::Symlink) {
            QVERIFY(QFileInfo(path).isSymLink());
            QCOMPARE(readBytes(other), kNew);
        }
    }

    // A write that fails part-way (a full disk, a file-size limit) is reported, however small the file.
    // A replaced file is then as it was; one written in place may hold only a part, and says so.
    void writeFailureReported_data()
    {
        QTest::addColumn<Target>("target");
        QTest::addColumn<bool>("folderWritable");
        QTest::addColumn<int>("size");
        QTest::addColumn<Limited>("outcome");

        // The child's limit is half the size, 50 or 10000 bytes. A small write may sit in a buffer
        // and fail only when it is flushed or closed, so both sizes are tried.
        for (const int size : { 100, 20000 }) {
            QTest::addRow("new file, %d bytes", size) << Target::Missing << true << size << Limited::Refused;
            QTest::addRow("existing file, %d bytes", size)
                << Target::Plain << true << size << Limited::Refused;
            QTest::addRow("existing file in a read-only folder, %d bytes", size)
                << Target::Plain << false << size << Limited::RefusedMayBeIncomplete;
            QTest::addRow("hard link, %d bytes", size)
                << Target::HardLink << true << size << Limited::RefusedMayBeIncomplete;
        }
    }

    void writeFailureReported()
    {
        QFETCH(Target, target);
        QFETCH(bool, folderWritable);
        QFETCH(int, size);
        QFETCH(Limited, outcome);

        // Root writes any folder: it writes a read-only one as nobody.
        const bool asNobody = !folderWritable && ::geteuid() == 0;
        if (asNobody && !AsNobody::possible())
            QSKIP("needs the user nobody");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("target"));
        const QString other = dir.filePath(QStringLiteral("other"));
        // 15 bytes repeated size / 10 times: 150 bytes for a size of 100 and 30000 for 20000. The
        // old file is thus longer than the new content, and any truncation or partial overwrite
        // shows.
        const QByteArray old = QByteArray("an older file\r\n").repeated(size / 10);
        if (target != Target::Missing) {
            QFile file(target == Target::Plain ? path : other);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(old), old.size());
        }
        if (target == Target::HardLink)
            QCOMPARE(::link(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
        const QStringList before = QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
        if (asNobody)
            QCOMPARE(::chown(QFile::encodeName(path).constData(), AsNobody::uid(), AsNobody::gid()), 0);
        const QFile::Permissions open = QFile::permissions(dir.path());
        // The owner loses the write right too, so the folder also stops an ordinary user who runs
        // the test without root.
        if (!folderWritable)
            QVERIFY(QFile::setPermissions(dir.path(),
                QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther | QFile::ReadUser
                    | QFile::ExeUser));

        const Limited got = replaceLimited(path, QByteArray(size, 'n'), rlim_t(size / 2), asNobody);
        // Restored before any check on the outcome, because a failing QCOMPARE returns at once and
        // QTemporaryDir could not empty a read-only folder.
        QVERIFY(QFile::setPermissions(dir.path(), open));

        QCOMPARE(got, outcome);
        // No temporary file is left behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), before);
        if (outcome == Limited::Refused && target != Target::Missing)
            QCOMPARE(readBytes(path), old);
        if (target == Target::HardLink)
            QCOMPARE(statOf(path).st_nlink, nlink_t(2));
    }

    void namedPipeWithReader()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pipe"));
        QVERIFY(makeFifo(path));
        // Without O_NONBLOCK this open would wait for a writer, which comes only later in this
        // same thread. The 13 bytes of kNew fit in the pipe's buffer, so the write can finish
        // before the read.
        const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(reader >= 0);
        FileWriter::replace(path, kNew);
        QByteArray got(256, '\0');
        const ssize_t n = ::read(reader, got.data(), size_t(got.size()));
        ::close(reader);
        QCOMPARE(got.left(n), kNew);
        QVERIFY(isFifo(path));
    }

    void namedPipeWithoutReader()
    {
        // Fails at once: a blocking open would hold the window until some program reads.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pipe"));
        QVERIFY(makeFifo(path));
        try {
            FileWriter::replace(path, kNew);
            QFAIL("no exception");
        } catch (const EFileWriteError& e) {
            QCOMPARE(e.cause(), EFileWriteError::Cause::PipeHasNoReader);
            // With no reader not a single byte has gone out, so nothing can be incomplete.
            QVERIFY(!e.mayBeIncomplete());
        }
        QVERIFY(isFifo(path));
    }

    void namedPipeReaderGoesAway()
    {
        // The reader takes one byte and leaves: the write fails instead of SIGPIPE ending the program.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pipe"));
        QVERIFY(makeFifo(path));
        const QByteArray name = QFile::encodeName(path);
        const int reader = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(reader >= 0);
        // A second writer keeps the reader's read from seeing the end before our bytes come.
        const int keeper = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(keeper >= 0);
        ::fcntl(reader, F_SETFL, ::fcntl(reader, F_GETFL) & ~O_NONBLOCK);
        // The descriptor is blocking by now, so this read waits for the first byte instead of
        // failing with EAGAIN. Closing it removes the only reader; the keeper holds just a writing
        // end.
        std::thread readOne([reader] {
            char c = 0;
            [[maybe_unused]] const ssize_t n = ::read(reader, &c, 1);
            ::close(reader);
        });
        // 4 MiB is far more than a pipe buffers by default, so the write is still under way when
        // the reader leaves.
        QVERIFY_THROWS_EXCEPTION(EFileError, FileWriter::replace(path, QByteArray(4 << 20, 'x')));
        readOne.join();
        ::close(keeper);
        QVERIFY(isFifo(path));
    }

    void namedPipeReaderNeverReads()
    {
        // More than the pipe's buffer holds: the write ends at its bound, and says that the reader
        // may have part of it.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pipe"));
        QVERIFY(makeFifo(path));
        const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(reader >= 0);
        // Guards against a hang: if the write is still stuck when this runs, draining the pipe
        // lets it finish, and the test fails instead of blocking. The loop ends when read returns
        // 0, after the last writer has closed.
        Watchdog watchdog(std::chrono::seconds(30), [reader] {
            ::fcntl(reader, F_SETFL, ::fcntl(reader, F_GETFL) & ~O_NONBLOCK);
            char sink[65536];
            while (::read(reader, sink, sizeof sink) > 0) { }
        });
        // Stays false if the write returns normally or fails for another cause. It is checked
        // after the watchdog, so a write that hung is reported as such first.
        bool notRead = false;
        try {
            FileWriter::replace(path, QByteArray(1 << 20, 'x'));
        } catch (const EFileWriteError& e) {
            notRead = e.cause() == EFileWriteError::Cause::PipeNotRead && e.mayBeIncomplete();
        }
        QVERIFY2(!watchdog.done(), "the write waited until the pipe was read");
        ::close(reader);
        QVERIFY(notRead);
        QVERIFY(isFifo(path));
    }
};

QTEST_GUILESS_MAIN(TstFileWriter)
#include "tst_filewriter.moc"
