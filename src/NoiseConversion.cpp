#include "NoiseConversion_p.h"

#include "NoiseKernel_p.h"
#include "Raster_p.h"

#include <cstring>

namespace lumivex_detail
{
namespace
{
// One pass over @p bits, laid out as @p image; null @p bits stand for an image without pixels.
void noisePass(std::uint8_t *bits, const QImage &image, const std::int32_t *table, int n, std::uint32_t &state)
{
    NoiseImage pixels { nullptr, 0, 0, 0 };
    if (bits != nullptr)
        pixels = { bits, image.width(), image.height(), std::ptrdiff_t(image.bytesPerLine()) };
    applyNoiseKernel(bestNoiseKernel(), pixels, table, n, state);
}

bool hasColorTable(QImage::Format format)
{
    return format == QImage::Format_Mono || format == QImage::Format_MonoLSB || format == QImage::Format_Indexed8;
}

// Puts @p result, @p image's pixels in @p image's format, into @p image: into its own buffer where the layout
// carries over, so an image on the caller's memory stays on it; otherwise @p image takes @p result's buffer.
void writeBack(QImage &image, const QImage &result)
{
    if (!hasColorTable(image.format()) && image.isDetached()) {
        const uchar *before = image.constBits();
        // Copies only an image on read-only memory; if that copy fails the image turns null and takes the result.
        uchar *bits = image.bits();
        if (bits != nullptr && bits == before) {
            const std::size_t rowBytes = std::size_t(image.width()) * std::size_t(image.depth()) / 8;
            for (int y = 0; y < image.height(); ++y)
                std::memcpy(bits + std::ptrdiff_t(y) * image.bytesPerLine(), result.constScanLine(y), rowBytes);
            return;
        }
    }
    image = result;
}
} // namespace

QImage newImageIn(const QImage &image, QImage::Format format)
{
    return format == image.format() ? image.copy() : image.convertToFormat(format);
}

void applyNoiseToImage(QImage &image, const std::int32_t *table, int n, std::uint32_t &state, ImageAllocator allocate)
{
    if (image.format() == kImageFormat || image.isNull()) {
        // bits() would copy a shared image itself, and turn it null where that copy fails.
        if (!image.isDetached() && !image.isNull()) {
            QImage copy = allocate(image, kImageFormat);
            if (copy.isNull() || copy.format() != kImageFormat) {
                noisePass(nullptr, image, table, n, state);
                return;
            }
            image = copy;
        }
        // Detached now: bits() copies only an image on read-only memory, and is null for a null image.
        noisePass(image.bits(), image, table, n, state);
        return;
    }

    // The walk reads 32-bit premultiplied words; anything else goes through a converted copy.
    const QImage::Format format = image.format();
    QImage converted = allocate(image, kImageFormat);
    if (converted.isNull() || converted.format() != kImageFormat) {
        noisePass(nullptr, image, table, n, state);
        return;
    }
    noisePass(converted.bits(), converted, table, n, state);
    const QImage result = allocate(converted, format);
    if (result.isNull() || result.format() != format || result.size() != image.size())
        return; // the image keeps its pixels, without noise
    writeBack(image, result);
}
} // namespace lumivex_detail
