#include "zrglimageext.h"
#include "zrimageext.h"

#include <QBuffer>
#include <QImage>

#include <benchmark/benchmark.h>

using Zr::ZrGlImageExt;
using Zr::ZrImageExt;

namespace {

// A 512 by 512 PNG of gradients, the size of a typical texture.
const QByteArray& texturePng()
{
    static const QByteArray bytes = [] {
        QImage image(512, 512, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(x / 2, y / 2, (x ^ y) & 0xFF));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return png;
    }();
    return bytes;
}

void BM_StillImageThroughGlImagesLoader(benchmark::State& state)
{
    for (auto _ : state) {
        void* data = nullptr;
        QString error;
        ZrGlImageExt::loaderForGlImages(QStringLiteral("texture.png"), texturePng(), {}, data,
                                        error);
        auto* images = static_cast<QList<QImage*>*>(data);
        if (!images || images->size() != 1)
            state.SkipWithError("the texture did not load");
        if (images)
            qDeleteAll(*images);
        delete images;
    }
}
BENCHMARK(BM_StillImageThroughGlImagesLoader)->Unit(benchmark::kMicrosecond);

void BM_StillImageThroughImageExt(benchmark::State& state)
{
    for (auto _ : state) {
        QList<QImage*> images;
        const QString error =
            ZrImageExt::imagesFromQByteArray(texturePng(), QStringLiteral("png"), images);
        if (!error.isEmpty() || images.size() != 1)
            state.SkipWithError("the texture did not load");
        qDeleteAll(images);
    }
}
BENCHMARK(BM_StillImageThroughImageExt)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
