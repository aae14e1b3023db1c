#ifndef CREPEATEDLOG_H
#define CREPEATEDLOG_H

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

// Counts the messages of one reader call by the place that logs them: the
// first few of each place pass, the rest are only counted, so that a hostile
// file cannot flood the log with one fault repeated.
class CRepeatedLog
{
public:
    static constexpr int passedPerPlace = 20;

    struct LeftOut
    {
        QString summary;
        QtMsgType type;
        QString sourceFile;
        int line;
        QString function;
    };

    // True when the message is to be logged.
    bool admit(const QString& message, QtMsgType type, const QString& sourceFile, int line,
               const QString& function);
    // One line per place with messages left out since the last take; then empty.
    QList<LeftOut> takeLeftOut();

private:
    struct Place
    {
        int count = 0;
        QtMsgType type = QtDebugMsg;
        QString function;
        QString lastPassed;
    };
    QHash<QPair<QString, int>, Place> m_places;
};

#endif
