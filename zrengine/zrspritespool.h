#ifndef ZRSPRITESPOOL_H
#define ZRSPRITESPOOL_H

#include "zrengine_global.h"
#include "zrobject.h"
#include "zrspritedesc.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <functional>
#include <list>
#include <memory>

namespace Zr {

class ZrSprite;

// Sprite characters by name, in creation order. The pool owns its characters and hands out
// plain pointers, valid until the character is replaced or removed, or the pool is cleared,
// cloned into or destroyed. The character list is safe to use from several threads; the
// characters themselves are not guarded.
class ZRENGINE_EXPORT ZrSpritesPool : public QObject, public ZrObject
{
    Q_OBJECT

public:
    explicit ZrSpritesPool(const QString& name = QString(), QObject* parent = nullptr);
    ~ZrSpritesPool() override;

    ZrSpritesPool(const ZrSpritesPool&) = delete;
    ZrSpritesPool& operator=(const ZrSpritesPool&) = delete;

    // Created on first use, which must come from the main thread; never destroyed.
    static ZrSpritesPool* globalInstance();
    static QString className() { return QStringLiteral("ZrSpritesPool"); }

    // What one import may ask for: frames, and pixels over all of them.
    static constexpr qint64 maxImportFrames = 65536;
    static constexpr qint64 maxImportPixels = qint64(1) << 26;

    ZrSprite* addCharacter(const QString& name, const bool& replace);
    ZrSprite* character(const QString& name);
    QList<QString> characterNames() const;
    bool isExist(const QString& name) const;
    void removeCharacter(const QString& name);
    void clearCharacters();
    bool cloneFrom(ZrSpritesPool* other);

    bool importSprite(const ZrSpriteDesc& desc, const QImage& sheet, QString name);
    bool importSprite(const ZrSpriteDesc& desc, const QList<QImage>& frames, QString name);
    ZrSpriteDesc exportSpriteDescriptor(const QString& name);
    bool exportSprite(const QString& name, QImage& sheet);
    bool exportSprite(const QString& name, QList<QImage>& frames);

protected:
    static ZrSpritesPool* glb_pInstance;

private:
    // Creation order in the list, lookup by name through the index; both change together.
    using CharacterList = std::list<std::unique_ptr<ZrSprite>>;

    CharacterList::iterator _find(const QString& name);
    // The character of that name in pool; a missing one is recorded as this pool's error.
    const ZrSprite* _characterOf(ZrSpritesPool& pool, const QString& name);
    ZrSprite* _startImport(const ZrSpriteDesc& desc, QString& name);
    // Adds or replaces the character, then lets addFrames fill it; a QString thrown by
    // addFrames fails the import and takes the character out of the pool.
    bool _import(const ZrSpriteDesc& desc, QString name,
                 const std::function<void(ZrSprite&)>& addFrames);

    mutable QMutex m_lock;
    CharacterList m_characters;
    QHash<QString, CharacterList::iterator> m_index;
};

} // namespace Zr

#endif
