/*
 * Builds error values from a message, an errno or a libav code, marking as Shortage the codes
 * isShortageCode() lists. The methods that alter an error work on a copy, so the other fields
 * carry over.
 */
#include "zrerror.h"

#include <cerrno>
#include <cstring>

namespace Zr {

// An error made from a message is never of kind None: that becomes Failure.
ZrError::ZrError(const QString& message, Kind kind)
    : m_message(message)
    , m_kind(kind == Kind::None ? Kind::Failure : kind)
{
}

ZrError ZrError::fromErrno(int code)
{
    ZrError error(QString::fromLocal8Bit(std::strerror(code)), isShortageCode(code) ? Kind::Shortage : Kind::Failure);
    error.m_code = code;
    return error;
}

ZrError ZrError::fromAv(int code, const QString& message)
{
    // libav's codes for the system's errors are the negated errno.
    ZrError error(message, isShortageCode(-code) ? Kind::Shortage : Kind::Failure);
    // Stored with libav's sign, unlike the errno in fromErrno(); m_avCode tells them apart.
    error.m_code = code;
    error.m_avCode = true;
    return error;
}

ZrError ZrError::within(const QString& pattern) const
{
    // The pattern needs a %1, where the present message goes.
    ZrError error = *this;
    error.m_message = pattern.arg(m_message);
    return error;
}

ZrError ZrError::reworded(const QString& message) const
{
    ZrError error = *this;
    error.m_message = message;
    return error;
}

ZrError ZrError::asStall() const
{
    ZrError error = *this;
    error.m_kind = Kind::Stall;
    return error;
}

bool ZrError::isShortageCode(int code)
{
    switch (code) {
    case ENOMEM:
    case EMFILE:
    case ENFILE:
    case ENOSPC:
    case EDQUOT:
    case EAGAIN:
    case ENOBUFS:
        return true;
    default:
        return false;
    }
}

} // namespace Zr
