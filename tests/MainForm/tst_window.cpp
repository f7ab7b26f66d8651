/*
 * Checks the main window as a user meets it: frame and position, the place, stacking and look of
 * the controls, the artwork, the data file, and where keys and clicks land. Most tests build a
 * fresh Window, whose show() must succeed before the controls are used, and then compare geometry,
 * grabbed pixels, signal counts or the lines of the short log. Escape handling is driven by
 * KeyScript, which turns a short text into timed key events for the focused widget. The tests
 * share a temporary current directory, so one that writes the data file there must remove it
 * again.
 */
#include "MainForm/TFormMain.h"
#include "MainForm/TSynAnySyn.h"
#include "MainForm/TSynMemo.h"
#include "PrivateX.h"
#include "TestSettings.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// In Panel1's coordinates, and shared by both buttons. Panel1 sits at 0,0 of the window, so the
// same numbers also serve as window coordinates in stacking().
const QRect kButtonPlace(557, 36, 152, 28);

// A shown, active window whose start button starts no run: these tests are about where clicks and
// keys land, not about the run behind them.
struct Window
{
    TFormMain w { loopbackSettings() };
    QPushButton* btnTest = w.findChild<QPushButton*>(QStringLiteral("btnTest"));
    QPushButton* btnCancel = w.findChild<QPushButton*>(QStringLiteral("btnCancel"));
    TSynMemo* shortLog = w.findChild<TSynMemo*>(QStringLiteral("smoShortLog"));

    // Gives false when a control is missing or the window does not become active; the pointers may
    // be used only after it gave true.
    bool show()
    {
        if (!btnTest || !btnCancel || !shortLog)
            return false;
        // Just this one slot is cut. The button still emits clicked, so a QSignalSpy can count
        // clicks that start nothing.
        QObject::disconnect(btnTest, &QPushButton::clicked, &w, &TFormMain::btnTestClick);
        w.show();
        w.activateWindow();
        return QTest::qWaitForWindowActive(&w);
    }
};

// Gives the direct child widgets in the order of children(), which is also their stacking order,
// lowest first. Objects that are not widgets, and children that are windows of their own, are left
// out.
QList<QWidget*> childWidgets(const QWidget* parent)
{
    QList<QWidget*> widgets;
    for (QObject* child : parent->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && !widget->isWindow())
            widgets.append(widget);
    }
    return widgets;
}

// Keeps the order of the input, so comparing the result checks order as well as content. A widget
// without a name gives an empty string.
QStringList names(const QList<QWidget*>& widgets)
{
    QStringList result;
    for (const QWidget* widget : widgets)
        result.append(widget->objectName());
    return result;
}

// Walks up the parents starting at the widget itself, so a widget counts as within itself, and
// null gives false. It is needed because childAt() gives the deepest child at a point, which may
// be a part of a control and not the control.
bool isWithin(const QWidget* widget, const QWidget* ancestor)
{
    for (; widget; widget = widget->parentWidget())
        if (widget == ancestor)
            return true;
    return false;
}

// Gives the largest difference in red, green or blue at any pixel; alpha is ignored. For example,
// (40, 40, 40) against (42, 40, 37) gives 3. The loops run over the size of a, so b must be at
// least as large.
int maxChannelDifference(const QImage& a, const QImage& b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            worst = std::max({ worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                std::abs(qBlue(p) - qBlue(q)) });
        }
    return worst;
}

// Plays a script of key events as the platform delivers them, to whichever widget has the focus:
// "Esc" a press, "/Esc" a release, a trailing "*" the auto-repeat flag; Shift, Ctrl and Alt likewise,
// held from their press to their release. Each event comes 30 ms after the one before, unless it
// ends in "=": then it carries the same time, as the release and press of an X11 auto-repeat do.
// "@name" moves the focus to a control of the window. Gives what went wrong, or nothing.
class KeyScript
{
public:
    // Keeps a reference, so the window must outlive the script player.
    explicit KeyScript(QWidget& window)
        : m_window(window)
    {
    }

    // Handles the steps one by one and stops at the first that cannot be played, returning a text
    // that names it. Time and held modifiers live in members, so a second call continues where the
    // first ended.
    QString play(const QString& script)
    {
        // Esc maps to NoModifier, so the update of m_held after its events changes nothing.
        static const QMap<QString, std::pair<Qt::Key, Qt::KeyboardModifier>> keys {
            { QStringLiteral("Esc"), { Qt::Key_Escape, Qt::NoModifier } },
            { QStringLiteral("Shift"), { Qt::Key_Shift, Qt::ShiftModifier } },
            { QStringLiteral("Ctrl"), { Qt::Key_Control, Qt::ControlModifier } },
            { QStringLiteral("Alt"), { Qt::Key_Alt, Qt::AltModifier } },
        };
        for (QString step : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (step.startsWith(QLatin1Char('@'))) {
                auto* control = m_window.findChild<QWidget*>(step.mid(1));
                if (!control)
                    return step + QStringLiteral(": no such control");
                control->setFocus(Qt::MouseFocusReason);
                // Focus may arrive late, and the next key goes to whichever widget has it, so the
                // script must not run on before the change is seen.
                if (!QTest::qWaitFor([&] { return QApplication::focusWidget() == control; }))
                    return step + QStringLiteral(": the control did not take the focus");
                continue;
            }
            const bool release = step.startsWith(QLatin1Char('/'));
            if (release)
                step.remove(0, 1);
            bool repeat = false;
            bool sameTime = false;
            // The suffixes may come in either order and are taken from the end: "Esc*=" loses "="
            // and then "*", leaving "Esc" with both flags set.
            while (step.endsWith(QLatin1Char('*')) || step.endsWith(QLatin1Char('='))) {
                (step.endsWith(QLatin1Char('*')) ? repeat : sameTime) = true;
                step.chop(1);
            }
            if (!keys.contains(step))
                return step + QStringLiteral(": no such key");
            // From the starting 1000, "Esc /Esc* Esc*=" is stamped 1030, 1060 and 1060: the last
            // press shares the time of the release before it.
            if (!sameTime)
                m_time += 30;
            // Looked up afresh for each key, since the event before may have moved the focus or
            // closed a dialog.
            QWidget* target = QApplication::focusWidget();
            if (!target)
                return step + QStringLiteral(": no widget has the focus");
            const auto [key, modifier] = keys.value(step);
            // As on X11, each event carries the modifiers held before it.
            QKeyEvent event(release ? QEvent::KeyRelease : QEvent::KeyPress, key, m_held,
                key == Qt::Key_Escape ? QStringLiteral("\x1b") : QString(), repeat);
            event.setTimestamp(m_time);
            // Marks the event as coming from the window system. It is then passed to notify()
            // directly, because sendEvent() would clear the mark.
            QSpontaneKeyEvent::setSpontaneous(&event);
            QApplication::instance()->notify(target, &event);
            // Updated after delivery, so in "Shift Esc /Shift" the Shift press carries no
            // modifier, while Esc and the Shift release both carry Shift.
            m_held.setFlag(modifier, !release);
            // Lets work queued by this event finish before the next step looks at the focus.
            QCoreApplication::processEvents();
        }
        return QString();
    }

private:
    QWidget& m_window;
    // Advances across calls to play(), so events of a later script are not stamped earlier than
    // those of a former one.
    quint64 m_time = 1000;
    Qt::KeyboardModifiers m_held;
};

} // namespace

class TstWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void frame();
    void centredWithFrame();
    void centredWithFrameUnderX();
    void controls_data();
    void controls();
    void nonVisualParts();
    void stacking();
    void captionsAndGlyphs();
    void panelAndLabelColours();
    void logoShowsClippedPicture();
    void artworkFiles_data();
    void artworkFiles();

    void longLineInTheBox();

    void tabOrder();
    void keys_data();
    void keys();
    void escapePressAndRelease_data();
    void escapePressAndRelease();
    void escapeHeldInMessageBox_data();
    void escapeHeldInMessageBox();
    void clickAtButtonPlace();

private:
    // The window reads and writes its data file in the current directory.
    QTemporaryDir m_dir;
};

void TstWindow::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Keeps the tests away from a data file in the directory they were started from, and gives
    // them an empty address box to begin with.
    QVERIFY(QDir::setCurrent(m_dir.path()));
}

void TstWindow::frame()
{
    Window win;
    QVERIFY(win.show());
    TFormMain& w = win.w;

    QCOMPARE(w.windowTitle(), QStringLiteral("Quillmare, s.r.o. - Postwarden"));
    QVERIFY(w.isWindow());
    QCOMPARE(w.size(), QSize(716, 506));
    // Equal minimum and maximum sizes are what make the window impossible to resize.
    QCOMPARE(w.minimumSize(), QSize(716, 506));
    QCOMPARE(w.maximumSize(), QSize(716, 506));

    const Qt::WindowFlags flags = w.windowFlags();
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));

    const QImage icon = w.windowIcon().pixmap(16, 16).toImage();
    QCOMPARE(icon.size(), QSize(16, 16));
    // Both images are brought to one pixel format first, so that the comparison is about the
    // pixels and not about how each was stored.
    QCOMPARE(icon.convertToFormat(QImage::Format_ARGB32_Premultiplied),
        QImage(QStringLiteral(":/window-icon.png")).convertToFormat(QImage::Format_ARGB32_Premultiplied));

    const QRect available = w.screen()->availableGeometry();
    QTRY_VERIFY2_WITH_TIMEOUT((w.frameGeometry().center() - available.center()).manhattanLength() <= 2,
        "the window opens at the centre of the screen", 10000);
}

// Offscreen there is no window frame; under X with a window manager there is, and it is known only
// after the window is mapped. This runs centredWithFrameUnderX, in a process of its own, on an X
// server and a window manager started here.
void TstWindow::centredWithFrame()
{
    PrivateX x;
    if (!x.start(PrivateX::Manager::Openbox, m_dir.path()))
        QSKIP(qPrintable(x.whyNot()));
    // The case is chosen by name, so this string must match the slot below. The output of the
    // child process becomes the failure message.
    const PrivateX::Result r = x.runCase("centredWithFrameUnderX", m_dir.path());
    QVERIFY2(r.passed, r.output.constData());
}

void TstWindow::centredWithFrameUnderX()
{
    // As a slot of this class it is also called in an ordinary run, where there is no such server;
    // there it skips itself.
    if (!PrivateX::inChild())
        QSKIP("run by centredWithFrame, under Xvfb and a window manager");

    TFormMain w(loopbackSettings());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w, 30000));

    // The frame margins can be known before the widget's frame geometry takes them in, which
    // happens only at the next geometry change: wait for the geometry itself.
    const QRect available = w.screen()->availableGeometry();
    // A frame taller than the window shows that the title bar is already counted. Without that
    // condition, a window centred before it got its frame would pass.
    const auto framedAndCentred = [&] {
        const QRect frame = w.frameGeometry();
        return frame.height() > w.height() && w.size() == QSize(716, 506)
            && (frame.center() - available.center()).manhattanLength() <= 2;
    };
    // Describes the geometry for the failure message, so that a missing frame can be told from a
    // wrong position.
    const auto state = [&] {
        const QRect frame = w.frameGeometry();
        const QMargins margins = w.windowHandle()->frameMargins();
        return QStringLiteral("frame %1,%2 %3x%4, window %5x%6, margins %7 %8 %9 %10, on %11x%12")
            .arg(frame.x())
            .arg(frame.y())
            .arg(frame.width())
            .arg(frame.height())
            .arg(w.width())
            .arg(w.height())
            .arg(margins.left())
            .arg(margins.top())
            .arg(margins.right())
            .arg(margins.bottom())
            .arg(available.width())
            .arg(available.height());
    };
    QTRY_VERIFY2_WITH_TIMEOUT(framedAndCentred(), qPrintable(state()), 20000);
}

// Each rectangle is relative to the named parent, as QWidget::geometry() gives it.
void TstWindow::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QRect>("geometry");

    QTest::newRow("Panel1") << "Panel1"
                            << "QWidget"
                            << "TFormMain" << QRect(0, 0, 716, 72);
    // The negative origin hides the label's first 4 columns and rows: of 194x68, the panel shows
    // 190x64. logoShowsClippedPicture relies on these numbers.
    QTest::newRow("Image1") << "Image1"
                            << "QLabel"
                            << "Panel1" << QRect(-4, -4, 194, 68);
    QTest::newRow("Label1") << "Label1"
                            << "QLabel"
                            << "Panel1" << QRect(220, 11, 113, 16);
    QTest::newRow("txtMail") << "txtMail"
                             << "QLineEdit"
                             << "Panel1" << QRect(340, 7, 369, 23);
    QTest::newRow("btnCancel") << "btnCancel"
                               << "QPushButton"
                               << "Panel1" << kButtonPlace;
    QTest::newRow("btnTest") << "btnTest"
                             << "QPushButton"
                             << "Panel1" << kButtonPlace;
    QTest::newRow("smoFullLog") << "smoFullLog"
                                << "TSynMemo"
                                << "TFormMain" << QRect(90, 132, 224, 216);
    QTest::newRow("smoShortLog") << "smoShortLog"
                                 << "TSynMemo"
                                 << "TFormMain" << QRect(0, 72, 716, 434);
}

void TstWindow::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, parentName);
    QFETCH(QRect, geometry);

    Window win;
    QVERIFY(win.show());
    auto* control = win.w.findChild<QWidget*>(name);
    QVERIFY(control);
    QCOMPARE(QString::fromLatin1(control->metaObject()->className()), className);
    QVERIFY(control->parentWidget());
    // The window itself is recognised by its address and given the name used in the table; other
    // parents go by their object name.
    const QString actualParent = control->parentWidget() == &win.w ? QStringLiteral("TFormMain")
                                                                   : control->parentWidget()->objectName();
    QCOMPARE(actualParent, parentName);
    QCOMPARE(control->geometry(), geometry);
    // isVisible() does not mean uncovered: smoFullLog passes here although smoShortLog hides it
    // entirely, as stacking() checks.
    QVERIFY(control->isVisible());
    QVERIFY(control->isEnabled());
}

void TstWindow::nonVisualParts()
{
    Window win;
    QVERIFY(win.show());

    auto* colors = win.w.findChild<TSynAnySyn*>(QStringLiteral("Colors"));
    QVERIFY(colors);
    // The highlighter works on the document it is attached to, so this ties the colouring to the
    // short log; the next check makes sure that the full log has none.
    QCOMPARE(colors->document(), win.shortLog->document());
    QVERIFY(!win.w.findChild<TSynMemo*>(QStringLiteral("smoFullLog"))->document()->findChild<TSynAnySyn*>());

    QVERIFY(win.shortLog->isReadOnly());
    QVERIFY(win.w.findChild<TSynMemo*>(QStringLiteral("smoFullLog"))->isReadOnly());
}

void TstWindow::stacking()
{
    Window win;
    QVERIFY(win.show());
    TFormMain& w = win.w;
    auto* panel = w.findChild<QWidget*>(QStringLiteral("Panel1"));
    QVERIFY(panel);

    // Qt paints and hit-tests later children above earlier ones. The logs come before the panel,
    // which overlaps neither, so that Qt's focus chain begins with the short log.
    QCOMPARE(names(childWidgets(&w)),
        QStringList(
            { QStringLiteral("smoFullLog"), QStringLiteral("smoShortLog"), QStringLiteral("Panel1") }));
    // btnTest comes last and so lies above btnCancel in the place they share.
    QCOMPARE(names(childWidgets(panel)),
        QStringList({ QStringLiteral("Image1"), QStringLiteral("Label1"), QStringLiteral("txtMail"),
            QStringLiteral("btnCancel"), QStringLiteral("btnTest") }));

    // The full log lies wholly inside the short log, which covers every point of it.
    auto* fullLog = w.findChild<TSynMemo*>(QStringLiteral("smoFullLog"));
    // In numbers: the full log covers x 90 to 313 and y 132 to 347, the short log x 0 to 715 and y
    // 72 to 505.
    QVERIFY(win.shortLog->geometry().contains(fullLog->geometry()));
    const QRect full = fullLog->geometry();
    for (const QPoint& p : { full.topLeft(), full.center(), full.bottomRight() })
        QVERIFY2(isWithin(w.childAt(p), win.shortLog), qPrintable(w.childAt(p)->objectName()));

    QCOMPARE(w.childAt(kButtonPlace.center()), win.btnTest);
    // Hiding the upper button is enough to uncover the lower one; neither has to be moved.
    win.btnTest->hide();
    QCOMPARE(w.childAt(kButtonPlace.center()), win.btnCancel);
}

void TstWindow::captionsAndGlyphs()
{
    Window win;
    QVERIFY(win.show());
    TFormMain& w = win.w;

    auto* label = w.findChild<QLabel*>(QStringLiteral("Label1"));
    QCOMPARE(label->text(), QStringLiteral("Vaše emailová adresa"));
    QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(),
        "the caption fits its label");
    QVERIFY(label->fontMetrics().height() <= label->height());

    QCOMPARE(win.btnTest->text(), QStringLiteral("Spustit test"));
    QCOMPARE(win.btnCancel->text(), QStringLiteral("Zrušit"));
    QCOMPARE(w.findChild<QLineEdit*>(QStringLiteral("txtMail"))->text(), QString());

    // Neither button is a default button, so Enter clicks nothing.
    for (const QPushButton* button : { win.btnTest, win.btnCancel }) {
        QVERIFY(!button->isDefault());
        QVERIFY(!button->autoDefault());
        QVERIFY(!button->icon().isNull());
        // The 16 is the width of the glyph beside the text. The comparison is strict, so at least
        // one pixel must be left over.
        QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) + 16 < button->width(),
            "the caption and glyph fit the button");
    }

    const QImage glyph = win.btnTest->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(glyph, QImage(QStringLiteral(":/start-glyph.png")).convertToFormat(QImage::Format_ARGB32));
    const QImage cancel
        = win.btnCancel->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    // The expected icon is taken from the window's current style, so the check holds under
    // whichever style the tests run.
    QCOMPARE(cancel,
        w.style()
            ->standardIcon(QStyle::SP_DialogCancelButton)
            .pixmap(16, 16)
            .toImage()
            .convertToFormat(QImage::Format_ARGB32));
}

void TstWindow::panelAndLabelColours()
{
    Window win;
    QVERIFY(win.show());
    TFormMain& w = win.w;
    auto* panel = w.findChild<QWidget*>(QStringLiteral("Panel1"));
    auto* label = w.findChild<QLabel*>(QStringLiteral("Label1"));
    const QColor grey(40, 40, 40);

    // A plain child QWidget does not paint its palette's background by itself; without this flag
    // the grey would be set but not shown.
    QVERIFY(panel->autoFillBackground());
    QCOMPARE(panel->palette().color(QPalette::Window), grey);
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::white));
    QVERIFY(!label->autoFillBackground());

    // grab() renders the widgets into a pixmap, so other windows on the screen do not matter. The
    // size check then makes sure that one image pixel is one widget pixel, which the coordinates
    // below rely on.
    const QImage shot = w.grab().toImage();
    QCOMPARE(shot.size(), QSize(716, 506));
    // Free panel area: between the logo and the label, under the label, left of the buttons.
    for (const QPoint& p : { QPoint(200, 36), QPoint(400, 50), QPoint(540, 68), QPoint(715, 0) })
        QCOMPARE(shot.pixelColor(p), grey);

    // The label stands on the panel's grey and its letters are white.
    int brightest = 0;
    // Relative to the panel, but usable in the window's picture because the panel starts at 0,0.
    const QRect labelArea = label->geometry();
    for (int y = labelArea.top(); y <= labelArea.bottom(); ++y)
        for (int x = labelArea.left(); x <= labelArea.right(); ++x)
            brightest = std::max(brightest, qGray(shot.pixel(x, y)));
    // The threshold is below 255 because smoothing can keep thin strokes from reaching full white.
    QVERIFY2(brightest >= 240, qPrintable(QString::number(brightest)));
    QCOMPARE(shot.pixelColor(labelArea.topLeft()), grey);
    QCOMPARE(shot.pixelColor(labelArea.bottomRight()), grey);
}

void TstWindow::logoShowsClippedPicture()
{
    Window win;
    QVERIFY(win.show());
    TFormMain& w = win.w;

    const QImage logo(QStringLiteral(":/logo.png"));
    // Larger than the 194x68 label, so the picture has to be clipped on the right and at the
    // bottom too.
    QCOMPARE(logo.size(), QSize(198, 78));
    QVERIFY(logo.hasAlphaChannel());
    auto* image = w.findChild<QLabel*>(QStringLiteral("Image1"));
    QCOMPARE(image->pixmap().size(), QSize(198, 78));
    // Scaling would squeeze the whole picture into the label instead of cutting it.
    QVERIFY(!image->hasScaledContents());

    // Columns 4..193 and rows 4..67 of the picture, over the panel's grey, at the panel's top left.
    QImage expected(716, 72, QImage::Format_RGB32);
    expected.fill(QColor(40, 40, 40));
    {
        QPainter painter(&expected);
        // The source starts at 4,4 because the label lies at -4,-4: picture pixel 4,4 falls on the
        // panel's 0,0.
        painter.drawImage(QPoint(0, 0), logo, QRect(4, 4, 190, 64));
    }
    const QImage shot = w.grab(QRect(0, 0, 716, 72)).toImage().convertToFormat(QImage::Format_RGB32);
    const QRect shown(0, 0, 190, 64);
    // Blending the half-transparent edges may round differently on the two ways to the picture, so
    // a difference of 2 per channel is allowed. Outside the logo there is just flat grey, and
    // there the match must be exact.
    QVERIFY(maxChannelDifference(shot.copy(shown), expected.copy(shown)) <= 2);
    // Nothing of the picture below its control or right of it.
    QVERIFY(maxChannelDifference(shot.copy(0, 64, 200, 8), expected.copy(0, 64, 200, 8)) == 0);
    QVERIFY(maxChannelDifference(shot.copy(190, 0, 20, 64), expected.copy(190, 0, 20, 64)) == 0);

    // The visible part is not empty: the logo must read on the panel.
    int drawn = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 190; ++x)
            drawn += expected.pixelColor(x, y) != QColor(40, 40, 40);
    // At least a tenth of the area must differ from the grey: more than 1216 of 12160 pixels. An
    // empty logo would otherwise match the equally empty expected picture above.
    QVERIFY(drawn > 190 * 64 / 10);
}

void TstWindow::artworkFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("size");

    for (int size : { 16, 32, 48, 64, 128, 256 })
        QTest::addRow("postwarden-%d", size)
            << QStringLiteral("postwarden-%1.png").arg(size) << QSize(size, size);
    QTest::newRow("window-icon") << "window-icon.png" << QSize(16, 16);
    QTest::newRow("start-glyph") << "start-glyph.png" << QSize(16, 16);
    QTest::newRow("logo") << "logo.png" << QSize(198, 78);
}

void TstWindow::artworkFiles()
{
    QFETCH(QString, file);
    QFETCH(QSize, size);

    // Reads the files in the source tree, not the ones built into the program under ":/". The
    // environment variable must therefore be set; without it the path begins at "/app/resources/".
    const QString dir = qEnvironmentVariable("POSTWARDEN_SOURCE_DIR") + QStringLiteral("/app/resources/");
    const QImage image(dir + file);
    QVERIFY2(!image.isNull(), qPrintable(dir + file));
    QCOMPARE(image.size(), size);
    QCOMPARE(image.depth(), 32);
    QVERIFY(image.hasAlphaChannel());
    // The order of the choices matters: start-glyph.png is also 16 wide, so its name must be
    // tested before the width. postwarden-16.png and window-icon.png then share icon-small.svg,
    // and the larger sizes fall to icon.svg.
    QVERIFY2(QFile::exists(dir
                 + (file == QStringLiteral("logo.png")               ? QStringLiteral("logo.svg")
                         : file == QStringLiteral("start-glyph.png") ? QStringLiteral("start-glyph.svg")
                         : size.width() == 16                        ? QStringLiteral("icon-small.svg")
                                                                     : QStringLiteral("icon.svg"))),
        "each picture has its source beside it");
}

void TstWindow::longLineInTheBox()
{
    // The first line of the data file may be of any length: it reaches the box whole, the address
    // check takes it, and the next close writes it back whole.
    QString address;
    for (int i = 0; i < 19997; ++i)
        address += QStringLiteral("a.");
    address += QStringLiteral("b@x.cz");
    QCOMPARE(address.size(), 40000);
    QFile file(QStringLiteral("Postwarden.dat"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The second line is there to show that it does not come back: the file written on close holds
    // the address line alone.
    file.write(address.toUtf8() + "\r\nnext line\r\n");
    file.close();

    {
        // The window is not shown, so the box must already be filled when the constructor returns.
        TFormMain w(loopbackSettings());
        auto* box = w.findChild<QLineEdit*>(QStringLiteral("txtMail"));
        QVERIFY(box);
        QCOMPARE(box->text().size(), address.size());
        QCOMPARE(box->text(), address);
        QVERIFY(TFormMain::IsValidEmail(box->text()));
        // Called directly, since a window that was not shown gets no close from the user.
        w.FormClose();
    }
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    file.close();
    // Tests that run later expect an empty address box, so the file must not stay in the shared
    // directory.
    QVERIFY(file.remove());
    // The 40000 characters are ASCII, one byte each in UTF-8, plus two for the line end.
    QCOMPARE(written.size(), 40002);
    QCOMPARE(written, address.toUtf8() + "\r\n");
}

void TstWindow::tabOrder()
{
    Window win;
    QVERIFY(win.show());
    // No control is named to take the focus first: the first in tab order gets it.
    QTRY_COMPARE(QApplication::focusWidget(), win.shortLog);

    QStringList order { QApplication::focusWidget()->objectName() };
    // Five controls take the focus, so the fifth Tab must come back to the first; this shows that
    // the chain is closed and holds nothing else.
    for (int i = 0; i < 5; ++i) {
        // Sent to the window and not to a widget, so that Qt itself finds the focused control, as
        // for a real key.
        QTest::keyClick(win.w.windowHandle(), Qt::Key_Tab);
        // If the focus is lost, an empty name goes into the list and the comparison fails with a
        // readable result instead of a crash on null.
        order.append(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString());
    }
    QCOMPARE(order,
        QStringList({ QStringLiteral("smoShortLog"), QStringLiteral("smoFullLog"), QStringLiteral("txtMail"),
            QStringLiteral("btnTest"), QStringLiteral("btnCancel"), QStringLiteral("smoShortLog") }));
}

void TstWindow::keys_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("testShown");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("cancels");

    const QStringList focusable { QStringLiteral("smoShortLog"), QStringLiteral("smoFullLog"),
        QStringLiteral("txtMail"), QStringLiteral("btnTest"), QStringLiteral("btnCancel") };
    struct Press
    {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool cancels;
    };
    // Escape cancels only without a modifier, and neither Enter key does anything, whichever
    // control has the focus.
    const Press presses[] = {
        { "Esc", Qt::Key_Escape, Qt::NoModifier, true },
        { "Shift+Esc", Qt::Key_Escape, Qt::ShiftModifier, false },
        { "Ctrl+Esc", Qt::Key_Escape, Qt::ControlModifier, false },
        { "Alt+Esc", Qt::Key_Escape, Qt::AltModifier, false },
        { "Enter", Qt::Key_Return, Qt::NoModifier, false },
        { "keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, false },
    };
    // Gives 54 rows: five controls with btnTest shown and four with it hidden, times six presses.
    for (const bool testShown : { true, false })
        for (const QString& focus : focusable) {
            if (!testShown && focus == QStringLiteral("btnTest"))
                continue; // a hidden button takes no focus
            for (const Press& press : presses)
                QTest::addRow("%s, %s, %s", qPrintable(focus), testShown ? "btnTest shown" : "btnTest hidden",
                    press.name)
                    << focus << testShown << press.key << press.modifiers << press.cancels;
        }
}

void TstWindow::keys()
{
    QFETCH(QString, focus);
    QFETCH(bool, testShown);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, cancels);

    Window win;
    QVERIFY(win.show());
    // Set before the focus is moved, because hiding a focused button would push the focus
    // elsewhere.
    win.btnTest->setVisible(testShown);
    auto* control = win.w.findChild<QWidget*>(focus);
    QVERIFY(control);
    control->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), control);

    QSignalSpy testClicks(win.btnTest, &QPushButton::clicked);
    QSignalSpy cancelClicks(win.btnCancel, &QPushButton::clicked);
    QTest::keyClick(win.w.windowHandle(), Qt::Key(key), modifiers);

    QCOMPARE(testClicks.count(), 0);
    QCOMPARE(cancelClicks.count(), cancels ? 1 : 0);
    // A cancel writes its line to the short log and brings btnTest back even if it was hidden; any
    // other key must leave both as they were.
    if (cancels) {
        QCOMPARE(win.shortLog->lines(), QStringList { QStringLiteral("Akce zrušena uživatelem") });
        QVERIFY(win.btnTest->isVisible());
    } else {
        QCOMPARE(win.shortLog->lineCount(), 0);
        QCOMPARE(win.btnTest->isVisible(), testShown);
    }
}

void TstWindow::escapePressAndRelease_data()
{
    // A script for KeyScript.
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("clicks");

    // Stands for a key held down: 23 repeats at 30 ms are 690 ms of holding. One hold is one
    // click, however many events it brings.
    const QString held = QStringLiteral(" Esc*").repeated(23);
    // In each pair the release comes 30 ms after the event before, and the press carries the same
    // time as that release. With both marked "*", the hold can be recognised by the flag.
    const QString pairs = QStringLiteral(" /Esc* Esc*=").repeated(23);
    // Here the flag is missing, so the equal time stamp is what tells a repeat from a true release
    // followed by a new press.
    const QString unmarkedPairs = QStringLiteral(" /Esc Esc=").repeated(23);
    QTest::newRow("press and release") << "@txtMail Esc /Esc" << 1;
    QTest::newRow("two presses") << "@smoShortLog Esc /Esc Esc /Esc" << 2;
    QTest::newRow("held, auto-repeated presses")
        << (QStringLiteral("@txtMail Esc") + held + QStringLiteral(" /Esc")) << 1;
    QTest::newRow("held, auto-repeated release and press pairs")
        << (QStringLiteral("@btnTest Esc") + pairs + QStringLiteral(" /Esc")) << 1;
    // Qt marks a pair only when it finds the press already queued behind the release.
    QTest::newRow("held, release and press pairs left unmarked")
        << (QStringLiteral("@btnTest Esc") + unmarkedPairs + QStringLiteral(" /Esc")) << 1;
    // Twelve rounds of one marked and one unmarked pair: a change between the two forms within a
    // hold must not count as a new press.
    QTest::newRow("held, some pairs left unmarked") << (QStringLiteral("@smoFullLog Esc")
        + QStringLiteral(" /Esc* Esc*= /Esc Esc=").repeated(12) + QStringLiteral(" /Esc"))
                                                    << 1;
    QTest::newRow("held, presses left unmarked")
        << (QStringLiteral("@txtMail Esc") + QStringLiteral(" Esc").repeated(23) + QStringLiteral(" /Esc"))
        << 1;
    // The control that got the press is not the one that gets the release, so no click follows.
    QTest::newRow("held while the focus moves")
        << (QStringLiteral("@txtMail Esc") + held + QStringLiteral(" @smoShortLog /Esc")) << 0;
    QTest::newRow("held while the focus moves, presses left unmarked")
        << "@txtMail Esc Esc Esc @btnTest Esc Esc /Esc" << 0;
    QTest::newRow("held while the focus moves, pairs left unmarked")
        << (QStringLiteral("@txtMail Esc /Esc* Esc*= @btnTest") + unmarkedPairs + QStringLiteral(" /Esc"))
        << 0;
    QTest::newRow("focus moves between press and release") << "@txtMail Esc @btnTest /Esc" << 0;
    // What counts is that the release reaches the control that got the press; a visit elsewhere in
    // between does no harm.
    QTest::newRow("focus moves away and back") << "@txtMail Esc @btnTest @txtMail /Esc" << 1;
    // A release alone does not click: its press may have been spent on another window, such as a
    // message box closed by Escape.
    QTest::newRow("release whose press went elsewhere") << "@txtMail /Esc" << 0;
    QTest::newRow("auto-repeat whose press went elsewhere") << "@txtMail Esc* Esc* /Esc" << 0;
    QTest::newRow("pairs whose press went elsewhere")
        << (QStringLiteral("@txtMail") + pairs + QStringLiteral(" /Esc")) << 0;
    QTest::newRow("unmarked pairs whose press went elsewhere")
        << (QStringLiteral("@txtMail") + unmarkedPairs + QStringLiteral(" /Esc")) << 0;
    QTest::newRow("Shift held throughout") << "@txtMail Shift Esc /Esc /Shift" << 0;
    // The press carries no modifier but the release carries Shift, and that is enough to prevent
    // the click.
    QTest::newRow("Shift held at the release") << "@txtMail Esc Shift /Esc /Shift" << 0;
    // The hold began with Shift. The later presses come without it and without the repeat flag,
    // yet they still belong to that hold and must not start a click.
    QTest::newRow("Shift let go while Esc is held, presses left unmarked")
        << "@txtMail Shift Esc Esc /Shift Esc Esc /Esc" << 0;
    QTest::newRow("Ctrl held throughout") << "@smoFullLog Ctrl Esc /Esc /Ctrl" << 0;
    QTest::newRow("Alt held throughout") << "@btnCancel Alt Esc /Esc /Alt" << 0;
    // Shift is already out of m_held when Esc goes down, so this is a plain Escape.
    QTest::newRow("Shift released before Esc goes down") << "@txtMail Shift /Shift Esc /Esc" << 1;
}

void TstWindow::escapePressAndRelease()
{
    QFETCH(QString, script);
    QFETCH(int, clicks);

    Window win;
    QVERIFY(win.show());
    QSignalSpy cancelClicks(win.btnCancel, &QPushButton::clicked);
    KeyScript keys(win.w);
    const QString failure = keys.play(script);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    QCOMPARE(cancelClicks.count(), clicks);
    // Builds as many copies of the line as there are clicks; with 0 the log must be empty.
    QCOMPARE(win.shortLog->lines(), QStringList(clicks, QStringLiteral("Akce zrušena uživatelem")));
}

void TstWindow::escapeHeldInMessageBox_data()
{
    // What the window gets after the press closed the box, for KeyScript.
    QTest::addColumn<QString>("repeats");

    // Begins with a release because the first press was already played into the box.
    QTest::newRow("pairs") << (QStringLiteral(" /Esc* Esc*=").repeated(23) + QStringLiteral(" /Esc"));
    QTest::newRow("pairs left unmarked")
        << (QStringLiteral(" /Esc Esc=").repeated(23) + QStringLiteral(" /Esc"));
    QTest::newRow("some pairs left unmarked")
        << (QStringLiteral(" /Esc* Esc*= /Esc Esc=").repeated(12) + QStringLiteral(" /Esc"));
}

// Esc held in the box that refuses an empty address: the press answers the box, and the window,
// which gets the rest of the hold, clicks nothing.
void TstWindow::escapeHeldInMessageBox()
{
    QFETCH(QString, repeats);

    // The Window helper is not used, because its show() disconnects the start slot, and here that
    // slot has to run to open the box.
    TFormMain w(loopbackSettings());
    auto* btnTest = w.findChild<QPushButton*>(QStringLiteral("btnTest"));
    auto* btnCancel = w.findChild<QPushButton*>(QStringLiteral("btnCancel"));
    auto* shortLog = w.findChild<TSynMemo*>(QStringLiteral("smoShortLog"));
    QVERIFY(btnTest && btnCancel && shortLog);
    // An empty address makes the start button open the refusing box instead of beginning a run.
    w.findChild<QLineEdit*>(QStringLiteral("txtMail"))->clear();
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QSignalSpy cancelClicks(btnCancel, &QPushButton::clicked);

    // One player serves both the box and the window, so the times of the second script continue
    // from the press that closed the box.
    KeyScript keys(w);
    QString boxTitle;
    QString pressFailure;
    // click() does not return while the box is open, so the key must come from a timer, which
    // keeps firing in the box's own event loop.
    QTimer poll;
    connect(&poll, &QTimer::timeout, &w, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Keys go to the focused widget, so wait until the box is active and the focus is inside
        // it; until then, try again at the next tick.
        if (!box || !box->isActiveWindow() || !QApplication::focusWidget()
            || QApplication::focusWidget()->window() != box)
            return;
        // Stopped first, because play() processes events and the timer could otherwise call this
        // function again from within itself.
        poll.stop();
        boxTitle = box->windowTitle();
        pressFailure = keys.play(QStringLiteral("Esc"));
        // If Escape did not close the box, close it here, so that click() returns and the test
        // fails with a message instead of hanging.
        if (box->isVisible()) {
            pressFailure += QStringLiteral(" the box stayed open");
            box->reject();
        }
    });
    poll.start(10);
    btnTest->click();
    QVERIFY2(pressFailure.isEmpty(), qPrintable(pressFailure));
    // Also proves that the timer found a box at all; otherwise the title would still be empty.
    QCOMPARE(boxTitle, QStringLiteral("Chyba"));

    // As a window manager does, the window has the focus again once the box is gone.
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // An active window may still be without a focused widget, and KeyScript gives up when there is
    // none.
    QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->window() == &w);
    const QString failure = keys.play(repeats);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    // Four views of one result: no click, no cancel flag, no log line, and the start button still
    // in its place.
    QCOMPARE(cancelClicks.count(), 0);
    QVERIFY(!w.Cancelled);
    QCOMPARE(shortLog->lineCount(), 0);
    QVERIFY(btnTest->isVisible());
}

void TstWindow::clickAtButtonPlace()
{
    Window win;
    QVERIFY(win.show());
    QSignalSpy testClicks(win.btnTest, &QPushButton::clicked);
    QSignalSpy cancelClicks(win.btnCancel, &QPushButton::clicked);
    // Mouse positions for the window's handle are window coordinates, while kButtonPlace is
    // relative to the panel.
    const QPoint place = win.btnTest->parentWidget()->mapTo(&win.w, kButtonPlace.center());

    // Sent to the window, not to a button, so Qt's own hit test decides which of the two stacked
    // buttons gets the click.
    QTest::mouseClick(win.w.windowHandle(), Qt::LeftButton, Qt::NoModifier, place);
    QCOMPARE(testClicks.count(), 1);
    QCOMPARE(cancelClicks.count(), 0);

    win.btnTest->hide();
    // The same point again: with btnTest hidden, the click falls to btnCancel, and the count of
    // start clicks stays at 1.
    QTest::mouseClick(win.w.windowHandle(), Qt::LeftButton, Qt::NoModifier, place);
    QCOMPARE(testClicks.count(), 1);
    QCOMPARE(cancelClicks.count(), 1);
    QCOMPARE(win.shortLog->lines(), QStringList { QStringLiteral("Akce zrušena uživatelem") });
    // Cancelling shows the start button again, so the place is back in its first state.
    QVERIFY(win.btnTest->isVisible());
}

QTEST_MAIN(TstWindow)
#include "tst_window.moc"
