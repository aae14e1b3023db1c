#include "zrhaeditor.h"
#include "zrhaeditorpaths.h"
#include "zrlogger.h"

#include <QApplication>
#include <QDir>
#include <QResource>

namespace {
// An exit status keeps only its low byte: 44 is what the shell has always
// seen of this failure, so scripts that test for it keep working.
constexpr int initFailedExitCode = 44;
}

int main(int argc, char** argv)
{
    zrHAEditor::setUpProcess();
    QApplication application(argc, argv);
    // Every relative path (configuration, resources, log) is the program's.
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    // An installed program's folder is not the user's to write.
    Zr::ZrLogger::globalInstance()->setFilePath(zrHAEditorPaths::logFolder());
    // Optional: the compiled-in resources are there in any case.
    QResource::registerResource(QStringLiteral("./zrhaeditor.rcc"));

    zrHAEditor window;
    window.show();
    if (!window.init())
        return initFailedExitCode;
    return application.exec();
}
