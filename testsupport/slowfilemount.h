#ifndef SLOWFILEMOUNT_H
#define SLOWFILEMOUNT_H

#include <QString>

#include <atomic>
#include <thread>

// One file, with the bytes of another, served through FUSE while it lives,
// as a network share or a slow drive serves it: each read answers after the
// delay, up to 1 MiB at a time, or never for a delay below 0 (until the
// mount ends: then it fails). Opening and looking at it answer at once.
// One thread of this process serves it; mounting takes root.
class SlowFileMount
{
public:
    SlowFileMount(const QString& folder, const QString& source, int readDelayMs);
    ~SlowFileMount();
    SlowFileMount(const SlowFileMount&) = delete;
    SlowFileMount& operator=(const SlowFileMount&) = delete;

    // Empty when it is served, else why not.
    QString error() const { return m_error; }
    QString path() const { return m_mountPoint + QStringLiteral("/clip"); }
    // The reads that arrived, answered or not.
    int readsAsked() const { return m_readsAsked; }

private:
    void _serve();
    // Answers the request in the buffer; false once the device is gone.
    bool _answer(const char* request);
    bool _reply(quint64 unique, int error, const void* payload = nullptr, size_t size = 0);

    const int m_readDelayMs;
    QString m_mountPoint;
    QString m_error;
    int m_source = -1;
    long long m_size = 0;
    int m_device = -1;
    int m_stop = -1;
    bool m_mounted = false;
    std::atomic<int> m_readsAsked{0};
    std::thread m_server;
};

#endif
