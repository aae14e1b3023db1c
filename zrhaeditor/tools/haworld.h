#ifndef HAWORLD_H
#define HAWORLD_H

#include <QImage>
#include <QList>
#include <QPair>
#include <QString>
#include <QVector>

// The island, the title screen, the sounds and the story of the default project.
namespace HaWorld {

// The cell values of the 64 screens, by cell index.
QVector<int> map();

// The main screen, 128 by 240 pixels in TVC colours.
QImage mainScreen();

// Sound names with their texts (pitch and duration pairs, then 240).
QList<QPair<QString, QString>> sounds();

QString prolog();
QString epilog();

} // namespace HaWorld

#endif
