#ifndef ZRERROR_H
#define ZRERROR_H

#include "zrcore_global.h"

#include <QString>

namespace Zr {

// What went wrong inside the libraries, on its way to the public call that
// reports it: the words the user reads, and the code behind them (the
// system's errno, or libav's negative code), so that a caller tells a
// shortage or a stall from a failure without reading the text.
class ZRCORE_EXPORT ZrError
{
public:
    // Shortage: a passing want of a resource (memory, descriptors, disk
    // space, processes); the same call may succeed later. Stall: the work
    // waits on something outside it and is tried again on its next use.
    enum class Kind { None, Failure, Shortage, Stall };

    ZrError() = default;
    explicit ZrError(const QString& message, Kind kind = Kind::Failure);
    // The system's words for the code; a shortage when the code is one.
    static ZrError fromErrno(int code);
    // The caller's words (libav's own text is the engine's to read).
    static ZrError fromAv(int code, const QString& message);

    bool isError() const { return m_kind != Kind::None; }
    Kind kind() const { return m_kind; }
    bool isShortage() const { return m_kind == Kind::Shortage; }
    bool isStall() const { return m_kind == Kind::Stall; }
    QString message() const { return m_message; }
    int systemCode() const { return m_avCode ? 0 : m_code; }
    int avCode() const { return m_avCode ? m_code : 0; }

    // The message set in a sentence: "%1" in the pattern stands for it.
    // The code and kind stay.
    ZrError within(const QString& pattern) const;
    // The same error in other words: the code and kind stay. For words that
    // quote names, which may hold what within() would take for its "%1".
    ZrError reworded(const QString& message) const;
    // The same error, waiting to be tried again.
    ZrError asStall() const;

    static bool isShortageCode(int code);

private:
    QString m_message;
    int m_code = 0;
    bool m_avCode = false;
    Kind m_kind = Kind::None;
};

} // namespace Zr

#endif
