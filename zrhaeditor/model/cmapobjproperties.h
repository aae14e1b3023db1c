#ifndef CMAPOBJPROPERTIES_H
#define CMAPOBJPROPERTIES_H

#include <QString>
#include <QtGlobal>

// The eight property flags of a map object, bit 0 first: wall, poison,
// hoard, weapon, vane, key, chest, medicine. The same bit order is used by
// the project file, the mod data binary and the palette's check boxes.
class CMapObjProperties
{
public:
    enum Flag : quint32 {
        Wall = 1u << 0,
        Poison = 1u << 1,
        Hoard = 1u << 2,
        Weapon = 1u << 3,
        Vane = 1u << 4,
        Key = 1u << 5,
        Chest = 1u << 6,
        Medicine = 1u << 7
    };

    static constexpr int flagCount = 8;

    CMapObjProperties() = default;

    bool wall() const { return testFlag(Wall); }
    bool poison() const { return testFlag(Poison); }
    bool hoard() const { return testFlag(Hoard); }
    bool weapon() const { return testFlag(Weapon); }
    bool vane() const { return testFlag(Vane); }
    bool key() const { return testFlag(Key); }
    bool chest() const { return testFlag(Chest); }
    bool medicine() const { return testFlag(Medicine); }

    void setWall(bool on) { setFlag(Wall, on); }
    void setPoison(bool on) { setFlag(Poison, on); }
    void setHoard(bool on) { setFlag(Hoard, on); }
    void setWeapon(bool on) { setFlag(Weapon, on); }
    void setVane(bool on) { setFlag(Vane, on); }
    void setKey(bool on) { setFlag(Key, on); }
    void setChest(bool on) { setFlag(Chest, on); }
    void setMedicine(bool on) { setFlag(Medicine, on); }

    bool testFlag(Flag flag) const { return (m_bits & flag) != 0; }
    void setFlag(Flag flag, bool on) { m_bits = on ? (m_bits | flag) : (m_bits & ~quint32(flag)); }

    // The flags as stored in the mod data binary (bits 8 to 31 are zero).
    quint8 toByte() const { return quint8(m_bits & 0xFFu); }
    void fromByte(quint8 byte) { m_bits = byte; }

    // Eight digits "0"/"1", bit 0 first.
    QString toString() const
    {
        QString text;
        text.reserve(flagCount);
        for (int bit = 0; bit < flagCount; ++bit)
            text.append(m_bits & (1u << bit) ? QLatin1Char('1') : QLatin1Char('0'));
        return text;
    }

    // Lenient reading: a short text is padded on the left with "0", extra
    // characters are ignored, and an odd ASCII digit sets its flag.
    void fromString(const QString& text)
    {
        const QString padded = text.rightJustified(flagCount, QLatin1Char('0'));
        m_bits = 0;
        for (int bit = 0; bit < flagCount; ++bit) {
            const QChar c = padded.at(bit);
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9') && (c.unicode() - '0') % 2 == 1)
                m_bits |= 1u << bit;
        }
    }

    bool operator==(const CMapObjProperties& other) const { return m_bits == other.m_bits; }
    bool operator!=(const CMapObjProperties& other) const { return m_bits != other.m_bits; }

private:
    quint32 m_bits = 0;
};

#endif
