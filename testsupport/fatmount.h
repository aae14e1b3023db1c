#ifndef FATMOUNT_H
#define FATMOUNT_H

#include <QString>

// A FAT image mounted through FUSE while it lives: no modes, no hard links,
// no files without a name (one removed while open stays as `.fuse_hidden*`
// until it is closed). One thread serves it, so its requests are answered in
// the order they are made.
class FatMount
{
public:
    explicit FatMount(const QString& folder);
    ~FatMount();
    FatMount(const FatMount&) = delete;
    FatMount& operator=(const FatMount&) = delete;

    bool isMounted() const { return m_mounted; }
    QString path() const { return m_mountPoint; }

private:
    QString m_mountPoint;
    bool m_mounted = false;
};

#endif
