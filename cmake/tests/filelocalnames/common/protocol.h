#pragma once
namespace Zr::VideoDecoderProtocol {
constexpr int requestFd = 0;
} // namespace Zr::VideoDecoderProtocol

namespace Zr {
int firstFd();
} // namespace Zr
