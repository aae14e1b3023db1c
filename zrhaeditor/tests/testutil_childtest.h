#ifndef TESTUTIL_CHILDTEST_H
#define TESTUTIL_CHILDTEST_H

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>

// One test function of this program run again in a child process, for a
// case that changes the process for good or may end it (a signal's
// disposition, a resource limit). The child finds the given variables in
// its environment, by which the test tells which side it runs on.
struct ChildTest
{
    bool passed = false;
    bool skipped = false;
    QByteArray output;
};

inline ChildTest runTestInChild(const QString& function, const QProcessEnvironment& variables)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(variables);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Under the folder's test runner the test is named first.
    QStringList arguments{function};
    const QString test = QFileInfo(QCoreApplication::arguments().constFirst()).fileName();
    if (QFileInfo(QCoreApplication::applicationFilePath()).fileName() != test)
        arguments.prepend(test);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    ChildTest run;
    const bool ended = child.waitForFinished(300000);
    run.output = child.readAll();
    const QString text = QString::fromLocal8Bit(run.output);
    const auto reported = [&text, &function](const char* verdict) {
        return text.contains(QRegularExpression(
                QStringLiteral("^%1 *: \\w+::%2\\(\\)").arg(QLatin1String(verdict), function),
                QRegularExpression::MultilineOption));
    };
    run.skipped = reported("SKIP");
    run.passed = ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0
        && reported("PASS");
    return run;
}

#endif
