#pragma once

#include <QPageLayout>
#include <QString>
#include <memory>

class QPainter;
class QPrinter;
class QWidget;

// Printing. Everything the program prints goes through one shared printer and a print job:
//
//     ui::PrintJob job(parent, QStringLiteral("REF"), g_DataFolder, QPageLayout::Portrait);
//     if (!job.begin())
//         return;                       // the user cancelled the PDF's name: nothing is printed
//     ... draw on job.painter(), job.newPage() between pages ...
//     job.finish();                     // or job.abort(): nothing reaches the paper or the file
//
// Where no printer is installed the job prints to a PDF file whose name the save box asks for (in
// the folder given, "<name>.pdf", with the overwrite question). The PDF is written beside its target
// and put in place only by finish(), so an aborted job or a failure leaves an existing file as it was.
namespace ui {

// The program's one printer: A4 portrait, full page (the painter's origin is the paper's corner),
// unless the user chose otherwise in Print Setup.
QPrinter& sharedPrinter();

// True when the machine has a printer to print on; otherwise jobs print to PDF files.
bool printerInstalled();

// What a print reports its progress to (the print window shows it as "n% complete" and a bar).
class PrintProgress {
public:
    virtual ~PrintProgress() = default;
    // percent: how much of the work is done, 0 to 100.
    virtual void showProgress(double percent) = 0;
};

class PrintJob {
public:
    // name: what is printed ("REF", "GRAPH"); it names the proposed PDF file.
    PrintJob(QWidget* parent, const QString& name, const QString& pdfFolder,
             QPageLayout::Orientation orientation);
    // A job neither finished nor aborted is aborted.
    ~PrintJob();
    PrintJob(const PrintJob&) = delete;
    PrintJob& operator=(const PrintJob&) = delete;

    // Turns the page before the job begins (the printer shows the page's size in it at once).
    void setOrientation(QPageLayout::Orientation orientation);
    // Starts the job on the shared printer. False when the user cancelled the PDF file's name.
    // Throws err::AppError when the printer or the file cannot be started.
    bool begin();
    QPainter& painter();
    QPrinter& printer();
    // Starts the next page. Throws err::AppError when the printer refuses.
    void newPage();
    // Ends the job: the printer takes it, or the PDF is put in place. Throws err::AppError on failure
    // (nothing is then left half-written). Called again after a failure (Retry at the error prompt),
    // it writes the PDF again; a job the printer refused cannot be sent again, and it says so.
    void finish();
    // Discards the job: a printer drops it, a PDF is not written.
    void abort();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace ui
