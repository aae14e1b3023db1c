#include "zrhaeditor.h"

#include <QApplication>
#include <QDir>
#include <QResource>

namespace {
constexpr int initFailedExitCode = 300;
}

int main(int argc, char** argv)
{
    zrHAEditor::setUpProcess();
    QApplication application(argc, argv);
    // Every relative path (configuration, resources, log) is the program's.
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    // Optional: the compiled-in resources are there in any case.
    QResource::registerResource(QStringLiteral("./zrhaeditor.rcc"));

    zrHAEditor window;
    window.show();
    if (!window.init())
        return initFailedExitCode;
    return application.exec();
}
