#include "MainForm/TFormMain.h"

#include "platform/Exceptions.h"
#include "reporting/JsonXmlMapping.h"
#include "reporting/THttpXmlCall.h"
#include "reporting/TReporterService.h"
#include "reporting/XmlRequestWriter.h"
#include "ui_TFormMain.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QVariant>

#include <exception>

namespace {

// The dialog opens with the name chosen last, also after a cancel and in a later run.
const char* const kChosenFileName = "chosenFileName";

// Opens the dialog on fileName. QFileDialog cannot select a file in a folder that does not exist (it
// turns the name into a path below the current folder), so select it relative to its nearest
// existing folder, which gives back the same path.
void presetFileName(QFileDialog* dialog, const QString& fileName)
{
    QString folder = QFileInfo(fileName).absolutePath();
    while (!QFileInfo(folder).isDir()) {
        const QString up = QFileInfo(folder).path();
        if (up == folder)
            break;
        folder = up;
    }
    dialog->setDirectory(folder);
    dialog->selectFile(QDir(folder).relativeFilePath(fileName));
}

} // namespace

void TFormMain::SendReport(bool status)
{
    AddShortLine(QStringLiteral("Odesílám report na server ... "));
    AddFullLine(QStringLiteral("Sending report ... "));

    QString failure;
    try {
        TReporterService service(m_settings.ReportServiceUrl, m_settings.Limits);
        // Read after the two lines above, so that the posted logs end with them.
        const QString simpleLog = EncodeBase64(ui->smoShortLog->wholeText());
        const QString fullLog = EncodeBase64(ui->smoFullLog->wholeText());
        const QString mail = EncodeBase64(ui->txtMail->text());
        const QString answer = service.SendInfo(status, mail, simpleLog, fullLog);
        AppendShort(answer);
        AppendFull(QStringLiteral("response: ") + answer);
        return;
    } catch (const std::exception& e) {
        failure = exceptionText(e);
    } catch (...) {
        failure = QStringLiteral("Exception: unknown failure");
    }

    AppendShort(QStringLiteral("Chyba"));
    AddFullLine(failure);
    OfferSaveReport(status);
}

void TFormMain::OfferSaveReport(bool status)
{
    const QString caption = QStringLiteral("Otázka");
    if (MessageBox(
            QStringLiteral("Přejete si uložit report do souboru?"), caption, MB_YESNO | MB_ICONQUESTION)
        != IDYES)
        return;

    QFileDialog* dialog = saveDialog();
    for (;;) {
        const QString lastName = dialog->property(kChosenFileName).toString();
        if (!lastName.isEmpty())
            presetFileName(dialog, lastName);
        if (dialog->exec() != QDialog::Accepted)
            return;
        const QStringList chosen = dialog->selectedFiles();
        if (chosen.isEmpty())
            return;
        const QString fileName = chosen.first();
        dialog->setProperty(kChosenFileName, fileName);

        if (SaveReport(fileName, status))
            return;
        if (MessageBox(
                QStringLiteral("Soubor se nepodařilo uložit. Opakovat?"), caption, MB_YESNO | MB_ICONQUESTION)
            == IDNO)
            return;
    }
}

bool TFormMain::SaveReport(const QString& fileName, bool status)
{
    try {
        const QString simpleLog = EncodeBase64(ui->smoShortLog->wholeText());
        const QString fullLog = EncodeBase64(ui->smoFullLog->wholeText());
        const QString mail = EncodeBase64(ui->txtMail->text());
        const QJsonObject record = BuildReport(status, mail, simpleLog, fullLog);

        QDomElement data;
        const QDomDocument document = THttpXmlCall::CreateRequest(QStringLiteral("SendInfo"), data);
        JsonToXml(record, data, true);
        XmlRequestWriter::toFile(document, fileName);

        AddShortLine(QStringLiteral("Report byl uložen do souboru"));
        AddShortLine(u'"' + fileName + u'"');
        return true;
    } catch (...) {
        // A failed save only leads to the retry question; nothing is logged.
        return false;
    }
}

QString TFormMain::EncodeBase64(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}
