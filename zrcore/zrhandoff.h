#ifndef ZRHANDOFF_H
#define ZRHANDOFF_H

// Qt is not built with ThreadSanitizer: what one thread hands another through
// Qt's own locks (QThreadPool::start, QThread::wait) is unseen by it, and the
// receiver's reads look like races. These mark such a hand-off on both sides;
// they are empty in any other build.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
// On the handing thread, after its last write, before the hand-off.
#define ZR_HANDOFF_RELEASE(object) __tsan_release(object)
// On the receiving thread, before its first read.
#define ZR_HANDOFF_ACQUIRE(object) __tsan_acquire(object)
#else
#define ZR_HANDOFF_RELEASE(object) static_cast<void>(object)
#define ZR_HANDOFF_ACQUIRE(object) static_cast<void>(object)
#endif

#endif
