/*
 * Checks that a ZrTimeMeasure logs its running time once, when it is destroyed. The tests let a
 * measure die at the end of an inner scope or with its parent, and then read what the shared
 * m_logger recorded. loggedMsec turns such a line back into a number, so the tests can compare it
 * with the time they slept.
 */
#include "recordinglogger.h"
#include "zrtimemeasure.h"

#include <QRegularExpression>
#include <QThread>
#include <QTest>

#include <memory>

namespace {

using Zr::ZrTimeMeasure;

// The milliseconds of a "%1 running time is %2 msec" line of the given name; -1 otherwise.
double loggedMsec(const QString& message, const QString& name)
{
    // The name is escaped so that its punctuation is matched literally, and the number may have an
    // exponent, as in 1e+03. "loading running time is 20.5 msec" with the name "loading" gives
    // 20.5.
    const QRegularExpression pattern(QStringLiteral("^%1 running time is ([0-9.e+-]+) msec$")
                                             .arg(QRegularExpression::escape(name)));
    const QRegularExpressionMatch match = pattern.match(message);
    bool ok = false;
    // ok stays false without a match and turns false for text such as "1.2.3", so both give -1.
    const double value = match.hasMatch() ? match.captured(1).toDouble(&ok) : -1.0;
    return ok ? value : -1.0;
}

class tst_TimeMeasure : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void logsItsRunningTimeOnce_data();
    void logsItsRunningTimeOnce();
    void sameNameLogsUnderTwoNames();
    void levelPassesUnchanged_data();
    void levelPassesUnchanged();
    void readingDoesNotRestart();
    void parentDestructionLogs();

private:
    // A member, so it outlives the measures that log to it from their destruction.
    RecordingLogger m_logger;
};

void tst_TimeMeasure::init()
{
    // The same recorder serves all tests and rows; lines left from an earlier one would spoil the
    // counts.
    m_logger.clear();
}

void tst_TimeMeasure::logsItsRunningTimeOnce_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << QStringLiteral("loading");
    // Placeholders in a name are text, not slots for the time.
    QTest::newRow("placeholders") << QStringLiteral("copy %2 of %1");
}

void tst_TimeMeasure::logsItsRunningTimeOnce()
{
    QFETCH(QString, name);
    {
        ZrTimeMeasure measure(name, QtInfoMsg);
        measure.setLogger(&m_logger);
        QThread::msleep(20);
        QVERIFY(m_logger.entries().isEmpty());
    }
    const QList<RecordingLogger::Entry> entries = m_logger.entries();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().type, QtInfoMsg);
    // Only a lower bound is checked, since a sleep may last longer than asked.
    QVERIFY2(loggedMsec(entries.first().message, name) >= 20.0,
             qPrintable(entries.first().message));
    QCOMPARE(ZrTimeMeasure::className(), QStringLiteral("ZrTimeMeasure"));
}

void tst_TimeMeasure::sameNameLogsUnderTwoNames()
{
    {
        ZrTimeMeasure first(QStringLiteral("step"), QtInfoMsg);
        ZrTimeMeasure second(QStringLiteral("step"), QtInfoMsg);
        first.setLogger(&m_logger);
        second.setLogger(&m_logger);
        QCOMPARE(second.name(), QStringLiteral("step00001"));
    }
    // Locals are destroyed in reverse order, so the second measure logs first.
    const QStringList lines = m_logger.messages(QtInfoMsg);
    QCOMPARE(lines.size(), 2);
    QVERIFY(loggedMsec(lines.at(0), QStringLiteral("step00001")) >= 0.0);
    QVERIFY(loggedMsec(lines.at(1), QStringLiteral("step")) >= 0.0);
}

void tst_TimeMeasure::levelPassesUnchanged_data()
{
    QTest::addColumn<QtMsgType>("level");
    QTest::newRow("debug") << QtDebugMsg;
    QTest::newRow("info") << QtInfoMsg;
    QTest::newRow("warning") << QtWarningMsg;
    QTest::newRow("critical") << QtCriticalMsg;
}

void tst_TimeMeasure::levelPassesUnchanged()
{
    QFETCH(QtMsgType, level);
    {
        ZrTimeMeasure measure(QStringLiteral("levelled"), level);
        measure.setLogger(&m_logger);
        QCOMPARE(measure.logLevel(), level);
    }
    QCOMPARE(m_logger.entries().size(), 1);
    QCOMPARE(m_logger.entries().first().type, level);
    QVERIFY(m_logger.entries().first().function.contains(QStringLiteral("ZrTimeMeasure")));
}

void tst_TimeMeasure::readingDoesNotRestart()
{
    {
        ZrTimeMeasure measure(QStringLiteral("reading"), QtInfoMsg);
        measure.setLogger(&m_logger);
        QThread::msleep(10);
        const qint64 first = measure.elapseTime().elapsed();
        QVERIFY(first >= 10);
        QThread::msleep(10);
        // Had the first reading restarted the clock, this one would be near 10 instead of 20 or
        // more.
        QVERIFY(measure.elapseTime().elapsed() >= first + 10);
    }
    // value(0) gives an empty string if nothing was logged, which loggedMsec turns into -1, so the
    // check fails without an index out of range.
    QVERIFY(loggedMsec(m_logger.messages(QtInfoMsg).value(0), QStringLiteral("reading")) >= 20.0);
}

void tst_TimeMeasure::parentDestructionLogs()
{
    auto parent = std::make_unique<QObject>();
    auto* measure = new ZrTimeMeasure(QStringLiteral("child"), QtWarningMsg, parent.get());
    measure->setLogger(&m_logger);
    QVERIFY(m_logger.entries().isEmpty());
    // Deletes the measure as a child; no other code here deletes it.
    parent.reset();
    QCOMPARE(m_logger.messages(QtWarningMsg).size(), 1);
    QVERIFY(loggedMsec(m_logger.messages(QtWarningMsg).first(), QStringLiteral("child")) >= 0.0);
}

#include "tst_timemeasure.moc"

} // namespace

QTEST_GUILESS_MAIN(tst_TimeMeasure)
