// The test decoder program: the engine's decoder program, built from the
// same sources, whose decoders first read their medium's first line. A
// medium that starts with "zr-test-decoder <behaviour> <arguments...>\n"
// runs that behaviour, confined as every decoder is, in place of decoding;
// any other medium is decoded as the shipped program does. Built with the
// tests only and never installed.
//
// A test selects the program in process, never through the environment:
// a TestDecoderProgram (testutil_video.h) points the library at it for its
// lifetime, and testDecoderMedium() makes the first line of a medium.
//
// Adding a behaviour: a source file of its own in this folder, added to
// the test decoder's sources in zrengine/CMakeLists.txt, with a function
// and one line that registers it under its name:
//     int lie(const TestDecoderCall& call);
//     const TestDecoderBehaviours::Registration registration("lie", &lie);
// The function gets the server's number, the stall bound and the words
// after the name; it reads requests and writes replies, true or not,
// through a ZrDecoderChannel (the medium is at mediumFd) and returns the
// decoder's exit status.

#include "testdecoderbehaviours.h"
#include "zrdecoderprogram.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::string marker = "zr-test-decoder ";

int decodeOrBehave(const Zr::ZrDecoderContext& context)
{
    char head[4096];
    const ssize_t size = pread(Zr::VideoDecoderProtocol::mediumFd, head, sizeof(head), 0);
    const std::string line(head, size_t(size > 0 ? size : 0));
    if (line.compare(0, marker.size(), marker) != 0)
        return Zr::decodeMedium(context);
    const std::string words = line.substr(marker.size(), line.find('\n') - marker.size()) + ' ';
    std::vector<std::string> split;
    for (size_t begin = 0, end; (end = words.find(' ', begin)) != std::string::npos;
         begin = end + 1) {
        if (end > begin)
            split.push_back(words.substr(begin, end - begin));
    }
    if (split.empty())
        return EXIT_FAILURE;
    const std::string name = split.front();
    const TestDecoderCall call{context, {split.begin() + 1, split.end()}};
    const TestDecoderBehaviours::Behaviour behaviour = TestDecoderBehaviours::find(name);
    return behaviour ? behaviour(call) : EXIT_FAILURE;
}

} // namespace

int main()
{
    return Zr::runDecoderProgram(decodeOrBehave);
}
