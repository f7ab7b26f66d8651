#include "AsNobody.h"
#include "FullDisk.h"
#include "MainForm/DataFile.h"
#include "MainForm/TFormMain.h"
#include "ModalDriver.h"
#include "TestSettings.h"
#include "Watchdog.h"
#include "platform/Exceptions.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The window reads and writes "Postwarden.dat" in the current directory, so each case runs in a
// directory of its own.
class TstDataFile : public QObject
{
    Q_OBJECT

private:
    // Taken when the test object is constructed, before a case has changed the directory.
    QString m_startDir = QDir::currentPath();

    static QByteArray readBytes(const QString& path)
    {
        QFile f(path);
        // The marker keeps a file that cannot be opened apart from an empty one, and shows up in
        // the failure message.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static void writeBytes(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        // QVERIFY normally fails by a plain return, so the helper must return void; the calling
        // test then continues.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

private Q_SLOTS:
    // Qt Test calls this after every test function and data row, also after a failed one, so no
    // case starts in a directory that has been removed.
    void cleanup() { QDir::setCurrent(m_startDir); }

    void formCreate_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("shown");

        QTest::newRow("empty file") << QByteArray("") << QString();
        QTest::newRow("no line end") << QByteArray("abc") << QStringLiteral("abc");
        // Only the first line counts: the rest of the file is neither shown nor treated as an
        // error.
        QTest::newRow("CR LF, then more") << QByteArray("abc\r\ndef") << QStringLiteral("abc");
        QTest::newRow("lone LF") << QByteArray("abc\ndef") << QStringLiteral("abc");
        QTest::newRow("lone CR") << QByteArray("abc\rdef") << QStringLiteral("abc");
        // The literal is split because a hex escape takes in all hex digits after it, and d, e and
        // f are such digits.
        QTest::newRow("Ctrl-Z") << QByteArray("abc\x1a"
                                              "def")
                                << QStringLiteral("abc");
        // The bytes are UTF-8, so this row fails if the file is decoded with another character
        // set.
        QTest::newRow("czech letters")
            << QByteArray("jiří.žák@příklad.cz\r\n") << QStringLiteral("jiří.žák@příklad.cz");
        QTest::newRow("blanks kept") << QByteArray("  a@b.cz \r\n") << QStringLiteral("  a@b.cz ");
        // An empty first line is the answer; the reader must not go on to "abc".
        QTest::newRow("empty first line") << QByteArray("\r\nabc") << QString();
    }

    void formCreate()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        QDir::setCurrent(dir.path());
        // The file has to exist before the window is constructed, as the constructor fills the
        // box.
        writeBytes(dir.filePath(QStringLiteral("Postwarden.dat")), content);

        TFormMain w(loopbackSettings());
        QTEST(w.findChild<QLineEdit*>(QStringLiteral("txtMail"))->text(), "shown");
    }

    void missingFileGivesEmptyBox()
    {
        QTemporaryDir dir;
        QDir::setCurrent(dir.path());
        TFormMain w(loopbackSettings());
        QCOMPARE(w.findChild<QLineEdit*>(QStringLiteral("txtMail"))->text(), QString());

        // A directory where the file should be is no file either.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Postwarden.dat")));
        TFormMain w2(loopbackSettings());
        QCOMPARE(w2.findChild<QLineEdit*>(QStringLiteral("txtMail"))->text(), QString());
    }

    void namedPipeAtStart_data()
    {
        QTest::addColumn<bool>("writer");
        QTest::newRow("no writer") << false;
        QTest::newRow("a writer that never writes") << true;
    }

    void namedPipeAtStart()
    {
        // The window comes up with an empty box at once: opening a pipe for reading waits for a
        // writer, and reading one waits for its bytes.
        QFETCH(bool, writer);
        QTemporaryDir dir;
        QDir::setCurrent(dir.path());
        const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("Postwarden.dat")));
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        // Open for reading and writing, the writer never blocks and never writes.
        const int held = writer ? ::open(path.constData(), O_RDWR | O_CLOEXEC) : -1;
        Watchdog watchdog(std::chrono::seconds(30), [&path, held] {
            if (held >= 0)
                ::close(held);
            const int freeing = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (freeing >= 0)
                ::close(freeing);
        });
        TFormMain w(loopbackSettings());
        QVERIFY2(!watchdog.done(), "the start waited on the pipe");
        if (held >= 0)
            ::close(held);
        QCOMPARE(w.findChild<QLineEdit*>(QStringLiteral("txtMail"))->text(), QString());
    }

    void formClose_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");

        QTest::newRow("address") << QStringLiteral("a@b.cz") << QByteArray("a@b.cz\r\n");
        QTest::newRow("empty box") << QString() << QByteArray("\r\n");
        QTest::newRow("blanks") << QStringLiteral(" a@b.cz  ") << QByteArray(" a@b.cz  \r\n");
        // The expected bytes are the UTF-8 form, so the box's text has to be encoded the way it is
        // decoded at the start.
        QTest::newRow("czech") << QStringLiteral("žluťoučký@kůň.cz")
                               << QStringLiteral("žluťoučký@kůň.cz\r\n").toUtf8();
    }

    void formClose()
    {
        QFETCH(QString, text);
        QTemporaryDir dir;
        QDir::setCurrent(dir.path());
        const QString path = dir.filePath(QStringLiteral("Postwarden.dat"));
        // Two lines to start with: if the window replaced only the first line, "def" would remain
        // and the comparison would fail.
        writeBytes(path, "old@address.cz\r\ndef\r\n");
        {
            // The inner scope destroys the first window before the bytes are checked and a second
            // window is opened on the same file.
            TFormMain w(loopbackSettings());
            w.findChild<QLineEdit*>(QStringLiteral("txtMail"))->setText(text);
            w.show();
            QVERIFY(w.close());
        }
        QTEST(readBytes(path), "bytes");

        // And the next start shows it again.
        TFormMain again(loopbackSettings());
        QCOMPARE(again.findChild<QLineEdit*>(QStringLiteral("txtMail"))->text(), text);
    }

    void otherCurrentDirectory()
    {
        QTemporaryDir first;
        QTemporaryDir second;
        QDir::setCurrent(first.path());
        TFormMain w(loopbackSettings());
        w.findChild<QLineEdit*>(QStringLiteral("txtMail"))->setText(QStringLiteral("x@y.cz"));
        // Changed between construction and closing: the file name is resolved at the time of
        // writing, so the address lands in the second directory and the first stays without a
        // file.
        QDir::setCurrent(second.path());
        w.show();
        w.close();
        // The window still exists here, so it is closing, not destruction, that has to write the
        // file.
        QCOMPARE(readBytes(second.filePath(QStringLiteral("Postwarden.dat"))), QByteArray("x@y.cz\r\n"));
        QVERIFY(!QFile::exists(first.filePath(QStringLiteral("Postwarden.dat"))));
    }

    void unwritableAtClose()
    {
        // A directory in the file's place cannot be replaced, not even by root.
        QTemporaryDir dir;
        QDir::setCurrent(dir.path());
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Postwarden.dat")));

        ModalDriver modal;
        // The answer is arranged before the window closes, because a modal message box holds up
        // close() until it is answered.
        modal.answerMessageBox(QMessageBox::Ok);
        TFormMain w(loopbackSettings());
        w.show();
        QVERIFY(w.close()); // the window closes all the same
        // One box for the whole life of the window: the directory is already there at
        // construction, which must stay silent, and only the failed write is reported.
        QCOMPARE(modal.seen.size(), 1);
        QCOMPARE(modal.seen.at(0).title, QStringLiteral("Chyba"));
        QVERIFY(modal.seen.at(0).text.contains(QStringLiteral("Postwarden.dat")));
    }

    void namedPipeAtClose_data()
    {
        QTest::addColumn<bool>("reader");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("mayBeIncomplete");

        QTest::newRow("no reader") << false
                                   << QStringLiteral(
                                          "Soubor je pojmenovaná roura a žádný program z ní nečte.")
                                   << false;
        QTest::newRow("a reader that never reads")
            << true
            << QStringLiteral(
                   "Soubor je pojmenovaná roura a program, který z ní čte, adresu nepřevzal do 2 s.")
            << true;
    }

    void namedPipeAtClose()
    {
        // The close ends within its bound and says why the address was not kept, in the box's Czech.
        // The address is longer than the pipe's buffer holds, and the address box takes any length.
        QFETCH(bool, reader);
        QFETCH(QString, reason);
        QFETCH(bool, mayBeIncomplete);
        QTemporaryDir dir;
        QDir::setCurrent(dir.path());

        ModalDriver modal;
        modal.answerMessageBox(QMessageBox::Ok);
        TFormMain w(loopbackSettings());
        const QString address = QString(30000, QChar(0x20AC)) + QStringLiteral("@example.cz");
        w.findChild<QLineEdit*>(QStringLiteral("txtMail"))->setText(address);
        QCOMPARE(w.findChild<QLineEdit*>(QStringLiteral("txtMail"))->text(), address);
        QVERIFY(address.toUtf8().size() > 65536);
        // The pipe comes after the start, so that this case sees the close alone.
        const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("Postwarden.dat")));
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        const int fd = reader ? ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        QVERIFY(!reader || fd >= 0);
        w.show();
        Watchdog watchdog(std::chrono::seconds(30), [fd] {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            char sink[65536];
            while (::read(fd, sink, sizeof sink) > 0) { }
        });
        QVERIFY(w.close());
        QVERIFY2(!watchdog.done(), "the close waited until the pipe was read");
        if (fd >= 0)
            ::close(fd);
        QCOMPARE(modal.seen.size(), 1);
        QCOMPARE(modal.seen.at(0).title, QStringLiteral("Chyba"));
        QStringList expected {
            QStringLiteral("Vaši emailovou adresu se nepodařilo uložit do souboru „Postwarden.dat“."), reason
        };
        if (mayBeIncomplete)
            expected << QStringLiteral("Soubor teď může být neúplný.");
        QCOMPARE(modal.seen.at(0).text, expected.join(QStringLiteral("\n\n")));
    }

    void fullDiskAtClose()
    {
        // The old file stays as it was, and the user is told.
        const QByteArray old = "old@address.cz\r\n";
        FullDisk disk({ { QStringLiteral("Postwarden.dat"), old } });
        if (!disk.ok())
            QSKIP(qPrintable(disk.error()));
        QDir::setCurrent(disk.path());
        ModalDriver modal;
        modal.answerMessageBox(QMessageBox::Ok);
        {
            TFormMain w(loopbackSettings());
            w.findChild<QLineEdit*>(QStringLiteral("txtMail"))->setText(QStringLiteral("new@address.cz"));
            w.show();
            QVERIFY(w.close());
        }
        QDir::setCurrent(m_startDir);
        QCOMPARE(readBytes(disk.filePath(QStringLiteral("Postwarden.dat"))), old);
        QCOMPARE(modal.seen.size(), 1);
        QCOMPARE(modal.seen.at(0).title, QStringLiteral("Chyba"));
        QCOMPARE(modal.seen.at(0).text,
            QStringLiteral("Vaši emailovou adresu se nepodařilo uložit do souboru „Postwarden.dat“.\n\n")
                + qt_error_string(ENOSPC));
    }

    void folderTheUserMayNotWrite()
    {
        // The file is the user's, its folder is not: the address is written in place, without a box.
        if (AsNobody::inChild()) {
            QDir::setCurrent(qEnvironmentVariable("PW_DIR"));
            ModalDriver modal;
            modal.answerMessageBox(QMessageBox::Ok);
            TFormMain w(loopbackSettings());
            QCOMPARE(
                w.findChild<QLineEdit*>(QStringLiteral("txtMail"))->text(), QStringLiteral("old@address.cz"));
            w.findChild<QLineEdit*>(QStringLiteral("txtMail"))->setText(QStringLiteral("new@address.cz"));
            w.show();
            QVERIFY(w.close());
            QCOMPARE(modal.seen.size(), 0);
            return;
        }
        if (!AsNobody::possible())
            QSKIP("needs root to close the window as nobody");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Postwarden.dat"));
        writeBytes(path, "old@address.cz\r\nmore than the new text holds\r\n");
        QVERIFY(QFile::setPermissions(dir.path(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
        QCOMPARE(::chown(QFile::encodeName(path).constData(), AsNobody::uid(), AsNobody::gid()), 0);

        const AsNobody::Result r = AsNobody::rerun({ { QStringLiteral("PW_DIR"), dir.path() } });
        QVERIFY2(r.passed, qPrintable(r.output));
        QCOMPARE(readBytes(path), QByteArray("new@address.cz\r\n"));
    }

    void failedWriteKeepsOldFile()
    {
        // The file is replaced whole or not at all: a failing write leaves the old one intact.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Postwarden.dat"));
        writeBytes(path, "old@address.cz\r\n");
        QVERIFY_THROWS_EXCEPTION(EFileError,
            DataFile::write(
                QStringLiteral("new"), dir.filePath(QStringLiteral("no/such/dir/Postwarden.dat"))));
        QCOMPARE(readBytes(path), QByteArray("old@address.cz\r\n"));
    }
};

// Widgets need an application object, which this macro creates before the cases run.
QTEST_MAIN(TstDataFile)
#include "tst_datafile.moc"
