#include "MainForm/TFormMain.h"

#include "MainForm/DataFile.h"
#include "MainForm/TSynAnySyn.h"
#include "platform/Exceptions.h"
#include "platform/FileWriter.h"
#include "ui_TFormMain.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>
#include <QWindow>

#include <utility>

namespace {

// Why the address could not be kept, for the window's Czech message box.
QString dataFileFailure(const EFileWriteError& e)
{
    QString reason;
    switch (e.cause()) {
    case EFileWriteError::Cause::PipeHasNoReader:
        reason = QStringLiteral("Soubor je pojmenovaná roura a žádný program z ní nečte.");
        break;
    case EFileWriteError::Cause::PipeNotRead:
        reason = QStringLiteral("Soubor je pojmenovaná roura a program, který z ní čte, adresu nepřevzal "
                                "do %1 s.")
                     .arg(FileWriter::kPipeWaitMs / 1000);
        break;
    case EFileWriteError::Cause::System:
        reason = e.message();
        break;
    }
    if (e.mayBeIncomplete())
        reason += QStringLiteral("\n\nSoubor teď může být neúplný.");
    return reason;
}

} // namespace

TFormMain::TFormMain(TSettings settings, QWidget* parent)
    : QWidget(parent,
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , m_settings(std::move(settings))
    , ui(std::make_unique<Ui::TFormMain>())
{
    ui->setupUi(this);
    setFixedSize(716, 506);

    ui->smoShortLog->setRightEdge(150);
    ui->smoFullLog->setRightEdge(80);
    auto* colors = new TSynAnySyn(ui->smoShortLog);
    colors->setObjectName(QStringLiteral("Colors"));
    for (TSynMemo* log : { ui->smoShortLog, ui->smoFullLog })
        log->setWordChars(colors->IdentifierChars);
    ui->btnCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));

    // The controls are all made by now; dialogs made later are windows of their own and keep their Esc.
    installEventFilter(this);
    for (QWidget* control : findChildren<QWidget*>())
        control->installEventFilter(this);

    connect(ui->btnTest, &QPushButton::clicked, this, &TFormMain::btnTestClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TFormMain::btnCancelClick);

    FormCreate();
}

TFormMain::~TFormMain() = default;

void TFormMain::FormCreate()
{
    ui->txtMail->setText(DataFile::read());
}

void TFormMain::FormClose()
{
    try {
        DataFile::write(ui->txtMail->text());
    } catch (const EFileWriteError& e) {
        // The close goes ahead all the same; the user at least learns that the address is not kept.
        MessageBox(QStringLiteral("Vaši emailovou adresu se nepodařilo uložit do souboru „%1“.\n\n%2")
                       .arg(DataFile::fileName(), dataFileFailure(e)),
            QStringLiteral("Chyba"), MB_OK | MB_ICONEXCLAMATION);
    }
}

void TFormMain::closeEvent(QCloseEvent* event)
{
    FormClose();
    if (isRunning()) {
        // A run in progress goes on to its end with the window on screen; the program ends after it.
        m_quitAfterRun = true;
        event->ignore();
        return;
    }
    event->accept();
}

void TFormMain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous() || m_frameWindow)
        return;
    // The first show: centred by the client area now, and again once the frame is known.
    m_frameWindow = windowHandle();
    if (m_frameWindow)
        m_frameWindow->installEventFilter(this);
    centreOnScreen();
}

// A window manager frames the window when it maps it, or moves it then: once on screen, or at the
// next move, the frame is known, and the window is centred once more with it.
void TFormMain::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (!m_centred && frameKnown())
        centreOnScreen();
}

bool TFormMain::frameKnown() const
{
    return windowHandle() && !windowHandle()->frameMargins().isNull();
}

void TFormMain::centreOnScreen()
{
    const QScreen* screen = this->screen();
    if (!screen)
        return;
    m_centred = frameKnown();
    const QMargins frame = m_centred ? windowHandle()->frameMargins() : QMargins();
    const QRect placed = QStyle::alignedRect(
        Qt::LeftToRight, Qt::AlignCenter, size().grownBy(frame), screen->availableGeometry());
    // Placed by the client area: move() and pos() count the frame that the widget last took in at
    // a geometry change, which can still be none when the window system already knows the frame.
    const QPoint client = placed.topLeft() + QPoint(frame.left(), frame.top());
    if (client != geometry().topLeft())
        setGeometry(QRect(client, size()));
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_frameWindow) {
        if (event->type() == QEvent::Expose && !m_centred && m_frameWindow->isExposed() && frameKnown())
            centreOnScreen();
        return false;
    }
    // Esc reaches whichever control has the focus first; the window takes it there, before the control.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        if (key.key() == Qt::Key_Escape) {
            escapeKey(watched, key);
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Esc clicks the cancel button when it goes down and comes up again in the same control with no
// Shift, Ctrl or Alt held: once per press, however long the key is held and auto-repeats.
// X11 repeats a held key as release and press pairs with one timestamp, and Qt marks a pair as a
// repeat only when it sees the press already queued behind the release: under load it does not.
// So a press with the timestamp of the release before it is a repeat, and so is a press while the
// key is down. Then the first unmarked release may click, early, but no later one in the same hold.
void TFormMain::escapeKey(QObject* control, const QKeyEvent& key)
{
    const bool plain = !(key.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
    if (key.type() == QEvent::KeyPress) {
        // An event that a program makes, not the window system, carries no time: 0.
        const bool repeat = key.isAutoRepeat() || m_escapeHeld
            || (key.timestamp() != 0 && key.timestamp() == m_escapeReleasedAt);
        m_escapeHeld = true;
        if (repeat)
            return;
        m_escapeDown = plain;
        m_escapeDownIn = control;
        return;
    }
    if (key.isAutoRepeat())
        return;
    const bool clicks = m_escapeDown && plain && m_escapeDownIn == control;
    m_escapeDown = false;
    m_escapeHeld = false;
    m_escapeReleasedAt = key.timestamp();
    if (clicks)
        ui->btnCancel->click();
}

void TFormMain::changeEvent(QEvent* event)
{
    // A release that another window receives never comes here.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
        m_escapeDown = false;
        m_escapeHeld = false;
    }
    QWidget::changeEvent(event);
}

// Made when a save is first offered: building a file dialog costs a noticeable part of the start-up.
// Once made, it lives as long as the window and keeps the name chosen last.
QFileDialog* TFormMain::saveDialog()
{
    if (!SaveDialog) {
        SaveDialog = new QFileDialog(this);
        SaveDialog->setObjectName(QStringLiteral("SaveDialog"));
        SaveDialog->setAcceptMode(QFileDialog::AcceptSave);
        SaveDialog->setFileMode(QFileDialog::AnyFile);
        SaveDialog->setOption(QFileDialog::DontConfirmOverwrite);
    }
    return SaveDialog;
}

int TFormMain::MessageBox(const QString& text, const QString& caption, int flags)
{
    QMessageBox box(this);
    box.setText(text);
    box.setWindowTitle(caption);
    switch (flags & 0xF0) {
    case MB_ICONEXCLAMATION:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    default:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    if ((flags & 0x0F) == MB_YESNO) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    switch (box.exec()) {
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    case QMessageBox::Ok:
        return IDOK;
    default:
        return IDCANCEL;
    }
}
