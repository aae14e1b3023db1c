/*
 * Tests how an opcode table accepts commands and how the processor base finds one by its first
 * byte, passes the bytes after it to a handler and returns the instruction's length. A failed
 * execution returns -1, is logged and is kept as a hardware issue that blocks further instructions
 * until it is reset. A minimal subclass opens the base to the tests, and a small receiver records
 * what handlers are given. The tests share one logger, which is emptied before each of them.
 */
#include "recordinglogger.h"
#include "testutil_bytes.h"
#include "zr8bitprocbase.h"
#include "zrconfig.h"

#include <QSignalSpy>
#include <QTest>

namespace {

using Zr::Zr8BitProcBase;
using Zr::Zr8BitProcCommand;
using Zr::Zr8BitProcCommands;

// The base with a step that does nothing and its opcode table in reach.
class BareProcessor : public Zr8BitProcBase
{
public:
    using Zr8BitProcBase::execute;
    // Returns the table itself, not a copy, so commands added here are the ones execute() finds.
    Zr8BitProcCommands& table() { return m_commands; }

protected:
    // Declaring this overload hides the base's forms that take data, which is why the class brings
    // them back with a using-declaration.
    int execute() override { return 0; }
};

// The placeholder takes two hexadecimal digits without a prefix, such as ff.
const QString notInCommandList =
    QStringLiteral("The opcode: 0x%1 is not in the processor supported command list!");

// Records what the commands hand their handler.
class CommandSink : public QObject
{
    Q_OBJECT

public:
    QList<QPair<Zr8BitProcCommand*, QByteArray>> calls;

public slots:
    void run(Zr8BitProcCommand* pCommand, const char* params)
    {
        // The length counts the opcode too, so a command of length 2 has one parameter byte. The
        // bytes are copied, so the record stays valid after the instruction's buffer is gone. The
        // length must be at least 1, because QByteArray treats -1 as a request to search for a
        // terminating zero.
        calls.append({pCommand, QByteArray(params, pCommand->length() - 1)});
    }
};

class TstZr8BitProcBase : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void commandTable();
    void refusedCommands_data();
    void refusedCommands();
    void executeRunsHandler();
    void commandWithoutHandler();
    void failures_data();
    void failures();
    void hardwareIssueIsSticky();
    void pausedDoesNothing();
    void readFromConfig();
    void interfaceCast();

private:
    RecordingLogger m_logger;
};

// Qt Test calls this before each test and each data row. Tests compare the complete message list,
// so leftovers would make them fail.
void TstZr8BitProcBase::init()
{
    m_logger.clear();
}

void TstZr8BitProcBase::commandTable()
{
    Zr8BitProcCommands table;
    // Length 2 and cycle count 6 differ on purpose of the checks below: getters that were swapped
    // would show.
    Zr8BitProcCommand* adc = table.addCommand(0x69, 2, 6, QStringLiteral("ADC"),
                                              QStringLiteral("Add"), QStringLiteral("Immediate"));
    QVERIFY(adc);
    QCOMPARE(adc->code(), uchar(0x69));
    QCOMPARE(adc->length(), uchar(2));
    QCOMPARE(adc->cycleCnt(), uchar(6));
    QCOMPARE(adc->assembly(), QStringLiteral("ADC"));
    QCOMPARE(adc->descHint(), QStringLiteral("Add"));
    QCOMPARE(adc->desc(), QStringLiteral("Immediate"));
    QCOMPARE(adc->name(), QStringLiteral("Zr8BitProcCommand_ADC"));
    // As its parent, the table deletes the command when it is destroyed, so the pointer must not
    // be used after that.
    QCOMPARE(adc->parent(), &table);

    // Several opcodes may share one assembly text. The second object gets a number added, which
    // keeps the names distinct.
    Zr8BitProcCommand* second = table.addCommand(0x65, 2, 3, QStringLiteral("ADC"), QString(),
                                                 QString());
    QCOMPARE(second->name(), QStringLiteral("Zr8BitProcCommand_ADC00001"));
    QCOMPARE(table.command(0x69), adc);
    // An unknown opcode gives null, so a caller has to check the result before using it.
    QCOMPARE(table.command(0x00), nullptr);
    QCOMPARE(table.commandList().size(), 2);
}

void TstZr8BitProcBase::refusedCommands_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("assembly");
    QTest::addColumn<QString>("error");

    // The opcode 0xAA is still free in this table, so the empty text is the only reason left for
    // refusing.
    QTest::newRow("empty assembly") << 0xAA << QString()
                                    << QStringLiteral("Assembly must defined for opcode: 0xaa!");
    QTest::newRow("opcode twice")
        << 0x69 << QStringLiteral("SBC")
        << QStringLiteral("Opcode: 0x69 is already in the commands list with assembly: 'ADC'");
}

void TstZr8BitProcBase::refusedCommands()
{
    QFETCH(int, code);
    QFETCH(QString, assembly);
    QFETCH(QString, error);

    Zr8BitProcCommands table;
    table.setLogger(&m_logger);
    Zr8BitProcCommand* first = table.addCommand(0x69, 2, 2, QStringLiteral("ADC"), QString(),
                                                QString());
    // A refused command gives null and does not replace the first one; for the repeated opcode the
    // message names ADC, the entry already there, not SBC.
    QCOMPARE(table.addCommand(uchar(code), 1, 2, assembly, QString(), QString()), nullptr);
    QCOMPARE(table.lastErrorStr(), error);
    QCOMPARE(m_logger.messages(QtCriticalMsg), QStringList{error});
    // The outer parentheses are needed because the macro would otherwise split its arguments at
    // the commas inside the braces.
    QCOMPARE(table.commandList(), (QHash<unsigned char, Zr8BitProcCommand*>{{0x69, first}}));
}

void TstZr8BitProcBase::executeRunsHandler()
{
    BareProcessor processor;
    Zr8BitProcCommand* command = processor.table().addCommand(0x69, 2, 2, QStringLiteral("ADC"),
                                                              QString(), QString());
    CommandSink sink;
    // The form string-based connections use, without the namespace.
    QVERIFY(QObject::connect(command, SIGNAL(execute(Zr8BitProcCommand*, const char*)), &sink,
                             SLOT(run(Zr8BitProcCommand*, const char*)), Qt::DirectConnection));

    // One byte more than the command needs. The 0x77 must not reach the handler, and the result of
    // 2 tells the caller where the next instruction starts.
    const QByteArray instruction = bytesOf({0x69, 0x05, 0x77});
    QCOMPARE(processor.execute(instruction), 2);
    // The direct connection runs the slot inside execute(), so the call is recorded by now without
    // an event loop.
    QCOMPARE(sink.calls.size(), 1);
    QCOMPARE(sink.calls.at(0).first, command);
    QCOMPARE(sink.calls.at(0).second, bytesOf({0x05}));
    QCOMPARE(processor.execute(instruction.constData(), 2), 2);
    QCOMPARE(sink.calls.size(), 2);
    QVERIFY(!processor.hardwareIssue());
    QVERIFY(!processor.isThereError());
}

void TstZr8BitProcBase::commandWithoutHandler()
{
    BareProcessor processor;
    Zr8BitProcCommand* command = processor.table().addCommand(0xAA, 1, 2, QStringLiteral("TAX"),
                                                              QString(), QString());
    // The spy only counts the signals; no handler does any work, and that is not an error.
    QSignalSpy spy(command, &Zr8BitProcCommand::execute);
    const char tax = char(0xAA);
    // A null pointer is acceptable here because a one-byte command has no parameters. The result
    // is the length, 1, not the cycle count, 2.
    QCOMPARE(command->exec(nullptr, 0), uchar(1));
    QCOMPARE(processor.execute(&tax, 1), 1);
    QCOMPARE(spy.count(), 2);
    QVERIFY(!processor.hardwareIssue());
}

void TstZr8BitProcBase::failures_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("error");

    QTest::newRow("missing opcode") << bytesOf({0xFF}) << notInCommandList.arg(QStringLiteral("ff"));
    // The table accepts a command of length 0, and the failure comes only when it is executed. The
    // space at the end belongs to the compared text.
    QTest::newRow("length 0 command")
        << bytesOf({0x02}) << QStringLiteral("Error on execute command: 0x02 - 'KIL'! ");
    QTest::newRow("no data") << QByteArray()
                             << QStringLiteral("No instruction to execute! Data length: 0");
    // The opcode is known but needs three bytes and gets two, so it is refused with both numbers.
    QTest::newRow("short instruction")
        << bytesOf({0x6D, 0x34})
        << QStringLiteral("Instruction data is too short for opcode: 0x6d - 'ADC'! Length: 2, "
                          "needed: 3");
}

void TstZr8BitProcBase::failures()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, error);

    BareProcessor processor;
    processor.setLogger(&m_logger);
    QVERIFY(processor.table().addCommand(0x02, 0, 2, QStringLiteral("KIL"), QString(), QString()));
    QVERIFY(processor.table().addCommand(0x6D, 3, 4, QStringLiteral("ADC"), QString(), QString()));

    QCOMPARE(processor.execute(data), -1);
    QCOMPARE(processor.lastErrorStr(), error);
    QVERIFY(processor.hardwareIssue());
    // One failure has to give the same text in three places: the last error, the hardware issue
    // and the log.
    QCOMPARE(processor.hardwareIssueMsg(), error);
    QCOMPARE(m_logger.messages(QtCriticalMsg), QStringList{error});
}

void TstZr8BitProcBase::hardwareIssueIsSticky()
{
    BareProcessor processor;
    processor.setLogger(&m_logger);
    QVERIFY(processor.table().addCommand(0x69, 2, 2, QStringLiteral("ADC"), QString(), QString()));
    QCOMPARE(processor.execute(bytesOf({0xFF})), -1);
    // Even a valid instruction is skipped now. The result 0 means nothing was executed, as opposed
    // to -1 for a new failure.
    QCOMPARE(processor.execute(bytesOf({0x69, 0x01})), 0);
    QCOMPARE(processor.execute(bytesOf({0xEE})), 0);
    // The first issue is kept: 0xEE is unknown as well, but it was never looked up.
    QCOMPARE(processor.hardwareIssueMsg(), notInCommandList.arg(QStringLiteral("ff")));

    processor.resetHardwareIssue();
    QVERIFY(!processor.hardwareIssue());
    QCOMPARE(processor.hardwareIssueMsg(), QString());
    QCOMPARE(processor.execute(bytesOf({0x69, 0x01})), 2);
}

void TstZr8BitProcBase::pausedDoesNothing()
{
    BareProcessor processor;
    processor.setLogger(&m_logger);
    processor.pause();
    QCOMPARE(processor.execute(bytesOf({0xFF})), 0);
    // The pause is checked before the data, so even an empty instruction raises no error.
    QCOMPARE(processor.execute(QByteArray()), 0);
    QVERIFY(!processor.isThereError());
    QVERIFY(!processor.hardwareIssue());
    processor.resume();
    QCOMPARE(processor.execute(bytesOf({0xFF})), -1);
    // Resetting the issue must not end the pause. If it did, the unknown opcode below would return
    // -1 instead of 0.
    processor.pause();
    processor.resetHardwareIssue();
    QCOMPARE(processor.execute(bytesOf({0xFF})), 0);
}

// The base needs no settings of its own, so an empty configuration and even an empty name are
// accepted; only a null handler is refused.
void TstZr8BitProcBase::readFromConfig()
{
    BareProcessor processor;
    processor.setLogger(&m_logger);
    Zr::ZrConfig config;
    QVERIFY(processor.readFromConfig(QStringLiteral("any"), &config));
    QVERIFY(processor.readFromConfig(QString(), &config));
    QVERIFY(!processor.isThereError());
    QVERIFY(!processor.readFromConfig(QStringLiteral("any"), nullptr));
    QCOMPARE(processor.lastErrorStr(), QStringLiteral("Config handler must be defined!"));
    // A configuration error is not a hardware issue, so it does not block execution.
    QVERIFY(!processor.hardwareIssue());
    QVERIFY(processor.init());
}

void TstZr8BitProcBase::interfaceCast()
{
    BareProcessor processor;
    QObject* object = &processor;
    Zr8BitProcessorIface* iface = qobject_cast<Zr8BitProcessorIface*>(object);
    // The interface may lie at another address within the object than QObject does, so the cast's
    // result is compared with the one the compiler computes.
    QCOMPARE(iface, static_cast<Zr8BitProcessorIface*>(&processor));
    // The bare base has no memory and returns null, which users of the interface must expect.
    QCOMPARE(iface->mainMemory(), nullptr);
    QVERIFY(iface->registers().isEmpty());
    QVERIFY(iface->commandList().isEmpty());
}

#include "tst_zr8bitprocbase.moc"

} // namespace

QTEST_GUILESS_MAIN(TstZr8BitProcBase)
