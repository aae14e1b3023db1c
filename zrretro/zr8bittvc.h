/*
 * Declares static converters between Unicode text and TVC character bytes, and between byte blocks
 * and assembler "DB" text, so callers need no object to convert.
 */
#ifndef ZR8BITTVC_H
#define ZR8BITTVC_H

#include "zrretro_global.h"
#include "zrobject.h"

#include <QByteArray>
#include <QObject>
#include <QString>

namespace Zr {

// The TVC character set and the assembler "DB" text of byte blocks.
class ZRRETRO_EXPORT Zr8BitTVC : public QObject, public ZrObject
{
    Q_OBJECT

public:
    // Being explicit, this constructor keeps a QString from turning into an object unasked.
    explicit Zr8BitTVC(const QString& name = QString(), QObject* parent = nullptr);
    ~Zr8BitTVC() override;

    static const QString className() { return QStringLiteral("Zr8BitTVC"); }

    static QByteArray QStringToTVCStr(const QString& text);
    static QString TVCStrToQString(const QByteArray& bytes);

    static QString BinToDB(const QByteArray& bytes, const bool& hex, const bool& pad,
                           const int& perLine);
    static bool DBToBin(const QString& text, QByteArray& bytes);
};

} // namespace Zr

#endif
