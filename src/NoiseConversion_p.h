#ifndef LUMIVEX_NOISECONVERSION_P_H
#define LUMIVEX_NOISECONVERSION_P_H

// GraphicsEffectGradientNoise::NoiseEffect::applyNoise on a QImage of any format and sharing. Apart from the
// kernels (NoiseKernel_p.h), which are built for two instruction sets and must not include Qt; declared here
// so that the tests can make each allocation it needs fail.

#include <QtGui/QImage>

#include <cstdint>

namespace lumivex_detail
{
// A new image of @p image's pixels in @p format (a deep copy in its own format), or a null image when the
// memory for it cannot be had.
using ImageAllocator = QImage (*)(const QImage &image, QImage::Format format);

// The allocator of the library: QImage::copy and QImage::convertToFormat.
QImage newImageIn(const QImage &image, QImage::Format format);

// One noise pass over @p image with the @p n offsets of @p table, leaving the generator in @p state. A shared
// premultiplied ARGB32 image is copied first; any other format goes through a premultiplied copy, whose
// result is written back into the image's own buffer unless the format has a colour table (mono, indexed),
// where the image takes the new buffer. Whenever an allocation fails the image keeps its pixels, without
// noise; a null image, or one whose copy fails, still advances the generator as an empty one does.
void applyNoiseToImage(QImage &image, const std::int32_t *table, int n, std::uint32_t &state,
                       ImageAllocator allocate = newImageIn);
} // namespace lumivex_detail

#endif // LUMIVEX_NOISECONVERSION_P_H
