#ifndef LOCATED_H
#define LOCATED_H

#include <QObject>

// moc's output includes this header: its path must not reach the library.
class Located : public QObject
{
    Q_OBJECT
};

#endif
