#include "platform/Exceptions.h"
#include "platform/FileWriter.h"
#include "tests/support/AsNobody.h"

#include <QTemporaryDir>
#include <QtTest>

#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class Target { Missing, Plain, HardLink, Symlink };

const QByteArray kOld = "old content, longer than the new one\r\n";
const QByteArray kNew = "new content\r\n";

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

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
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

bool makeFifo(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

} // namespace

Q_DECLARE_METATYPE(Target)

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
        QTest::newRow("hard link keeps its other name") << Target::HardLink << true << true << true;
        QTest::newRow("symbolic link stays a link") << Target::Symlink << true << true << false;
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

    void namedPipeWithReader()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pipe"));
        QVERIFY(makeFifo(path));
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
        QVERIFY_THROWS_EXCEPTION(EFileError, FileWriter::replace(path, kNew));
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
        std::thread readOne([reader] {
            char c = 0;
            [[maybe_unused]] const ssize_t n = ::read(reader, &c, 1);
            ::close(reader);
        });
        QVERIFY_THROWS_EXCEPTION(EFileError, FileWriter::replace(path, QByteArray(4 << 20, 'x')));
        readOne.join();
        ::close(keeper);
        QVERIFY(isFifo(path));
    }
};

QTEST_GUILESS_MAIN(TstFileWriter)
#include "tst_filewriter.moc"
