#include "MainForm/TFormMain.h"
#include "MainForm/TSynMemo.h"
#include "reporting/JsonXmlMapping.h"
#include "reporting/ReportRecord.h"
#include "reporting/THttpXmlCall.h"
#include "reporting/XmlRequestWriter.h"
#include "tests/support/AsNobody.h"
#include "tests/support/FullDisk.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/TestSettings.h"

#include <QApplication>
#include <QDomDocument>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <utility>

#include <unistd.h>

using Mode = HttpTestServer::Mode;

namespace {

// A list of words from one UTF-8 literal: words("a b c").
QStringList words(const char* text)
{
    // Empty parts are skipped, so a double space adds no empty word. "question dialog:" gives the
    // two entries "question" and "dialog:".
    return QString::fromUtf8(text).split(u' ', Qt::SkipEmptyParts);
}

// This prompt and the next end in a blank because the outcome is appended right behind them:
// "Sending report ... " becomes "Sending report ... response: OK".
const QString kShortLine = QStringLiteral("Odesílám report na server ... ");
const QString kFullLine = QStringLiteral("Sending report ... ");
const QString kQuestion = QStringLiteral("Přejete si uložit report do souboru?");
const QString kRetry = QStringLiteral("Soubor se nepodařilo uložit. Opakovat?");
const QString kSaved = QStringLiteral("Report byl uložen do souboru");

// A main window as it stands when a run reaches its report stage, with the address filled in and
// lines in both logs. The lines matter, because the tests check that SendReport adds to them and
// that they travel in the report. The pointers refer to widgets inside window and are valid as
// long as this struct lives.
struct Window
{
    explicit Window(const QString& url)
        : window(settings(url))
    {
        shortLog = window.findChild<TSynMemo*>(QStringLiteral("smoShortLog"));
        fullLog = window.findChild<TSynMemo*>(QStringLiteral("smoFullLog"));
        mail = window.findChild<QLineEdit*>(QStringLiteral("txtMail"));
        mail->setText(QStringLiteral("zákazník@example.test"));
        // What a run has written before its report stage.
        window.AddShortLine(QStringLiteral("Kontrola DNS ... OK"));
        window.AddFullLine(QStringLiteral("Resolved mail.example.test to 127.0.0.1"));
        window.AddFullLine(QStringLiteral("Login test@mail.example.test"));
    }

    // Static, because the constructor calls it in its initializer list, before window exists.
    static TSettings settings(const QString& url)
    {
        TSettings s = loopbackSettings();
        s.ReportServiceUrl = url;
        return s;
    }

    TFormMain window;
    TSynMemo* shortLog = nullptr;
    TSynMemo* fullLog = nullptr;
    QLineEdit* mail = nullptr;
};

// An address on a port that nobody listens on, so the post fails at the connection.
QString refusedUrl()
{
    return QStringLiteral("http://127.0.0.1:%1/Tessaroll/Postwarden/ReportService.aspx")
        .arg(HttpTestServer::closedPort());
}

// Turns a Base64 attribute back into text. An absent attribute gives an empty string, so a test
// that must tell absent from empty has to ask hasAttribute itself.
QString decoded(const QDomElement& data, const QString& name)
{
    return QString::fromUtf8(QByteArray::fromBase64(data.attribute(name).toLatin1()));
}

// A file that cannot be opened gives an empty array, the same as an empty file; the callers'
// checks on the content then fail.
QByteArray readFile(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Looks for the password as plain bytes, as Base64 and inside the decoded fields. The decoding is
// needed because Base64 depends on the position in the text: "foo" is "Zm9v", but "afoo" is
// "YWZvbw==", which does not contain it. A QVERIFY in here returns from this helper alone, so the
// calling test runs on, although it is marked as failed.
void verifyNoPassword(const QByteArray& bytes)
{
    QVERIFY(!bytes.contains(kTestPassword.toUtf8()));
    QVERIFY(!bytes.contains(kTestPassword.toUtf8().toBase64()));
    QDomDocument doc;
    // Bytes that are no XML have no fields to decode, so the two raw checks have to do.
    if (!doc.setContent(bytes))
        return;
    const QDomElement data = doc.documentElement().firstChildElement(QStringLiteral("Data"));
    for (const QString& name :
        { QStringLiteral("Mail"), QStringLiteral("SimpleLog"), QStringLiteral("FullLog") })
        QVERIFY(!decoded(data, name).contains(kTestPassword));
}

// Answers the offer's modal windows in the order queued and records each one as "question", "retry"
// (checking caption, icon and default button) or "dialog:" with the name the dialog opened with.
// ModalDriver's file-dialog answer does not reach the dialog's focused name field, so the offer is
// driven here; it plays the same role.
class OfferDriver : public QObject
{
public:
    explicit OfferDriver(QStringList script)
        : m_script(std::move(script))
    {
        // The test itself is stuck inside SendReport while a window is open, so the answers come
        // from a timer that fires in the window's own event loop. One tick answers at most one
        // window.
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, &OfferDriver::poll);
        m_timer.start();
    }

    QStringList seen;
    // Stays empty as long as the message boxes look right. The findings are collected for the test
    // to compare, since a QVERIFY inside poll would return from poll and not from the test.
    QStringList problems;
    // Above zero when fewer windows have appeared than the script has answers for.
    qsizetype pending() const { return m_script.size(); }

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (m_script.isEmpty()) {
            // A window the script did not expect: close it, so that the test fails instead of hanging.
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                seen << QStringLiteral("unexpected:") + box->text();
            else
                seen << QStringLiteral("unexpected");
            // Rejecting the window lets the blocked call go on, and the entry just added to seen
            // is left for the test to compare.
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            const QString step = m_script.takeFirst();
            // A text other than the two known questions is recorded as it is, so a strange box
            // shows up in the comparison by its wording.
            seen << (box->text() == kQuestion ? QStringLiteral("question")
                    : box->text() == kRetry   ? QStringLiteral("retry")
                                              : box->text());
            if (box->windowTitle() != QStringLiteral("Otázka") || box->icon() != QMessageBox::Question
                || box->standardButtons() != (QMessageBox::Yes | QMessageBox::No) || !box->defaultButton()
                || box->standardButton(box->defaultButton()) != QMessageBox::Yes)
                problems << box->text();
            // A step other than "Yes" presses No. The click closes the box, and the next window is
            // left to a later tick.
            box->button(step == QLatin1String("Yes") ? QMessageBox::Yes : QMessageBox::No)->click();
            return;
        }
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            const QString step = m_script.takeFirst();
            // Read before a name is typed, so this is the name the dialog opened with. value(0)
            // gives an empty string when nothing is selected.
            const QStringList selected = dialog->selectedFiles();
            seen << QStringLiteral("dialog:") + selected.value(0);
            if (!step.startsWith(QLatin1String("save:"))) {
                dialog->reject();
                return;
            }
            // The name field goes by this object name in Qt's own file dialog. mid(5) cuts off
            // "save:", which leaves the full path.
            if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                edit->setText(step.mid(5));
            // accept() is protected in QFileDialog but public in QDialog, so the call goes through
            // the base class. It is virtual, so the file dialog's own version still runs.
            static_cast<QDialog*>(dialog)->accept();
        }
    }

    QStringList m_script;
    QTimer m_timer;
};
} // namespace

class TstReportStage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void encodeBase64_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("base64");

        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("one byte") << QStringLiteral("f") << QStringLiteral("Zg==");
        QTest::newRow("two bytes") << QStringLiteral("fo") << QStringLiteral("Zm8=");
        QTest::newRow("three bytes") << QStringLiteral("foo") << QStringLiteral("Zm9v");
        // The encoding starts from UTF-8: this one character is the two bytes C4 8D, which give
        // three digits and one padding sign.
        QTest::newRow("UTF-8 bytes") << QStringLiteral("č") << QStringLiteral("xI0=");
        // The two characters become the four bytes C3 BB C3 BF in UTF-8, hence six digits and two
        // padding signs.
        QTest::newRow("section 4 alphabet") << QString::fromLatin1("\xfb\xff") << QStringLiteral("w7vDvw==");
        QTest::newRow("log lines") << QStringLiteral("OK\r\n") << QStringLiteral("T0sNCg==");
        // 100 bytes make 34 groups of up to three and so 136 characters, long enough for an
        // encoder that wraps at 76 to put a line break in.
        QTest::newRow("no line breaks when long")
            << QString(100, u'a') << QString::fromLatin1(QByteArray(100, 'a').toBase64());
    }

    void encodeBase64()
    {
        QFETCH(QString, text);
        QFETCH(QString, base64);
        QCOMPARE(TFormMain::EncodeBase64(text), base64);
        QVERIFY(!TFormMain::EncodeBase64(text).contains(u'\n'));
    }

    void padLeft_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<QByteArray>("padded");

        QTest::newRow("7") << QByteArray("7") << 2 << QByteArray("07");
        QTest::newRow("12") << QByteArray("12") << 2 << QByteArray("12");
        // The width is a minimum: a longer text passes through whole.
        QTest::newRow("123 is not cut") << QByteArray("123") << 2 << QByteArray("123");
        QTest::newRow("empty") << QByteArray() << 2 << QByteArray("00");
        QTest::newRow("width 0") << QByteArray("5") << 0 << QByteArray("5");
        // 255 is the largest value a quint8 holds, so it survives the cast in padLeft(). 254 zeros
        // and the "x" make up the width.
        QTest::newRow("width 255") << QByteArray("x") << 255 << QByteArray(254, '0') + "x";
    }

    void padLeft()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, width);
        QFETCH(QByteArray, padded);
        QCOMPARE(TFormMain::PadLeft(text, '0', quint8(width)), padded);
    }

    void buildReport()
    {
        // The clock may move on to the next second during the call, so the time is taken before
        // and after, and a match with either one will do.
        const QTime before = QTime::currentTime();
        const QJsonObject record = TFormMain::BuildReport(
            false, QStringLiteral("YQ=="), QStringLiteral("Yg=="), QStringLiteral("Yw=="));
        const QTime after = QTime::currentTime();
        const QString checkTime = record.value(QLatin1String("CheckTime")).toString();
        QVERIFY2(checkTime == before.toString(QStringLiteral("HH:mm:ss"))
                || checkTime == after.toString(QStringLiteral("HH:mm:ss")),
            qPrintable(checkTime));
        // The time is taken from the record itself and was checked above, so this comparison is
        // about the other fields.
        QCOMPARE(record,
            ReportRecord::make(
                checkTime, false, QStringLiteral("YQ=="), QStringLiteral("Yg=="), QStringLiteral("Yw==")));
        QVERIFY(record.value(QLatin1String("Status")).isBool());
    }

    void postedReport_data()
    {
        QTest::addColumn<bool>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("answer");

        QTest::newRow("answer") << true
                                << QByteArray(R"(<Reply><Data Result="Report přijat, děkujeme"/></Reply>)")
                                << QStringLiteral("Report přijat, děkujeme");
        QTest::newRow("verdict false still posts")
            << false << QByteArray(R"(<Reply><Data Result="OK"/></Reply>)") << QStringLiteral("OK");
        // A reply without Data, or without Result as in the next row, is still well-formed XML, so
        // the post counts as done and the answer is just empty.
        QTest::newRow("no Data: empty answer") << true << QByteArray("<Reply/>") << QString();
        QTest::newRow("no Result: empty answer")
            << true << QByteArray(R"(<Reply><Data X="1"/></Reply>)") << QString();
        QTest::newRow("an answer that reports a problem is only shown")
            << true << QByteArray(R"(<Reply><Data Result="Chyba databáze"/></Reply>)")
            << QStringLiteral("Chyba databáze");
    }

    void postedReport()
    {
        QFETCH(bool, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, answer);

        HttpTestServer server;
        // Status line, body, extra headers and mode. The reply has to be in place before
        // SendReport, which waits for it.
        server.setReply({ "HTTP/1.1 200 OK", reply, {}, Mode::Answer });
        Window w(server.url(QStringLiteral("/Tessaroll/Postwarden/ReportService.aspx")));
        const QStringList shortBefore = w.shortLog->lines();
        const QStringList fullBefore = w.fullLog->lines();
        // No answers are queued: the driver is here to show that a successful post opens no
        // window.
        ModalDriver modal;

        w.window.SendReport(status);

        // The answer is appended to the line that SendReport began, so each log grows by one line
        // and not by two.
        QCOMPARE(w.shortLog->lines(), shortBefore + QStringList { kShortLine + answer });
        QCOMPARE(w.fullLog->lines(),
            fullBefore + QStringList { kFullLine + QStringLiteral("response: ") + answer });
        QVERIFY(modal.seen.isEmpty());

        const QList<HttpTestServer::Request> requests = server.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().path, QByteArray("/Tessaroll/Postwarden/ReportService.aspx"));
        QDomDocument doc;
        QVERIFY(doc.setContent(requests.first().body));
        const QDomElement data = doc.documentElement().firstChildElement(QStringLiteral("Data"));
        QCOMPARE(data.attribute(QStringLiteral("Status")),
            status ? QStringLiteral("true") : QStringLiteral("false"));
        // The posted time has no leading zeros: five past nine and seven seconds is 9:5:7, and
        // "09" would not match the pattern. The saved file differs, as offer() expects two digits
        // in each part.
        QVERIFY(QRegularExpression(QStringLiteral(R"(\A([1-9]?\d):([1-5]?\d):([1-5]?\d)\z)"))
                    .match(data.attribute(QStringLiteral("CheckTime")))
                    .hasMatch());
        QCOMPARE(decoded(data, QStringLiteral("Mail")), QStringLiteral("zákazník@example.test"));
        // The posted logs end with the report lines as they stood before the answer.
        QCOMPARE(decoded(data, QStringLiteral("SimpleLog")),
            QStringLiteral("Kontrola DNS ... OK\r\n") + kShortLine + QStringLiteral("\r\n"));
        QCOMPARE(decoded(data, QStringLiteral("FullLog")),
            QStringLiteral("Resolved mail.example.test to 127.0.0.1\r\nLogin test@mail.example.test\r\n")
                + kFullLine + QStringLiteral("\r\n"));
        verifyNoPassword(requests.first().body);
    }

    void emptyAddressBox()
    {
        HttpTestServer server;
        server.setReply({ "HTTP/1.1 200 OK", R"(<Reply><Data Result="OK"/></Reply>)", {}, Mode::Answer });
        Window w(server.url());
        w.mail->clear();
        w.window.SendReport(true);
        QDomDocument doc;
        QVERIFY(doc.setContent(server.requests().value(0).body));
        const QDomElement data = doc.documentElement().firstChildElement(QStringLiteral("Data"));
        // An absent attribute would read as an empty string too, so its presence is checked before
        // its value.
        QVERIFY(data.hasAttribute(QStringLiteral("Mail")));
        QCOMPARE(data.attribute(QStringLiteral("Mail")), QString());
    }

    void failedPost_data()
    {
        QTest::addColumn<QString>("reply"); // "refused", or a status line
        QTest::addColumn<QString>("fullLine");

        QTest::newRow("refused") << QStringLiteral("refused") << QStringLiteral("ESocketError: ");
        QTest::newRow("500") << QStringLiteral("HTTP/1.1 500 Internal Server Error")
                             << QStringLiteral(
                                    "EIdHTTPProtocolException: HTTP/1.1 500 Internal Server Error");
        QTest::newRow("302") << QStringLiteral("HTTP/1.1 302 Found")
                             << QStringLiteral("EIdHTTPProtocolException: HTTP/1.1 302 Found");
        QTest::newRow("not XML") << QStringLiteral("HTTP/1.1 200 OK") << QStringLiteral("EXMLReadError: ");
        QTest::newRow("never answers") << QStringLiteral("silent") << QStringLiteral("ETimeoutError: ");
    }

    void failedPost()
    {
        QFETCH(QString, reply);
        QFETCH(QString, fullLine);

        HttpTestServer server;
        // This server accepts the request but stays silent, so the post ends by its time limit.
        if (reply == QLatin1String("silent"))
            server.setReply({ {}, {}, {}, Mode::NeverAnswer });
        else
            server.setReply({ reply.toLatin1(), "Není to XML.", { "Location: /elsewhere" }, Mode::Answer });
        // In the "refused" row the server runs as well, but the window is pointed at a closed port
        // and does not reach it.
        Window w(reply == QLatin1String("refused") ? refusedUrl() : server.url());
        const QStringList shortBefore = w.shortLog->lines();
        const QStringList fullBefore = w.fullLog->lines();
        ModalDriver modal;
        modal.answerMessageBox(QMessageBox::No);

        w.window.SendReport(true);

        QCOMPARE(modal.pending(), 0);
        QCOMPARE(modal.seen.size(), 1);
        QCOMPARE(modal.seen.at(0).text, kQuestion);
        QCOMPARE(modal.seen.at(0).title, QStringLiteral("Otázka"));
        QCOMPARE(modal.seen.at(0).icon, QMessageBox::Question);
        QCOMPARE(modal.seen.at(0).buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(modal.seen.at(0).defaultButton, QMessageBox::Yes);

        // The logs part ways on a failure. The short log gets the word "Chyba" on its report line,
        // while the full log leaves its report line as it was and puts the error on a line below,
        // which makes two new lines there.
        QCOMPARE(w.shortLog->lines(), shortBefore + QStringList { kShortLine + QStringLiteral("Chyba") });
        QCOMPARE(w.fullLog->lineCount(), fullBefore.size() + 2);
        QCOMPARE(w.fullLog->lines().at(fullBefore.size()), kFullLine);
        QVERIFY2(w.fullLog->lines().last().startsWith(fullLine), qPrintable(w.fullLog->lines().last()));
        // The replies carry a Location header, so one request at most shows that the 302 is not
        // followed and that a failed post is not repeated. In the "refused" row there is none.
        QVERIFY(server.requests().size() <= 1);
    }

    // The offer after a failed post. Each step of the script answers one modal window in turn:
    // "Yes"/"No" a message box, "cancel" the save dialog, "save:NAME" the dialog with a file in the
    // temporary directory (a name under "missing/" cannot be written).
    void offer_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QStringList>("seen"); // what each modal window was, in order
        QTest::addColumn<QString>("savedAs"); // the file that ends up written, or empty
        QTest::addColumn<bool>("existingBefore");

        QTest::newRow("No") << words("No") << words("question") << QString() << false;
        QTest::newRow("dialog cancelled")
            << words("Yes cancel") << words("question dialog:") << QString() << false;
        QTest::newRow("saved") << words("Yes save:report.xml") << words("question dialog:")
                               << QStringLiteral("report.xml") << false;
        QTest::newRow("existing file replaced") << words("Yes save:report.xml") << words("question dialog:")
                                                << QStringLiteral("report.xml") << true;
        QTest::newRow("failed save, then No") << words("Yes save:missing/report.xml No")
                                              << words("question dialog: retry") << QString() << false;
        // A Yes to the retry question leads back to the dialog, which now opens with the name that
        // just failed; hence "dialog:missing/report.xml" as the last entry seen.
        QTest::newRow("failed save, then Yes and a save")
            << words("Yes save:missing/report.xml Yes save:report.xml")
            << words("question dialog: retry dialog:missing/report.xml") << QStringLiteral("report.xml")
            << false;
        QTest::newRow("failed save, then Yes and a cancel")
            << words("Yes save:missing/report.xml Yes cancel")
            << words("question dialog: retry dialog:missing/report.xml") << QString() << false;
    }

    void offer()
    {
        QFETCH(QStringList, script);
        QFETCH(QStringList, seen);
        QFETCH(QString, savedAs);
        QFETCH(bool, existingBefore);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString target = dir.filePath(QStringLiteral("report.xml"));
        if (existingBefore) {
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly));
            // A long old content: if a save wrote over the file without cutting it off, the
            // leftover bytes would break the byte comparison below.
            old.write(QByteArray(8192, 'o'));
        }

        QStringList steps;
        // Names from the table become full paths: "save:report.xml" turns into "save:" plus the
        // path of that file in the temporary directory. The other steps go through unchanged.
        for (const QString& step : script)
            steps << (step.startsWith(QLatin1String("save:"))
                    ? QStringLiteral("save:") + dir.filePath(step.mid(5))
                    : step);
        OfferDriver modal(steps);

        Window w(refusedUrl());
        const QStringList shortBefore = w.shortLog->lines();
        const QStringList fullBefore = w.fullLog->lines();
        w.window.SendReport(true);

        QCOMPARE(modal.pending(), 0);
        QCOMPARE(modal.problems, QStringList());
        // Undoes the full paths, since the directory has a different name in each run. With the
        // prefix cut off, a name inside the directory compares as "dialog:report.xml" or
        // "dialog:missing/report.xml", and another path shrinks to "dialog:".
        QStringList what;
        for (const QString& s : modal.seen) {
            // The first opening has no name of ours; later ones the name chosen last.
            const QString prefix = QStringLiteral("dialog:") + dir.path() + u'/';
            if (s.startsWith(prefix))
                what << QStringLiteral("dialog:") + s.mid(prefix.size());
            else if (s.startsWith(QLatin1String("dialog:")))
                what << QStringLiteral("dialog:");
            else
                what << s;
        }
        QCOMPARE(what, seen);

        QStringList expectedShort = shortBefore + QStringList { kShortLine + QStringLiteral("Chyba") };
        // A successful save adds two lines to the short log, the message and the quoted path; a
        // failed or cancelled one adds none.
        if (!savedAs.isEmpty())
            expectedShort << kSaved << u'"' + dir.filePath(savedAs) + u'"';
        QCOMPARE(w.shortLog->lines(), expectedShort);
        QCOMPARE(w.fullLog->lineCount(), fullBefore.size() + 2);
        // A failed save must not create the directory it lacked.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("missing"))));

        if (savedAs.isEmpty()) {
            // Nothing was saved, so the target exists just when the test put it there beforehand.
            QCOMPARE(QFile::exists(target), existingBefore);
            return;
        }
        // The file: the request document with the padded time, holding the logs as they stood
        // before the two save lines.
        const QByteArray saved = readFile(dir.filePath(savedAs));
        QDomDocument doc;
        QVERIFY(doc.setContent(saved));
        const QDomElement data = doc.documentElement().firstChildElement(QStringLiteral("Data"));
        const QString checkTime = data.attribute(QStringLiteral("CheckTime"));
        QVERIFY2(QRegularExpression(QStringLiteral(R"(\A\d\d:\d\d:\d\d\z)")).match(checkTime).hasMatch(),
            qPrintable(checkTime));
        // The expected document takes its time from the file, since the test does not know the
        // moment it was built. CreateRequest hands back, in expectedData, the element that
        // JsonToXml then fills.
        QDomElement expectedData;
        const QDomDocument expected = THttpXmlCall::CreateRequest(QStringLiteral("SendInfo"), expectedData);
        // expectedShort ends with the two save lines, which came after the file was written.
        // Dropping them with size() - 2, joining the rest with CR LF and adding a last CR LF gives
        // the short log as it was then. The save adds nothing to the full log, so its present text
        // can be used.
        JsonToXml(
            ReportRecord::make(checkTime, true, TFormMain::EncodeBase64(w.mail->text()),
                TFormMain::EncodeBase64(
                    QStringList(expectedShort.mid(0, expectedShort.size() - 2)).join(QStringLiteral("\r\n"))
                    + QStringLiteral("\r\n")),
                TFormMain::EncodeBase64(w.fullLog->wholeText())),
            expectedData, true);
        QCOMPARE(saved, XmlRequestWriter::toByteArray(expected));
        // Unlike the posted report, which carries the bare prompts, the saved one is made after
        // the failure, so its short log ends in "Chyba" and its full log in the error line.
        QVERIFY(
            decoded(data, QStringLiteral("SimpleLog")).endsWith(kShortLine + QStringLiteral("Chyba\r\n")));
        QVERIFY(decoded(data, QStringLiteral("FullLog"))
                    .endsWith(w.fullLog->lines().last() + QStringLiteral("\r\n")));
        verifyNoPassword(saved);
    }

    void saveReportDirectly()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Window w(refusedUrl());
        const int before = w.shortLog->lineCount();
        // Called directly, a failed save shows in the return value alone: it adds no line to the
        // short log, and no driver is needed because no window opens.
        QVERIFY(!w.window.SaveReport(dir.filePath(QStringLiteral("no/such/dir/r.xml")), false));
        QCOMPARE(w.shortLog->lineCount(), before);

        const QString fileName = dir.filePath(QStringLiteral("r.xml"));
        QVERIFY(w.window.SaveReport(fileName, false));
        // mid(before) skips the lines that were there already, so just the two save lines are
        // compared.
        QCOMPARE(w.shortLog->lines().mid(before), (QStringList { kSaved, u'"' + fileName + u'"' }));
        const QByteArray saved = readFile(fileName);
        QVERIFY(saved.contains(" Status=\"false\" "));
        QCOMPARE(saved.count("\r\n"), 5);
    }

    void saveInFolderTheUserMayNotWrite()
    {
        // An existing file that the user may write, in a folder that they may not: written in place.
        if (AsNobody::inChild()) {
            Window w(refusedUrl());
            QVERIFY(w.window.SaveReport(qEnvironmentVariable("PW_FILE"), true));
            return;
        }
        if (!AsNobody::possible())
            QSKIP("needs root to save as nobody");
        QTemporaryDir dir;
        const QString fileName = dir.filePath(QStringLiteral("r.xml"));
        {
            QFile old(fileName);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(QByteArray(8192, 'x'));
        }
        QVERIFY(QFile::setPermissions(dir.path(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
        QCOMPARE(::chown(QFile::encodeName(fileName).constData(), AsNobody::uid(), AsNobody::gid()), 0);

        const AsNobody::Result r = AsNobody::rerun({ { QStringLiteral("PW_FILE"), fileName } });
        QVERIFY2(r.passed, qPrintable(r.output));
        const QByteArray saved = readFile(fileName);
        QVERIFY(saved.startsWith("<?xml version=\"1.0\"?>\r\n"));
        QVERIFY(saved.endsWith("</XmlRequest>\r\n"));
        QVERIFY(saved.contains(" Status=\"true\" "));
    }

    void fullDisk()
    {
        // The post fails with a 500 and the save goes to a full disk that holds an older report: no
        // saved line, the retry question, and the older report as it was.
        QDomElement data;
        const QByteArray older
            = XmlRequestWriter::toByteArray(THttpXmlCall::CreateRequest(QStringLiteral("SendInfo"), data));
        FullDisk disk({ { QStringLiteral("report.xml"), older } });
        if (!disk.ok())
            QSKIP(qPrintable(disk.error()));
        HttpTestServer server;
        server.setReply({ "HTTP/1.1 500 Internal Server Error", {}, {}, Mode::Answer });
        Window w(server.url());
        const QStringList shortBefore = w.shortLog->lines();
        const QString fileName = disk.filePath(QStringLiteral("report.xml"));
        OfferDriver modal(
            { QStringLiteral("Yes"), QStringLiteral("save:") + fileName, QStringLiteral("No") });

        w.window.SendReport(true);

        QCOMPARE(modal.pending(), 0);
        QCOMPARE(modal.seen.size(), 3);
        QCOMPARE(modal.seen.at(2), QStringLiteral("retry"));
        QCOMPARE(w.shortLog->lines(), shortBefore + QStringList { kShortLine + QStringLiteral("Chyba") });
        QCOMPARE(readFile(fileName), older);
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files),
            (QStringList { QStringLiteral("filler"), QStringLiteral("report.xml") }));
    }

    void dialogKeepsTheNameChosenLast()
    {
        // A later offer, also in a later run, opens the dialog with the name chosen before.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Window w(refusedUrl());
        const QString first = dir.filePath(QStringLiteral("first.xml"));
        {
            // The inner scope ends this driver before the next one starts. If both were alive,
            // both timers would poll the same window, and this one, its script used up, would
            // reject it as unexpected.
            OfferDriver modal({ QStringLiteral("Yes"), QStringLiteral("save:") + first });
            w.window.SendReport(true);
            QCOMPARE(modal.pending(), 0);
        }
        // The same window runs a second time and so still has the name from the first run.
        // Cancelling is enough here, as the driver records the dialog's name before it answers.
        OfferDriver modal({ QStringLiteral("Yes"), QStringLiteral("cancel") });
        w.window.SendReport(true);
        QCOMPARE(modal.pending(), 0);
        QCOMPARE(modal.seen, (QStringList { QStringLiteral("question"), QStringLiteral("dialog:") + first }));
    }
};

QTEST_MAIN(TstReportStage)
#include "tst_reportstage.moc"
