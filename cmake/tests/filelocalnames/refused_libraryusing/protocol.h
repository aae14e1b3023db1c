namespace Zr::VideoDecoderProtocol {
constexpr int requestFd = 0;
} // namespace Zr::VideoDecoderProtocol
