#include "platform/ui/Printing.h"

#include "platform/errors/AppError.h"
#include "platform/files/Files.h"
#include "platform/ui/Seam.h"
#include "platform/ui/Ui.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>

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
    // Without a printer the sheet is drawn by a PDF writer into memory, and the finished PDF goes
    // through a work file beside its target (made when the job begins, so that a folder that cannot
    // take it is told before the sheet is drawn): Qt's PDF engine does not report a write that failed,
    // the work file does, and the target is replaced in one step and only by a finished sheet. The
    // PDF is kept until it is in place, so that a finish retried after a failed write (a full disk
    // that was given room) writes it again; the sheet it is drawn from is held whole anyway.
    std::unique_ptr<files::WorkFile> pdfFile;
    QByteArray pdfBytes;
    std::unique_ptr<QBuffer> pdfBuffer;
    std::unique_ptr<QPdfWriter> pdfWriter;
    bool started = false;
    bool pdfDrawn = false;      // the whole PDF is in pdfBytes, not yet in place
    bool printerFailed = false; // the printer refused the finished job

    QPagedPaintDevice& device(QPrinter& printer) {
        return pdfWriter ? static_cast<QPagedPaintDevice&>(*pdfWriter) : printer;
    }

    QString deviceName(QPrinter& printer) const {
        return pdfTarget.isEmpty() ? printer.printerName() : pdfTarget;
    }

    void dropPdf() {
        pdfWriter.reset();
        pdfBuffer.reset();
        pdfFile.reset();
        pdfBytes = QByteArray();
        pdfDrawn = false;
    }

    // Puts the drawn PDF in place; after a failure it is kept for another try.
    void writePdf() {
        try {
            if (!pdfFile)
                pdfFile = std::make_unique<files::WorkFile>(pdfTarget);
            pdfFile->write(pdfBytes);
            pdfFile->commit();
        } catch (...) {
            pdfFile.reset();
            throw;
        }
        dropPdf();
    }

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
        files::removeWorkFiles(QFileInfo(pdfTarget).absolutePath());
        pdfFile = std::make_unique<files::WorkFile>(pdfTarget);
        pdfBuffer = std::make_unique<QBuffer>(&pdfBytes);
        pdfBuffer->open(QIODevice::WriteOnly);
        pdfWriter = std::make_unique<QPdfWriter>(pdfBuffer.get());
        // The shared printer still gives the page its size, orientation and resolution.
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString());
        return true;
    }

    void startPdfPage(QPrinter& printer) {
        pdfWriter->setResolution(printer.resolution());
        pdfWriter->setPageLayout(printer.pageLayout());
        pdfWriter->setTitle(printer.docName());
        pdfWriter->setCreator(printer.creator());
    }

    void end() {
        started = false;
        if (painter.isActive())
            painter.end();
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
    d->dropPdf();
}

void PrintJob::setOrientation(QPageLayout::Orientation orientation) {
    d->orientation = orientation;
    printer().setPageOrientation(orientation);
    if (d->pdfWriter)
        d->pdfWriter->setPageOrientation(orientation);
}

bool PrintJob::begin() {
    d->dropPdf();
    d->printerFailed = false;
    QPrinter& p = printer();
    if (printerInstalled()) {
        if (p.outputFormat() != QPrinter::NativeFormat)
            p.setOutputFormat(QPrinter::NativeFormat);
    } else {
        try {
            if (!d->choosePdf(p))
                return false;
        } catch (...) {
            d->dropPdf();
            throw;
        }
    }
    p.setPageOrientation(d->orientation);
    p.setFullPage(true);
    if (d->pdfWriter)
        d->startPdfPage(p);
    if (!d->painter.begin(&d->device(p))) {
        d->end();
        d->dropPdf();
        printError(d->deviceName(p));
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
    if (!d->device(printer()).newPage())
        printError(d->deviceName(printer()));
}

// A finish retried after a failure writes the PDF again; a printer that refused the job cannot be
// given it again, and a retry says so.
void PrintJob::finish() {
    if (d->started) {
        const bool ended = d->painter.end();
        d->end();
        if (!ended) {
            d->printerFailed = !d->pdfWriter;
            d->dropPdf();
            printError(d->deviceName(printer()));
        }
        if (!d->pdfWriter)
            return;
        d->pdfWriter.reset(); // the writer's last bytes reach the buffer
        d->pdfBuffer.reset();
        d->pdfDrawn = true;
    } else if (!d->pdfDrawn) {
        if (d->printerFailed)
            throw err::AppError(err::PrinterError,
                                QStringLiteral("The printer %1 did not take the sheet, and it cannot be sent "
                                               "again. Print the sheet again.")
                                    .arg(printer().printerName()));
        return;
    }
    d->writePdf();
}

void PrintJob::abort() {
    if (d->started && !d->pdfWriter)
        printer().abort();
    d->end();
    d->dropPdf();
    d->printerFailed = false;
}

} // namespace ui
