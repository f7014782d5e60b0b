// "Export as cue/bin…": the save dialog, the question before replacing a
// file, and the export with its progress dialog (mount/container_export.h).

#include <QFileDialog>
#include <QProgressDialog>
#include <QTimer>

#include "host/drives/dos_path.h"
#include "mount/container_export.h"
#include "mount/gui/image_view.h"
#include "mount/gui/main_frame.h"
#include "mount/mount_doc.h"
#include "mount/strings.h"

namespace mount::gui {

namespace {

constexpr int kProgressSteps = 1000;

}  // namespace

void CMainFrame::exportCommand() {
    const CContainerEntry* entry = m_doc.Entry(m_imageView->CurrentItem());
    if (!entry) return;
    const std::string dosPath = entry->m_path;
    const auto container = host::DosPath::toHost(dosPath);
    if (!container) {
        m_ports.messages->show(ExportFailedText(dosPath, dosPath + " cannot be found"), kAppName,
                               host::MB_OK | host::MB_ICONSTOP);
        return;
    }
    QFileDialog dialog(this, QString::fromUtf8(kExportDialogTitle),
                       QString::fromStdString(DefaultCuePath(*container).string()), QString::fromUtf8(kExportFilter));
    // Qt's own dialog: the same on every desktop. It asks before replacing the cue sheet.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix("cue");
    if (showDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const std::filesystem::path cue = CuePathFor(dialog.selectedFiles().front().toStdString());
    const auto existing = ExistingExportFiles(cue);
    for (const std::filesystem::path& file : existing) {
        if (file == cue) continue;  // the dialog asked already
        if (m_ports.messages->show(ReplaceQuestion(file), kAppName, host::MB_YESNO | host::MB_ICONQUESTION) != host::IDYES)
            return;
    }
    runExport(*container, dosPath, cue, !existing.empty());
}

bool CMainFrame::runExport(const std::filesystem::path& container, const std::string& dosPath,
                           const std::filesystem::path& cue, bool replace) {
    QProgressDialog progress(QString::fromStdString(ExportProgressText(dosPath, cue)), QString::fromUtf8("Cancel"), 0,
                             kProgressSteps, this);
    progress.setWindowTitle(QString::fromUtf8(kExportDialogTitle));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    ContainerExport job(container, cue, replace);
    // Cancel answers at once: the dialog goes, and the export stops after
    // the piece it is writing, removing what it wrote.
    connect(&progress, &QProgressDialog::canceled, &progress, [&job] { job.cancel(); });
    QTimer poll;
    connect(&poll, &QTimer::timeout, &progress, [&] {
        const auto [done, total] = job.progress();
        if (total) progress.setValue(static_cast<int>(done * kProgressSteps / total));
        if (job.finished()) progress.accept();
    });
    poll.start(50);
    if (!job.finished()) progress.exec();
    poll.stop();
    const container::Status& status = job.wait();
    if (!status && !job.cancelled())
        m_ports.messages->show(ExportFailedText(cue, status.message()), kAppName, host::MB_OK | host::MB_ICONSTOP);
    return status.ok();
}

}  // namespace mount::gui
