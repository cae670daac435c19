// GraphicsEffectGradientNoise::NoiseEffect on its own: images of every QImage format, 0 .. 64 pixels a
// side, levels -10 .. 200, padded rows on the caller's memory and shared copies. Nothing may be read or
// written out of bounds, size and format stay, a shared copy stays untouched, the caller's memory gets the
// result unless a colour table has to change, and every pixel equals what the formula below gives, written
// out literally and independently of the library (through premultiplied ARGB32 for the other formats).

#include "FuzzSupport.h"

#include "GraphicsEffects.h"

#include <QtGui/QImage>

#include <algorithm>
#include <climits>
#include <vector>

using lumivex_fuzz::Reader;

namespace
{
using NoiseEffect = GraphicsEffectGradientNoise::NoiseEffect;

// The generator, table and per-pixel formula exactly as designed, in the most literal form.
class ReferenceNoise
{
public:
    ReferenceNoise()
        : m_table(768, 0)
    {
        setLevel(10);
    }

    int random(int min, int max)
    {
        m_state = int32_t(uint32_t(m_state) * 214013u + 2531011u);
        const int32_t v = m_state ^ (m_state >> 15); // arithmetic shift: bit 31 of v is always 0
        return min + v % (max - min + 1);
    }

    void setLevel(int level)
    {
        if (level == m_level)
            return;
        m_level = level;
        m_state = kSeed;
        // A negative level is documented to behave as 0: a table of zeros.
        const int half = level / 2;
        for (int32_t &entry : m_table)
            entry = level < 0 ? 0 : random(0, level) - half;
    }

    void applyNoise(QImage &image)
    {
        const int n = int(m_table.size());
        m_state = kSeed;
        int cursor = random(0, n - 3);
        const int height = image.height();
        if (height <= 0)
            return;
        for (int y = 0; y < height; ++y) {
            auto *line = reinterpret_cast<uint32_t *>(image.scanLine(y));
            const int width = image.width();
            for (int x = 0; x < width; ++x) {
                const uint32_t pixel = line[x];
                const int alpha = int(pixel >> 24);
                if (alpha == 0)
                    continue;
                const double k = alpha / 255.0;
                int channels[3] = { int((pixel >> 16) & 0xff), int((pixel >> 8) & 0xff), int(pixel & 0xff) };
                for (int c = 0; c < 3; ++c) {
                    int s = int(channels[c] / k + 0.5) + m_table[size_t(cursor + c)];
                    s = s >= 256 ? 255 : (s <= 0 ? 0 : s);
                    channels[c] = int(s * k);
                }
                line[x] = (uint32_t(alpha) << 24) | (uint32_t(channels[0]) << 16) | (uint32_t(channels[1]) << 8)
                    | uint32_t(channels[2]);
                cursor += 3;
                if (cursor > n - 3)
                    cursor = random(0, n - 3);
            }
        }
    }

    const std::vector<int32_t> &table() const { return m_table; }
    int level() const { return m_level; }

private:
    static constexpr int32_t kSeed = 1231434;
    int32_t m_state = kSeed;
    int32_t m_level = -1;
    std::vector<int32_t> m_table;
};

// Pixel bytes come from the input and repeat once it runs dry, so a short input still fills 64 x 64.
class PixelSource
{
public:
    explicit PixelSource(Reader &in)
    {
        const int count = in.intIn(0, 256);
        for (int i = 0; i < count && !in.empty(); ++i)
            m_bytes.push_back(in.byte());
    }

    uint8_t next()
    {
        if (m_bytes.empty())
            return 0;
        const uint8_t b = m_bytes[m_pos % m_bytes.size()];
        ++m_pos;
        return b;
    }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_pos = 0;
};

// Indexed formats read through their colour table: give every index an entry.
void giveColorTable(QImage &image, PixelSource &pixels)
{
    if (image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Mono
        || image.format() == QImage::Format_MonoLSB) {
        QVector<QRgb> colours(image.format() == QImage::Format_Indexed8 ? 256 : 2);
        for (QRgb &c : colours)
            c = qRgba(pixels.next(), pixels.next(), pixels.next(), pixels.next());
        image.setColorTable(colours);
    }
}

void fillImage(QImage &image, PixelSource &pixels)
{
    if (image.isNull())
        return;
    giveColorTable(image, pixels);
    const int rowBytes = (image.width() * image.depth() + 7) / 8;
    for (int y = 0; y < image.height(); ++y) {
        uchar *line = image.scanLine(y);
        for (int i = 0; i < rowBytes; ++i)
            line[i] = pixels.next();
    }
}

void checkTable(const NoiseEffect &noise, const ReferenceNoise &reference, int level)
{
    FUZZ_CHECK(noise.table().size() == 768);
    if (level >= 0) {
        const int half = level / 2;
        for (int entry : noise.table())
            FUZZ_CHECK(entry >= -half && entry <= level - half);
    }
    for (size_t i = 0; i < reference.table().size(); ++i)
        FUZZ_CHECK(noise.table()[i] == reference.table()[i]);
}

void applyToAnyFormat(Reader &in, NoiseEffect &noise, ReferenceNoise &reference)
{
    const int level = in.intIn(-10, 200);
    noise.setLevel(level);
    reference.setLevel(level);
    checkTable(noise, reference, level);

    const int width = in.intIn(0, 64);
    const int height = in.intIn(0, 64);
    const auto format = static_cast<QImage::Format>(in.intIn(0, QImage::NImageFormats - 1));
    const int layout = in.byte() % 3;
    PixelSource pixels(in);

    if (layout == 0) {
        // An image on a buffer of our own, rows padded, with guard words on both sides: the noise lands in
        // that buffer (unless a colour table has to change), and padding and guards stay as they were.
        if (width == 0 || height == 0 || format == QImage::Format_Invalid)
            return; // QImage refuses to wrap an empty buffer
        const int rowBytes = (width * QImage(1, 1, format).depth() + 7) / 8; // storage, not QPixelFormat's bits
        const int stride = (rowBytes + 7) / 8 * 8 + 8 * in.intIn(0, 3);
        std::vector<uint64_t> buffer(size_t(stride / 8) * size_t(height) + 2);
        auto *bytes = reinterpret_cast<uchar *>(buffer.data());
        for (size_t i = 0; i < buffer.size() * 8; ++i)
            bytes[i] = pixels.next();
        const std::vector<uint64_t> before = buffer;
        QImage wrapped(bytes + 8, width, height, stride, format);
        giveColorTable(wrapped, pixels);
        const bool colorTable = wrapped.colorCount() > 0;
        // A deep copy: one sharing the buffer would make the pass copy the image instead of writing into it.
        QImage expected = wrapped.convertToFormat(QImage::Format_ARGB32_Premultiplied).copy();
        noise.applyNoise(wrapped);
        reference.applyNoise(expected);
        FUZZ_CHECK(wrapped.size() == QSize(width, height) && wrapped.format() == format);
        FUZZ_CHECK(wrapped == expected.convertToFormat(format));
        FUZZ_CHECK((wrapped.constBits() == bytes + 8) == !colorTable);
        FUZZ_CHECK(buffer.front() == before.front() && buffer.back() == before.back());
        for (int y = 0; y < height; ++y) {
            const uchar *row = bytes + 8 + size_t(y) * size_t(stride);
            const uchar *old = reinterpret_cast<const uchar *>(before.data()) + 8 + size_t(y) * size_t(stride);
            FUZZ_CHECK(std::equal(row + (colorTable ? 0 : rowBytes), row + stride, old + (colorTable ? 0 : rowBytes)));
        }
        return;
    }

    QImage image(width, height, format);
    fillImage(image, pixels);
    // layout 1: the image is shared with a copy, which applying noise must not reach.
    const QImage shared = layout == 1 ? image : QImage();
    const QImage original = image.copy();
    QImage expected = format == QImage::Format_ARGB32_Premultiplied ? image.copy() : QImage();

    noise.applyNoise(image);

    FUZZ_CHECK(image.size() == original.size());
    FUZZ_CHECK(image.format() == original.format());
    FUZZ_CHECK(image.isNull() == original.isNull());
    if (layout == 1)
        FUZZ_CHECK(shared == original);
    if (format == QImage::Format_ARGB32_Premultiplied) {
        reference.applyNoise(expected);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                FUZZ_CHECK(image.pixel(x, y) == expected.pixel(x, y));
        }
    }
}

void randomRange(Reader &in, NoiseEffect &noise)
{
    const int min = in.i32();
    const int max = in.byte() < 128 ? in.i32() : int(std::min<int64_t>(INT_MAX, int64_t(min) + in.intIn(0, 1000)));
    const int v = noise.random(min, max);
    if (min <= max)
        FUZZ_CHECK(v >= min && v <= max);
    else
        FUZZ_CHECK(v == min);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    lumivex_fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Reader in(data, size);
    NoiseEffect noise;
    ReferenceNoise reference;
    checkTable(noise, reference, 10);
    for (int step = 0; step < 8 && !in.empty(); ++step) {
        if (in.byte() % 4 == 0) {
            randomRange(in, noise);
            // random() moves the generator, which neither the table nor the next pass may depend on.
            continue;
        }
        applyToAnyFormat(in, noise, reference);
    }
    return 0;
}
