#pragma once

#include "MainForm/Settings.h"

#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QFileDialog;
class QTime;
struct TReplyStatus;
namespace Ui {
class TFormMain;
}

// The program's one window. Its methods are spread over MainForm/FormMain*.cpp, one file per concern:
// the logs, the test run, each check, the report stage.
class TFormMain : public QWidget
{
    Q_OBJECT

public:
    explicit TFormMain(TSettings settings, QWidget* parent = nullptr);
    ~TFormMain() override;

    const TSettings& settings() const { return m_settings; }

    // Window events (TFormMain.cpp)
    void FormCreate();
    void FormClose();

    // The logs (FormMainLogs.cpp)
    void AddShortLine(const QString& text);
    void AddFullLine(const QString& text);
    void AppendShort(const QString& text);
    void AppendFull(const QString& text);

    // The test run (FormMainTestRun.cpp)
    void btnTestClick();
    void btnCancelClick();
    static QString CreateTestId();
    void WaitProcessingMessages(int lengthMs);
    bool isRunning() const { return m_runDepth > 0; }

    // The checks (FormMainAddressDns.cpp, FormMainPing.cpp, FormMainTelnet.cpp,
    // FormMainSendMail.cpp, FormMainFindMail.cpp)
    static bool IsValidEmail(const QString& text);
    bool TestDns(const QString& hostName);
    bool ResolveHost(const QString& hostName, QString& address);
    bool PingHost(const QString& host, const QString& description, int port, int timeoutMs);
    void PingReply(const TReplyStatus& reply);
    bool TestTelnet(const QString& host, int port);
    bool SendTestMail(const QString& testId, const QString& fromAddress);
    bool FindTestMail(const QString& testId);

    // The report stage (FormMainReport.cpp, FormMainSavedReport.cpp)
    void SendReport(bool status);
    void OfferSaveReport(bool status);
    bool SaveReport(const QString& fileName, bool status);
    static QString EncodeBase64(const QString& text);
    static QJsonObject BuildReport(
        bool status, const QString& mail, const QString& simpleLog, const QString& fullLog);
    // The same, timed at the given local time of day.
    static QJsonObject BuildReport(const QTime& time, bool status, const QString& mail,
        const QString& simpleLog, const QString& fullLog);
    static QByteArray PadLeft(const QByteArray& text, char padChar, quint8 width);

    // Message boxes as the run and the report stage ask for them: flags and results keep the
    // classic values, so that the code reads like the behaviour it implements.
    enum MessageBoxFlag { MB_OK = 0x00, MB_YESNO = 0x04, MB_ICONQUESTION = 0x20, MB_ICONEXCLAMATION = 0x30 };
    enum MessageBoxResult { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };
    int MessageBox(const QString& text, const QString& caption, int flags);

    // Set by btnCancelClick, cleared by a run's start, tested by the run and the mailbox scan.
    bool Cancelled = false;

    // Seams for tests: the lengths of the three waits before the mail search and the tick counter.
    std::array<int, 3> searchWaits { 5000, 5000, 15000 };
    std::function<quint32()> tickCount;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void runTest();
    void paintPending();
    QFileDialog* saveDialog();
    bool frameKnown() const;
    void centreOnScreen();
    void escapeKey(QObject* control, const QKeyEvent& key);

    const TSettings m_settings;
    std::unique_ptr<Ui::TFormMain> ui;
    QFileDialog* SaveDialog = nullptr;
    // Esc went down in this control with no Shift, Ctrl or Alt, and has not come up since.
    bool m_escapeDown = false;
    QPointer<QObject> m_escapeDownIn;
    // Esc is down, as far as this window has seen, however it went down.
    bool m_escapeHeld = false;
    // The time of the last release of Esc, 0 when none is known.
    quint64 m_escapeReleasedAt = 0;
    // Centred with the window frame included; before the frame is known, only the client area is.
    bool m_centred = false;
    // The platform window of the first show, which tells when it is on screen.
    QPointer<QWindow> m_frameWindow;
    int m_runDepth = 0;
    bool m_startRequested = false;
    bool m_quitAfterRun = false;
};
