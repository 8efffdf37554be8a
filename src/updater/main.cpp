#include "Form1.h"

#include <QApplication>

// Sorvendel installs an update of Lumeno3: started in the program's folder, beside the payload.
int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    Form1 form(QCoreApplication::applicationDirPath());
    form.show();
    return app.exec();
}
