#ifndef ZRDECODERSERVER_H
#define ZRDECODERSERVER_H

#include "zrdecoderchild.h"
#include "zrdecoderconfinement.h"
#include "zruniquefd.h"

#include <sys/types.h>
#include <unistd.h>

#include <vector>

namespace Zr {

// The decoder program's loop: forks a decoder for each Start the engine
// sends (or tells it why not), kills one when the engine asks or lets go
// of it, reaps each and tells the engine how it ended. Once the engine's
// connection closes it forks no more: when the application has ended it
// ends with every decoder; when the application replaced it, it retires
// and ends after its last decoder.
class ZrDecoderServer
{
public:
    // Each decoder runs the body once confined.
    explicit ZrDecoderServer(ZrDecoderBody body);
    ~ZrDecoderServer();
    ZrDecoderServer(const ZrDecoderServer&) = delete;
    ZrDecoderServer& operator=(const ZrDecoderServer&) = delete;

    // Returns once the engine is gone, or has replaced it and its last
    // decoder has ended.
    void run();

private:
    struct Decoder
    {
        pid_t pid;
        ZrUniqueFd control;
        bool killRequested;
    };

    // False once the connection has closed.
    bool _start();
    bool _applicationEnded() const;
    void _dropQueuedStarts();
    void _fork(ZrUniqueFd medium, ZrUniqueFd channel, ZrUniqueFd control,
               const void* request);
    void _kill(Decoder& decoder);
    void _reap();

    const ZrDecoderBody m_body;
    const ZrDecoderConfinement m_confinement = ZrDecoderConfinement::prepare();
    ZrUniqueFd m_childSignals;
    // The application that started it, which it outlives for no longer.
    const pid_t m_application = getppid();
    ZrUniqueFd m_applicationFd;
    std::vector<Decoder> m_decoders;
};

} // namespace Zr

#endif
