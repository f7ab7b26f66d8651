/*
 * A repeating timer looks for the active modal widget and, if it is a message box or file dialog,
 * records it and answers it with the first queued answer. One tick handles at most one dialog, and
 * other modal widgets are left alone.
 */
#include "ModalDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>

ModalDriver::ModalDriver()
{
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, &ModalDriver::poll);
    m_timer.start();
}

void ModalDriver::answerMessageBox(QMessageBox::StandardButton button)
{
    m_answers.append({ false, button, {} });
}

void ModalDriver::answerFileDialog(const QString& fileName)
{
    m_answers.append({ true, QMessageBox::NoButton, fileName });
}

void ModalDriver::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    // With nothing queued, an open dialog stays open.
    if (!modal || m_answers.isEmpty())
        return;

    auto* box = qobject_cast<QMessageBox*>(modal);
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (!box && !dialog)
        return;
    // The unmatched answer is used up too, so later answers keep their place in the order.
    if (m_answers.first().fileDialog != bool(dialog)) {
        // Not the window the test expected: close it, so the test fails instead of hanging.
        Seen s;
        s.title = modal->windowTitle();
        s.isFileDialog = bool(dialog);
        seen.append(s);
        m_answers.removeFirst();
        static_cast<QDialog*>(modal)->reject();
        return;
    }

    if (box) {
        const Answer answer = m_answers.takeFirst();
        Seen s;
        s.text = box->text();
        s.title = box->windowTitle();
        s.icon = box->icon();
        s.buttons = box->standardButtons();
        if (QPushButton* def = box->defaultButton())
            s.defaultButton = box->standardButton(def);
        seen.append(s);
        // A box without the wanted button is rejected, so that it does not go on blocking the
        // test.
        if (QAbstractButton* b = box->button(answer.button))
            b->click();
        else
            box->reject();
        return;
    }
    const Answer answer = m_answers.takeFirst();
    Seen s;
    s.isFileDialog = true;
    s.title = dialog->windowTitle();
    // Read before selectFile() below replaces the name the dialog opened with.
    const QStringList selected = dialog->selectedFiles();
    s.fileDialogStartName = selected.isEmpty() ? QString() : selected.first();
    seen.append(s);
    if (answer.fileName.isEmpty()) {
        dialog->reject();
        return;
    }
    // The name field has the focus and wins over selectFile(), so fill it in as a user would.
    dialog->selectFile(answer.fileName);
    if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        edit->setText(answer.fileName);
    // accept() is protected in QFileDialog but public in QDialog; being virtual, the call still
    // runs the file dialog's own version.
    static_cast<QDialog*>(dialog)->accept();
}
