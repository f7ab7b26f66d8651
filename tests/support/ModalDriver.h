#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QTimer>

// Answers the modal dialogs that a test provokes, in the order queued, and records what each
// message box said. Modal boxes block in their own event loop; the driver's timer runs inside it.
//
//   ModalDriver modal;
//   modal.answerMessageBox(QMessageBox::Yes);
//   modal.answerFileDialog(dir.filePath("report.xml")); // an empty name cancels the dialog
//   window.SendReport(true);
//   QCOMPARE(modal.seen.at(0).title, "Otázka");
class ModalDriver : public QObject
{
    Q_OBJECT

public:
    struct Seen
    {
        QString text;
        QString title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        QString fileDialogStartName; // for a file dialog: the name it opened with
        bool isFileDialog = false;
    };

    ModalDriver();

    void answerMessageBox(QMessageBox::StandardButton button);
    void answerFileDialog(const QString& fileName);

    QList<Seen> seen;
    int pending() const { return int(m_answers.size()); }

private:
    void poll();

    struct Answer
    {
        bool fileDialog;
        QMessageBox::StandardButton button;
        QString fileName;
    };
    QList<Answer> m_answers;
    QTimer m_timer;
};
