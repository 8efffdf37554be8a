#include "platform/ui/Printing.h"

#include "platform/errors/AppError.h"
#include "platform/files/Files.h"
#include "platform/ui/Seam.h"
#include "platform/ui/Ui.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryFile>

namespace ui {

namespace {

QPrinter* g_printer = nullptr;

void dropPrinter() {
    delete g_printer;
    g_printer = nullptr;
}

[[noreturn]] void printError(const QString& what) {
    throw err::AppError(err::FileAccess, err::description(err::FileAccess) + QStringLiteral(" (") + what +
                                             QStringLiteral(")"));
}

} // namespace

QPrinter& sharedPrinter() {
    if (!g_printer) {
        g_printer = new QPrinter(QPrinter::HighResolution);
        g_printer->setPageSize(QPageSize(QPageSize::A4));
        g_printer->setPageOrientation(QPageLayout::Portrait);
        g_printer->setFullPage(true);
        qAddPostRoutine(dropPrinter);
    }
    return *g_printer;
}

bool printerInstalled() {
    if (detail::seam())
        return detail::seam()->printerInstalled();
    return !QPrinterInfo::availablePrinterNames().isEmpty();
}

struct PrintJob::Impl {
    QWidget* parent;
    QString name;
    QString pdfFolder;
    QPageLayout::Orientation orientation;
    QPainter painter;
    QString pdfTarget;
    QString pdfTemporary;
    bool started = false;

    void dropTemporary() {
        if (!pdfTemporary.isEmpty())
            QFile::remove(pdfTemporary);
        pdfTemporary.clear();
    }

    // The PDF is drawn into a temporary file beside its target, so that the target is replaced in
    // one step and only by a finished sheet.
    bool choosePdf(QPrinter& printer) {
        FileBox box;
        box.title = QStringLiteral("Print to File");
        box.folder = pdfFolder;
        box.fileName = name + QStringLiteral(".pdf");
        box.filter = QStringLiteral("PDF files (*.pdf);;All files (*)");
        box.mustExist = false;
        box.confirmOverwrite = true;
        pdfTarget = getSaveFileName(parent, box);
        if (pdfTarget.isEmpty())
            return false;
        QTemporaryFile temporary(QFileInfo(pdfTarget).absolutePath() + QStringLiteral("/.print-XXXXXX.pdf"));
        temporary.setAutoRemove(false);
        if (!temporary.open())
            printError(pdfTarget);
        pdfTemporary = temporary.fileName();
        temporary.close();
        // A new PDF is readable as any document the user saves; a replaced one keeps its own rights.
        QFile::setPermissions(pdfTemporary,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdfTemporary);
        return true;
    }

    void end(QPrinter& printer) {
        started = false;
        if (painter.isActive())
            painter.end();
        printer.setOutputFileName(QString());
    }
};

PrintJob::PrintJob(QWidget* parent, const QString& name, const QString& pdfFolder,
                   QPageLayout::Orientation orientation)
    : d(std::make_unique<Impl>()) {
    d->parent = parent;
    d->name = name;
    d->pdfFolder = pdfFolder;
    d->orientation = orientation;
}

PrintJob::~PrintJob() {
    if (d->started)
        abort();
    d->dropTemporary();
}

void PrintJob::setOrientation(QPageLayout::Orientation orientation) {
    d->orientation = orientation;
    printer().setPageOrientation(orientation);
}

bool PrintJob::begin() {
    QPrinter& p = printer();
    if (printerInstalled()) {
        if (p.outputFormat() != QPrinter::NativeFormat)
            p.setOutputFormat(QPrinter::NativeFormat);
    } else if (!d->choosePdf(p)) {
        return false;
    }
    p.setPageOrientation(d->orientation);
    p.setFullPage(true);
    if (!d->painter.begin(&p)) {
        d->end(p);
        d->dropTemporary();
        printError(d->pdfTarget.isEmpty() ? p.printerName() : d->pdfTarget);
    }
    d->started = true;
    return true;
}

QPainter& PrintJob::painter() {
    return d->painter;
}

QPrinter& PrintJob::printer() {
    return sharedPrinter();
}

void PrintJob::newPage() {
    if (!printer().newPage())
        printError(d->pdfTarget.isEmpty() ? printer().printerName() : d->pdfTarget);
}

void PrintJob::finish() {
    if (!d->started)
        return;
    const bool ended = d->painter.end();
    d->end(printer());
    if (!ended) {
        d->dropTemporary();
        printError(d->pdfTarget.isEmpty() ? printer().printerName() : d->pdfTarget);
    }
    if (d->pdfTemporary.isEmpty())
        return;
    try {
        files::replaceFile(d->pdfTemporary, d->pdfTarget);
    } catch (...) {
        d->dropTemporary();
        throw;
    }
    d->pdfTemporary.clear();
}

void PrintJob::abort() {
    if (d->started)
        printer().abort();
    d->end(printer());
    d->dropTemporary();
}

} // namespace ui
