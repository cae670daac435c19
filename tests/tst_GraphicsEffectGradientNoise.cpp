/*
 * Checks the gradient noise effect against a deliberately slow model of the same arithmetic.
 * referenceRandom feeds both referenceTable, which builds the offset table for a level, and
 * literalNoise, which walks an image with it. The tests then compare the library's generator,
 * table, pixel tables, kernels and whole passes with that model bit for bit. Further tests render
 * scenes with and without the effect and compare the two renderings, either pixel by pixel or
 * through alpha alone. Every noise pass starts from the same seed, 1231434, which is what makes
 * the expected values reproducible whatever was drawn before.
 */
#include <Lumivex/GraphicsEffects.h>

#include "NoiseConversion_p.h"
#include "NoiseKernel_p.h"
#include "SceneFixture.h"

#include <QtGui/QLinearGradient>
#include <QtTest/QtTest>
#include <QtWidgets/QGraphicsEllipseItem>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using NoiseEffect = GraphicsEffectGradientNoise::NoiseEffect;
using lumivex_detail::NoiseKernel;
using lumivex_test::firstDifference;

// QTest::addColumn and QFETCH need their types known to the meta-type system, and the macro has to
// stand at global scope, so both declarations come before the anonymous namespace.
Q_DECLARE_METATYPE(NoiseKernel)
Q_DECLARE_METATYPE(QImage::Format)

namespace
{
// ---- The reference: the generator and the walk exactly as written down, slow and obvious ----------

// Signed 32-bit wrap-around, emulated in 64 bits so the reference itself has no overflow.
qint64 wrap32(qint64 v)
{
    // On a negative value the mask keeps the low 32 bits of its two's complement form, so values
    // below the range wrap as well. 0x80000000 comes back as -2147483648, while 0x7fffffff stays
    // as it is.
    v &= 0xffffffffLL;
    return v >= 0x80000000LL ? v - 0x100000000LL : v;
}

// Advances the state one step and maps it into min..max. From the seed 1231434 the state becomes
// 1552410597, its shift is 47375 and the XOR of the two is 1552375530. For 0..10 that leaves 2,
// for 0..765 it leaves 696. How far the state moves does not depend on the range asked for, which
// the tests use to skip ahead.
int referenceRandom(qint64 &state, int min, int max)
{
    // The state stays within 32 bits, so the product stays below 2^49 and cannot overflow the
    // 64-bit type before it is wrapped.
    state = wrap32(state * 214013 + 2531011);
    // Integer division rounds toward zero while a shift rounds down, hence the separate negative
    // case: -1 has to give -1, not 0.
    const qint64 shifted = state >= 0 ? state / 32768 : -((-state + 32767) / 32768); // arithmetic shift by 15
    // State and shifted state have the same sign, so the XOR is never negative and the remainder
    // below cannot fall under min.
    const qint64 v = state ^ shifted;
    // The check comes after the step on purpose: an empty range yields min but still uses up one
    // step of the generator.
    if (max < min)
        return min;
    // The span is computed in 64 bits because INT_MIN..INT_MAX has 4294967296 values, more than an
    // int can count.
    return int(min + v % (qint64(max) - min + 1));
}

// Draws 768 values in 0..level and shifts them down by level / 2, rounded down. Level 7 therefore
// gives -3..4, one more step above zero than below it.
std::vector<int> referenceTable(int level)
{
    qint64 state = 1231434;
    std::vector<int> table(768);
    for (int &entry : table)
        entry = referenceRandom(state, 0, level) - level / 2;
    return table;
}

int literalChannel(int alpha, int channel, int offset)
{
    const double k = alpha / 255.0;
    const int u = int(channel / k + 0.5);
    // The sum can be far above 255 when the channel exceeds alpha: channel 255 at alpha 1 gives
    // 65025. The clamp brings that back to 255, so the result never exceeds alpha.
    int s = u + offset;
    if (s >= 256)
        s = 255;
    else if (s <= 0)
        s = 0;
    // This step truncates where the one above rounds, so a pixel can lose a unit even with offset
    // 0. The double arithmetic has to stay in this order, because ties and exact products depend
    // on its rounding.
    return int(s * k);
}

// Returns the cursor of every run, in order.
std::vector<int> literalNoise(QImage &image, const std::vector<int> &table)
{
    // The last usable cursor is n - 3, as each pixel reads three neighbouring entries. With 768
    // entries that is 765, reading 765, 766 and 767.
    const int n = int(table.size());
    qint64 state = 1231434;
    int cursor = referenceRandom(state, 0, n - 3);
    std::vector<int> runs { cursor };
    for (int y = 0; y < image.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(row[x]);
            // A hidden pixel keeps its bits, even a non-zero colour, and takes no entries, so the
            // noise on the visible pixels does not depend on how many hidden ones lie between
            // them.
            if (alpha == 0)
                continue;
            row[x] = qRgba(literalChannel(alpha, qRed(row[x]), table[cursor]),
                           literalChannel(alpha, qGreen(row[x]), table[cursor + 1]),
                           literalChannel(alpha, qBlue(row[x]), table[cursor + 2]), alpha);
            cursor += 3;
            // A run ends when fewer than three entries are left. Starting at 696, the 24th pixel
            // reads from 765, the cursor moves to 768 and a new start is drawn. The draw happens
            // right after the pixel, so the returned list may end with a run that no pixel used.
            if (cursor > n - 3) {
                cursor = referenceRandom(state, 0, n - 3);
                runs.push_back(cursor);
            }
        }
    }
    return runs;
}

// ---- Fixtures --------------------------------------------------------------------------------------

QImage premultipliedImage(const QVector<QRgb> &pixels)
{
    QImage image(pixels.size(), 1, QImage::Format_ARGB32_Premultiplied);
    for (int x = 0; x < pixels.size(); ++x)
        image.setPixel(x, 0, pixels[x]);
    return image;
}

// Content that drives every branch of a kernel: opaque and transparent runs of random length, the
// alphas where rounding ties go either way, channels above alpha (not valid premultiplied pixels),
// long stretches with and without scattered transparency (a vector kernel may change its approach
// between them).
enum class Content { Opaque, Gradient, HalfHidden, Runs, TieAlphas, AboveAlpha, Stretches };

// Fills an image from a generator seeded by the caller, so the same arguments repeat the same
// pixels within one build. Compare results with a copy of the returned image, not with colours
// written down by hand: the order in which the three channel draws are evaluated is up to the
// compiler.
QImage makeImage(Content content, int width, int height, unsigned seed)
{
    // Alpha 66 shows such a tie: channel 11 un-premultiplies to 11 * 255 / 66 = 42.5, where the
    // last bit of a double decides between 42 and 43.
    static const int tieAlphas[] = { 66, 70, 90, 132, 140, 147, 155, 171, 180, 187, 195, 196 };
    std::mt19937 random(seed);
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // Run length and alpha live outside both loops, so a run carries on from the end of one row
    // into the next.
    int runLeft = 0;
    int runAlpha = 255;
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            int alpha = 255;
            switch (content) {
            case Content::Opaque:
                break;
            case Content::Gradient:
                // At width 61 this runs from 0 at x = 0 through 127 at x = 30 to 255 at x = 60. A
                // single column would divide by zero, hence the other branch.
                alpha = width > 1 ? x * 255 / (width - 1) : 255;
                break;
            case Content::HalfHidden:
                // The visible half gets 1..255, never 0, so the first draw alone decides what is
                // hidden.
                alpha = (random() & 1) != 0 ? 0 : 1 + int(random() % 255);
                break;
            case Content::Runs:
                if (runLeft-- <= 0) {
                    // The pixel that draws the length belongs to the run as well: a draw of 0..39
                    // gives runs of 1 to 40 pixels.
                    runLeft = int(random() % 40);
                    const int kind = int(random() % 3);
                    runAlpha = kind == 0 ? 0 : (kind == 1 ? 255 : int(random() % 256));
                }
                alpha = runAlpha;
                break;
            case Content::TieAlphas:
                alpha = tieAlphas[random() % (sizeof(tieAlphas) / sizeof(tieAlphas[0]))];
                break;
            case Content::AboveAlpha:
                alpha = int(random() % 256);
                break;
            case Content::Stretches:
                if (runLeft-- <= 0) {
                    runLeft = int(random() % 1500);
                    // Here runAlpha is a flag, not an alpha: 0 marks a stretch where every pixel
                    // is visible, 1 a stretch where about half of them are hidden.
                    runAlpha = int(random() % 2);
                }
                alpha = runAlpha != 0 && (random() & 1) != 0 ? 0 : 1 + int(random() % 255);
                break;
            }
            // Keeping channels at or below alpha makes valid premultiplied pixels, and hidden ones
            // come out as all zeros. AboveAlpha lifts the limit, so its hidden pixels can carry a
            // colour that a kernel must leave alone.
            const int limit = content == Content::AboveAlpha ? 255 : alpha;
            auto channel = [&] { return int(random() % unsigned(limit + 1)); };
            row[x] = qRgba(channel(), channel(), channel(), alpha);
        }
    }
    return image;
}

// Runs one kernel directly on the image's memory, bypassing NoiseEffect and its choice of kernel.
void runKernel(NoiseKernel kernel, QImage &image, const std::vector<int> &table)
{
    // The value put in here must not matter: results are compared with literalNoise, which starts
    // from the seed, so the kernel has to set the seed itself.
    std::uint32_t state = 0;
    // bits() detaches an image that shares its pixels, so the source it was copied from stays
    // intact for building the expected result. The row length in bytes is passed separately
    // because rows may be padded.
    const lumivex_detail::NoiseImage pixels { image.bits(), image.width(), image.height(),
                                              std::ptrdiff_t(image.bytesPerLine()) };
    lumivex_detail::applyNoiseKernel(kernel, pixels, table.data(), int(table.size()), state);
}

void addKernelRows()
{
    QTest::addColumn<NoiseKernel>("kernel");
    QTest::newRow("portable") << NoiseKernel::Portable;
    QTest::newRow("avx2") << NoiseKernel::Avx2;
}

// A macro rather than a function, because QSKIP returns from the function it is written in; inside
// a helper it would leave only the helper and the test would go on to run the kernel.
#define SKIP_IF_UNAVAILABLE(kernel)                                                                                    \
    if (!lumivex_detail::noiseKernelAvailable(kernel))                                                                 \
    QSKIP("this processor lacks the instructions of this kernel")

// An item that paints a fixed square whatever bounding rectangle it claims.
class ClaimingItem : public QGraphicsItem
{
public:
    explicit ClaimingItem(const QRectF &claimed)
        : m_claimed(claimed)
    {
    }
    QRectF boundingRect() const override { return m_claimed; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        // Covers pixels 2 to 11 in both directions, well inside the 20 x 20 scenes the item is
        // used in, so there is something to see whatever the claimed rectangle.
        painter->fillRect(QRectF(2, 2, 10, 10), QColor(200, 40, 40));
    }

private:
    QRectF m_claimed;
};

// Pixels whose alpha differs by more than @p tolerance.
int differingAlphas(const QImage &a, const QImage &b, int tolerance)
{
    // Images of different size cannot be compared pixel by pixel, so all pixels of the first count
    // as different.
    if (a.size() != b.size())
        return a.width() * a.height();
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x)
            count += qAbs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y))) > tolerance ? 1 : 0;
    }
    return count;
}

// Stands in for the library's allocator, with allocation number g_failingAllocation refused, as when memory
// runs out; counts the allocations asked for.
int g_allocations = 0;
// Counted from 1, since the allocator increments before it compares; 0 refuses nothing. Both
// counters are globals, so a test has to set them before each pass.
int g_failingAllocation = 0;

QImage refusingAllocator(const QImage &image, QImage::Format format)
{
    ++g_allocations;
    // The null image is the signal for a failed allocation; every other request goes to the
    // library's own allocator.
    return g_allocations == g_failingAllocation ? QImage() : lumivex_detail::newImageIn(image, format);
}

// The local scene takes ownership of the item and deletes it on return. The pointer is dead
// afterwards, so each call needs a new item.
QImage renderOnce(QGraphicsItem *item, const QSize &size)
{
    QGraphicsScene scene;
    // Without an index the scene goes through its items one by one and builds no search tree from
    // bounding rectangles, which in these tests may be huge, infinite or NaN.
    scene.setItemIndexMethod(QGraphicsScene::NoIndex);
    scene.addItem(item);
    return lumivex_test::renderScene(scene, QRectF(QPointF(0, 0), QSizeF(size)), size);
}
} // namespace

// Qt Test calls each private slot as a test and, where a slot of the same name with _data exists,
// calls that first to fill the rows. The slots share no members; the allocation counters are the
// one piece of state that outlives a test.
class tst_GraphicsEffectGradientNoise : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void constructorFillsLevel10();
    void setLevel_data();
    void setLevel();
    void setLevelWithCurrentLevelChangesNothing();
    void negativeLevelIsLevelZero();
    void random_data();
    void random();
    void cursorWalk();
    void workedPixels_data();
    void workedPixels();
    void pixelTablesMatchFormula();
    void everyChannelAlphaAndOffset_data();
    void everyChannelAlphaAndOffset();
    void kernelsMatchFormulaAtEveryLevel_data();
    void kernelsMatchFormulaAtEveryLevel();
    void rowPaddingUntouched_data();
    void rowPaddingUntouched();
    void applyNoiseRepeats();
    void otherFormats_data();
    void otherFormats();
    void nullImageLeftAlone();
    void pixelsKeptWhenMemoryRunsOut_data();
    void pixelsKeptWhenMemoryRunsOut();
    void resultWrittenIntoCallerBuffer_data();
    void resultWrittenIntoCallerBuffer();
    void drawCoversAlignedBoundingRect_data();
    void drawCoversAlignedBoundingRect();
    void opacityPicksLevel_data();
    void opacityPicksLevel();
    void unusableBoundsDrawPlainly_data();
    void unusableBoundsDrawPlainly();
    void hugeBoundsNoiseWhatIsShown_data();
    void hugeBoundsNoiseWhatIsShown();
    void sharpAtDeviceResolution_data();
    void sharpAtDeviceResolution();

private:
    // Kept out of the slots so that Qt Test does not take it for a test. A failing check inside it
    // returns from the helper alone, and the calling test carries on.
    void checkNoisyRender(QGraphicsItem *item, const QSize &sceneSize, int level);
};

// The first entry can be followed by hand: the first draw in 0..10 is 2, and 2 - 10 / 2 = -3. The
// literal numbers pin the generator independently of referenceTable, which the last line uses for
// the whole table.
void tst_GraphicsEffectGradientNoise::constructorFillsLevel10()
{
    const NoiseEffect noise;
    QCOMPARE(noise.level(), 10);
    QCOMPARE(int(noise.table().size()), 768);
    const std::vector<int> start(noise.table().begin(), noise.table().begin() + 8);
    QCOMPARE(start, (std::vector<int> { -3, 5, 1, 3, 4, -1, -2, 1 }));
    QCOMPARE(noise.table(), referenceTable(10));
}

void tst_GraphicsEffectGradientNoise::setLevel_data()
{
    QTest::addColumn<int>("level");
    QTest::newRow("0") << 0;
    QTest::newRow("1") << 1;
    QTest::newRow("4") << 4;
    QTest::newRow("65") << 65;
    QTest::newRow("100") << 100;
    QTest::newRow("large") << 1000000;
    QTest::newRow("int max") << INT_MAX;
}

void tst_GraphicsEffectGradientNoise::setLevel()
{
    QFETCH(int, level);
    NoiseEffect noise;
    noise.setLevel(level);
    QCOMPARE(noise.level(), level);
    QCOMPARE(noise.table(), referenceTable(level));
    const int half = level / 2;
    // For an odd level the upper bound is one larger than the lower one: level 65 has half 32 and
    // entries in -32..33.
    for (int entry : noise.table())
        QVERIFY(entry >= -half && entry <= level - half);

    // The table depends on the level alone, not on what came before.
    NoiseEffect other;
    // The detour must differ from the tested level, or the next call would ask for the current
    // level and refill nothing.
    other.setLevel(level == 7 ? 8 : 7);
    other.setLevel(level);
    QCOMPARE(other.table(), noise.table());
}

void tst_GraphicsEffectGradientNoise::setLevelWithCurrentLevelChangesNothing()
{
    NoiseEffect noise;
    noise.random(0, 100); // moves the generator off where the fill left it
    // The copy takes the generator state along with the table, so it shows what the draws would be
    // had setLevel(10) not been called.
    NoiseEffect untouched = noise;
    noise.setLevel(10);
    QCOMPARE(noise.table(), untouched.table());
    // Equal tables alone would not reveal a refill, as filling level 10 again gives the same
    // entries. The draws would, because a refill puts the generator back to 768 steps after the
    // seed.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(noise.random(0, 1000), untouched.random(0, 1000));

    // An effective fill leaves the generator 768 steps after the seed.
    noise.setLevel(11);
    qint64 state = 1231434;
    // One step for each table entry; the range passed here has no effect on the state.
    for (int i = 0; i < 768; ++i)
        referenceRandom(state, 0, 11);
    QCOMPARE(noise.random(0, 1000), referenceRandom(state, 0, 1000));
}

void tst_GraphicsEffectGradientNoise::negativeLevelIsLevelZero()
{
    NoiseEffect negative;
    negative.setLevel(-5);
    NoiseEffect zero;
    zero.setLevel(0);
    QCOMPARE(negative.level(), 0);
    QCOMPARE(negative.table(), std::vector<int>(768, 0));

    // Asking again for a negative level, or for 0, is asking for the current level.
    negative.random(0, 9);
    zero.random(0, 9);
    // Both generators now stand one step past the fill. If one of these three calls refilled the
    // table, the generator would go back that step and the draws below would no longer agree.
    negative.setLevel(-3);
    negative.setLevel(0);
    negative.setLevel(INT_MIN);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(negative.random(0, 1000), zero.random(0, 1000));
}

void tst_GraphicsEffectGradientNoise::random_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::newRow("cursor range") << 0 << 765;
    QTest::newRow("offsets") << -50 << 50;
    QTest::newRow("single value") << 7 << 7;
    // The span of 4294967296 would wrap to 0 in 32-bit arithmetic and leave a remainder by zero.
    // As the mixed value stays below 2^31, the results of this row lie in INT_MIN..-1.
    QTest::newRow("whole int range") << INT_MIN << INT_MAX;
    QTest::newRow("lower half") << INT_MIN << 0;
    QTest::newRow("upper half") << 0 << INT_MAX;
    // An empty range has to give min, here 5, rather than a value between the two.
    QTest::newRow("max below min") << 5 << 4;
    QTest::newRow("max far below min") << INT_MAX << INT_MIN;
}

void tst_GraphicsEffectGradientNoise::random()
{
    QFETCH(int, min);
    QFETCH(int, max);
    NoiseEffect noise;
    qint64 state = 1231434;
    // Brings the reference to where the constructor's fill leaves the effect's generator, 768
    // steps after the seed.
    for (int i = 0; i < 768; ++i)
        referenceRandom(state, 0, 10);
    for (int i = 0; i < 2000; ++i) {
        const int value = noise.random(min, max);
        QCOMPARE(value, referenceRandom(state, min, max));
        QVERIFY(value >= min && (max < min ? value == min : value <= max));
    }
}

void tst_GraphicsEffectGradientNoise::cursorWalk()
{
    // 610 visible mid-grey pixels with a hidden one after every second: the first 24 use the entries
    // from 696 on, then the runs start at 331, 620, 80, 281 and 217. Hidden pixels take no entry.
    NoiseEffect noise;
    noise.setLevel(100);
    const std::vector<int> &table = noise.table();
    QVector<QRgb> pixels;
    // The runs hold 24, 145, 49, 229 and 162 pixels, 609 together, so the 610th visible pixel is
    // the first one of the run at 217. The run at 331, for example, lasts until the cursor passes
    // 765: 331 + 145 * 3 = 766.
    for (int visible = 0; visible < 610; ++visible) {
        pixels << qRgba(128, 128, 128, 255);
        if (visible % 2 == 1)
            pixels << qRgba(1, 2, 3, 0);
    }
    QImage image = premultipliedImage(pixels);
    noise.applyNoise(image);

    const int starts[] = { 696, 331, 620, 80, 281, 217 };
    int run = 0;
    int cursor = starts[0];
    for (int x = 0; x < image.width(); ++x) {
        const QRgb p = reinterpret_cast<const QRgb *>(image.constScanLine(0))[x];
        if (pixels[x] == qRgba(1, 2, 3, 0)) {
            QCOMPARE(p, pixels[x]);
            continue;
        }
        // At alpha 255 the channel is not scaled, and offsets of -50..50 keep 128 within 78..178,
        // so plain addition is exact and no clamp comes into play.
        QCOMPARE(p, qRgba(128 + table[cursor], 128 + table[cursor + 1], 128 + table[cursor + 2], 255));
        cursor += 3;
        if (cursor > 765)
            cursor = starts[++run];
    }
    QCOMPARE(run, 5);
    // The image already carries noise, but the walk looks only at which pixels are visible, and
    // noise leaves alpha alone, so the same starts come out.
    QCOMPARE(literalNoise(image, table), (std::vector<int> { 696, 331, 620, 80, 281, 217 }));
}

void tst_GraphicsEffectGradientNoise::workedPixels_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QVector<QRgb>>("before");
    QTest::addColumn<QVector<QRgb>>("after");
    // Reading from entry 696, the first pixel takes -2, 2, 1, the hidden one takes nothing, and
    // the grey one takes 1, -1, 0, giving 129, 127, 128. White can only go down here, with -2, -1,
    // -2, and black takes 0, 1, 2.
    QTest::newRow("level 4") << 4
                             << QVector<QRgb> { qRgba(64, 32, 16, 128), qRgba(0, 0, 0, 0), qRgba(128, 128, 128, 255),
                                                qRgba(255, 255, 255, 255), qRgba(0, 0, 0, 255) }
                             << QVector<QRgb> { qRgba(63, 33, 16, 128), qRgba(0, 0, 0, 0), qRgba(129, 127, 128, 255),
                                                qRgba(253, 254, 253, 255), qRgba(0, 1, 2, 255) };
    // Alpha 147: 49 un-premultiplies to 85, and 85 * 147 / 255 is exactly 49 on paper but lands
    // just below in doubles, so 48 is kept. Alpha 66: 11 gives 42.5, which falls just short of
    // rounding up; 42 goes back to 10.87 and is cut to 10.
    QTest::newRow("level 0 truncates twice") << 0 << QVector<QRgb> { qRgba(49, 49, 49, 147), qRgba(11, 11, 11, 66) }
                                             << QVector<QRgb> { qRgba(48, 48, 48, 147), qRgba(10, 10, 10, 66) };
}

void tst_GraphicsEffectGradientNoise::workedPixels()
{
    QFETCH(int, level);
    QFETCH(QVector<QRgb>, before);
    QFETCH(QVector<QRgb>, after);
    NoiseEffect noise;
    noise.setLevel(level);
    // Checks the twelve entries that the expected colours were worked out from, so a wrong table
    // is told apart from wrong pixel arithmetic.
    if (level == 4) {
        const std::vector<int> used(noise.table().begin() + 696, noise.table().begin() + 708);
        QCOMPARE(used, (std::vector<int> { -2, 2, 1, 1, -1, 0, -2, -1, -2, 0, 1, 2 }));
    }
    // Wide enough for the vector kernel to take the pixels as a block, too.
    QVector<QRgb> wide = before;
    // The filler pixels are hidden and take no entries, so the leading pixels must come out the
    // same in both widths.
    while (wide.size() < 16)
        wide << qRgba(0, 0, 0, 0);
    for (const QImage &source : { premultipliedImage(before), premultipliedImage(wide) }) {
        QImage image = source;
        noise.applyNoise(image);
        for (int x = 0; x < after.size(); ++x)
            QCOMPARE(image.pixel(x, 0), after[x]);
    }
}

void tst_GraphicsEffectGradientNoise::pixelTablesMatchFormula()
{
    // Every (alpha, channel) pair with every offset that levels 0..100 give, and offsets far outside.
    const lumivex_detail::NoisePixelTables &t = lumivex_detail::noisePixelTables();
    // Starts at 1 because the formula divides by alpha.
    for (int alpha = 1; alpha < 256; ++alpha) {
        for (int channel = 0; channel < 256; ++channel) {
            for (int offset = -60; offset <= 60; ++offset) {
                // Three offsets are tried per call: 60 gives 60, 60000 and -6000000. The large
                // ones push the sum past both ends of the clamp.
                const int o[3] = { offset, offset * 1000, -offset * 100000 };
                const std::uint32_t p = (std::uint32_t(alpha) << 24) | (std::uint32_t(channel) << 16)
                    | (std::uint32_t(channel) << 8) | std::uint32_t(channel);
                const std::uint32_t q = lumivex_detail::noisePixel(p, o, t);
                // Nearly eight million combinations pass through here, so a plain comparison is
                // used and the message is built only on a failure.
                if (q
                    != qRgba(literalChannel(alpha, channel, o[0]), literalChannel(alpha, channel, o[1]),
                             literalChannel(alpha, channel, o[2]), alpha))
                    QFAIL(qPrintable(
                        QStringLiteral("alpha %1 channel %2 offset %3").arg(alpha).arg(channel).arg(offset)));
            }
        }
    }
}

void tst_GraphicsEffectGradientNoise::everyChannelAlphaAndOffset_data()
{
    addKernelRows();
}

void tst_GraphicsEffectGradientNoise::everyChannelAlphaAndOffset()
{
    // A table of one offset repeated gives every visible pixel that offset on all three channels; an
    // image of every (alpha, channel) pair, run once per offset, covers every combination a kernel meets.
    QFETCH(NoiseKernel, kernel);
    SKIP_IF_UNAVAILABLE(kernel);
    // Rows stand for alpha and columns for the red value. Green and blue are reorderings of
    // 0..255, so each channel meets every value at every alpha, and the three differ within each
    // pixel, which exposes swapped channels.
    QImage all(256, 256, QImage::Format_ARGB32_Premultiplied);
    for (int alpha = 0; alpha < 256; ++alpha) {
        auto *row = reinterpret_cast<QRgb *>(all.scanLine(alpha));
        for (int channel = 0; channel < 256; ++channel)
            row[channel] = qRgba(channel, 255 - channel, channel ^ 0x5a, alpha);
    }
    for (int offset = -50; offset <= 50; ++offset) {
        // With all entries equal it makes no difference where the cursor stands, so a failure here
        // points to the pixel arithmetic and not to the walk.
        const std::vector<int> table(768, offset);
        QImage image = all;
        runKernel(kernel, image, table);
        QImage expected = all;
        literalNoise(expected, table);
        const QString difference = firstDifference(image, expected);
        QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("offset %1, %2").arg(offset).arg(difference)));
    }
}

void tst_GraphicsEffectGradientNoise::kernelsMatchFormulaAtEveryLevel_data()
{
    addKernelRows();
}

void tst_GraphicsEffectGradientNoise::kernelsMatchFormulaAtEveryLevel()
{
    QFETCH(NoiseKernel, kernel);
    SKIP_IF_UNAVAILABLE(kernel);
    const Content contents[] = { Content::Opaque,    Content::Gradient,   Content::HalfHidden, Content::Runs,
                                 Content::TieAlphas, Content::AboveAlpha, Content::Stretches };
    // Widths around the vector block: one short of it, a few blocks and a tail, a long row, rows that
    // a vector kernel walks in several pieces.
    const QSize sizes[] = { QSize(7, 9), QSize(61, 37), QSize(300, 5), QSize(1299, 3) };
    for (int level = 0; level <= 100; ++level) {
        // The table comes from the reference and not from NoiseEffect, so a fault in the library's
        // fill cannot show up here as a kernel failure.
        const std::vector<int> table = referenceTable(level);
        for (Content content : contents) {
            for (const QSize &size : sizes) {
                // Content values run from 0 to 6, so level * 7 + content is a different seed for
                // each pair; the level, content and size in a failure message are enough to
                // rebuild the image.
                const QImage source
                    = makeImage(content, size.width(), size.height(), unsigned(level * 7 + int(content)));
                QImage image = source;
                runKernel(kernel, image, table);
                QImage expected = source;
                literalNoise(expected, table);
                const QString difference = firstDifference(image, expected);
                QVERIFY2(difference.isEmpty(),
                         qPrintable(QStringLiteral("level %1, content %2, %3 x %4: %5")
                                        .arg(level)
                                        .arg(int(content))
                                        .arg(size.width())
                                        .arg(size.height())
                                        .arg(difference)));
            }
        }
    }
}

void tst_GraphicsEffectGradientNoise::rowPaddingUntouched_data()
{
    addKernelRows();
}

void tst_GraphicsEffectGradientNoise::rowPaddingUntouched()
{
    QFETCH(NoiseKernel, kernel);
    SKIP_IF_UNAVAILABLE(kernel);
    const int width = 21;
    const int height = 6;
    // The row is 84 bytes and the stride 96. The 12 spare bytes are three pixels, just what a
    // third block of eight would write beyond the 21 real ones.
    const int stride = width * 4 + 12;
    std::vector<uchar> buffer(std::size_t(stride * height), 0xab);
    // The image borrows the buffer without copying it, so the buffer must outlive it and the
    // padding can be inspected through the buffer afterwards.
    QImage image(buffer.data(), width, height, stride, QImage::Format_ARGB32_Premultiplied);
    const QImage source = makeImage(Content::Runs, width, height, 3);
    // Copied row by row, as the source has no such padding and its rows lie at other distances.
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), source.constScanLine(y), std::size_t(width) * 4);
    runKernel(kernel, image, referenceTable(30));

    QImage expected = source;
    literalNoise(expected, referenceTable(30));
    for (int y = 0; y < height; ++y) {
        QVERIFY(std::memcmp(image.constScanLine(y), expected.constScanLine(y), std::size_t(width) * 4) == 0);
        for (int i = width * 4; i < stride; ++i)
            QCOMPARE(int(buffer[std::size_t(y * stride + i)]), 0xab);
    }
}

void tst_GraphicsEffectGradientNoise::applyNoiseRepeats()
{
    // Two passes over copies agree, whatever the generator was doing in between.
    NoiseEffect noise;
    noise.setLevel(65);
    const QImage source = makeImage(Content::Runs, 64, 16, 11);
    QImage first = source;
    noise.applyNoise(first);
    // Moves the generator between the passes; if the second pass carried on from there, it would
    // start at another cursor.
    noise.random(0, 5);
    QImage second = source;
    noise.applyNoise(second);
    QCOMPARE(second, first);
    QImage expected = source;
    literalNoise(expected, noise.table());
    QCOMPARE(first, expected);
}

void tst_GraphicsEffectGradientNoise::otherFormats_data()
{
    QTest::addColumn<QImage::Format>("format");
    QTest::newRow("rgb32") << QImage::Format_RGB32;
    QTest::newRow("argb32") << QImage::Format_ARGB32;
    QTest::newRow("rgb888") << QImage::Format_RGB888;
    QTest::newRow("rgba8888 premultiplied") << QImage::Format_RGBA8888_Premultiplied;
    QTest::newRow("rgb16") << QImage::Format_RGB16;
    QTest::newRow("grayscale8") << QImage::Format_Grayscale8;
    QTest::newRow("indexed8") << QImage::Format_Indexed8;
    QTest::newRow("mono") << QImage::Format_Mono;
}

void tst_GraphicsEffectGradientNoise::otherFormats()
{
    // Narrow pixels are never walked as 32-bit words: the pass goes through a premultiplied copy.
    QFETCH(QImage::Format, format);
    const QImage source = makeImage(Content::Runs, 37, 11, 5).convertToFormat(format);
    NoiseEffect noise;
    noise.setLevel(40);
    QImage image = source;
    noise.applyNoise(image);
    QCOMPARE(image.format(), format);
    QCOMPARE(image.size(), source.size());

    // Takes the same way as the pass, to premultiplied and back, so that whatever the conversions
    // lose is lost on both sides and only the noise is compared.
    QImage expected = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    literalNoise(expected, noise.table());
    QCOMPARE(image, expected.convertToFormat(format));
}

void tst_GraphicsEffectGradientNoise::nullImageLeftAlone()
{
    NoiseEffect noise;
    QImage image;
    noise.applyNoise(image);
    QVERIFY(image.isNull());
    // The pass still started from the seed and drew the cursor, and nothing more.
    qint64 state = 1231434;
    // 765 is the last cursor for 768 entries. One step from the seed, not 768 or more, is what the
    // next draw has to continue from.
    referenceRandom(state, 0, 765);
    QCOMPARE(noise.random(0, 1000), referenceRandom(state, 0, 1000));
}

void tst_GraphicsEffectGradientNoise::pixelsKeptWhenMemoryRunsOut_data()
{
    QTest::addColumn<QImage::Format>("format");
    QTest::addColumn<bool>("shared");
    QTest::addColumn<int>("refused");
    const QImage::Format premultiplied = QImage::Format_ARGB32_Premultiplied;
    // The number tells which allocation fails: 1 is the conversion to premultiplied, 2 the
    // conversion back. A shared image already in the premultiplied format needs one allocation
    // only, its own copy.
    QTest::newRow("rgba64, conversion back") << QImage::Format_RGBA64 << false << 2;
    QTest::newRow("rgba64, conversion") << QImage::Format_RGBA64 << false << 1;
    QTest::newRow("argb32, conversion back") << QImage::Format_ARGB32 << false << 2;
    QTest::newRow("indexed8, conversion back") << QImage::Format_Indexed8 << false << 2;
    QTest::newRow("shared rgb32, conversion back") << QImage::Format_RGB32 << true << 2;
    QTest::newRow("shared premultiplied, copy") << premultiplied << true << 1;
}

// Every copy and conversion the pass needs may fail: the image, and any image sharing its pixels, then keeps
// what it had (without noise) instead of turning null.
void tst_GraphicsEffectGradientNoise::pixelsKeptWhenMemoryRunsOut()
{
    QFETCH(QImage::Format, format);
    QFETCH(bool, shared);
    QFETCH(int, refused);
    QImage image = makeImage(Content::Runs, 37, 11, 5).convertToFormat(format);
    // copy() duplicates the pixels. A plain assignment would share them, which would turn every
    // row into a shared one and could change along with the image.
    const QImage before = image.copy();
    // Holding a second reference to the same pixels means the pass cannot write them in place
    // without altering the sharer too.
    const QImage sharer = shared ? image : QImage();
    NoiseEffect noise;
    noise.setLevel(40);
    // Reset for each row, since the counters keep their values from the previous one.
    g_allocations = 0;
    g_failingAllocation = refused;
    std::uint32_t state = 0;
    lumivex_detail::applyNoiseToImage(image, noise.table().data(), int(noise.table().size()), state, refusingAllocator);
    QCOMPARE(g_allocations, refused); // the refusal hit the allocation named, and nothing was tried after it
    QCOMPARE(image, before);
    if (shared)
        QCOMPARE(sharer, before);
}

void tst_GraphicsEffectGradientNoise::resultWrittenIntoCallerBuffer_data()
{
    QTest::addColumn<QImage::Format>("format");
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("rgb32") << QImage::Format_RGB32 << true;
    QTest::newRow("argb32") << QImage::Format_ARGB32 << true;
    QTest::newRow("argb32 premultiplied") << QImage::Format_ARGB32_Premultiplied << true;
    QTest::newRow("rgba64") << QImage::Format_RGBA64 << true;
    QTest::newRow("rgb888") << QImage::Format_RGB888 << true;
    QTest::newRow("grayscale8") << QImage::Format_Grayscale8 << true;
    // Converted back with a colour table of its own, an indexed image cannot go into the caller's indices.
    QTest::newRow("indexed8 moves") << QImage::Format_Indexed8 << false;
}

// An image on the caller's writable memory, rows padded: the noise lands in that memory, and the padding
// stays as it was.
void tst_GraphicsEffectGradientNoise::resultWrittenIntoCallerBuffer()
{
    QFETCH(QImage::Format, format);
    QFETCH(bool, inPlace);
    const QImage source = makeImage(Content::Runs, 37, 11, 5).convertToFormat(format);
    const int rowBytes = source.width() * source.depth() / 8;
    // Rounds up to a multiple of 8 with at least 8 spare bytes. An RGB888 row of 37 pixels has 111
    // bytes, and (111 + 15) / 8 * 8 = 120 leaves 9 for padding.
    const int stride = (rowBytes + 8 + 7) / 8 * 8;
    constexpr uchar kPadding = 0xab;
    std::vector<uchar> buffer(std::size_t(stride) * std::size_t(source.height()), kPadding);
    for (int y = 0; y < source.height(); ++y)
        std::memcpy(buffer.data() + y * stride, source.constScanLine(y), std::size_t(rowBytes));
    const std::vector<uchar> original = buffer;
    QImage image(buffer.data(), source.width(), source.height(), stride, format);
    // An indexed image on foreign memory starts without colours, so it needs the source's table
    // for its indices to mean the same.
    image.setColorTable(source.colorTable());

    NoiseEffect noise;
    noise.setLevel(40);
    noise.applyNoise(image);

    QImage expected = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    literalNoise(expected, noise.table());
    expected = expected.convertToFormat(format);
    QCOMPARE(image, expected);
    // constBits() does not detach, so it shows where the pixels really are after the pass; bits()
    // could itself move them.
    QCOMPARE(image.constBits() == buffer.data(), inPlace);
    if (!inPlace) {
        // When the result lives elsewhere, the caller's memory has to be exactly as it was,
        // padding included.
        QVERIFY(buffer == original);
        return;
    }
    for (int y = 0; y < source.height(); ++y) {
        const uchar *row = buffer.data() + y * stride;
        QVERIFY(std::memcmp(row, expected.constScanLine(y), std::size_t(rowBytes)) == 0);
        QVERIFY(std::all_of(row + rowBytes, row + stride, [](uchar b) { return b == kPadding; }));
    }
}

// The effect's image is the plain rendering of the item's aligned logical bounding rectangle with the
// noise of `level` on it, drawn at that rectangle; nothing outside it.
void tst_GraphicsEffectGradientNoise::checkNoisyRender(QGraphicsItem *item, const QSize &sceneSize, int level)
{
    // The scene owns the item and deletes it at the end of this function, together with its
    // effect, so callers must not use the item afterwards.
    QGraphicsScene scene;
    scene.setItemIndexMethod(QGraphicsScene::NoIndex);
    scene.addItem(item);
    const QRectF sceneRect(QPointF(0, 0), QSizeF(sceneSize));
    // Has to be rendered before the effect is set, as it is the input for the expected noise.
    const QImage plain = lumivex_test::renderScene(scene, sceneRect, sceneSize);
    item->setGraphicsEffect(new GraphicsEffectGradientNoise);
    const QImage noisy = lumivex_test::renderScene(scene, sceneRect, sceneSize);

    // Rounds outward to whole pixels: a 50.9 x 20.5 rectangle at (4, 3) ends at 54.9 and 23.5, so
    // the area is 51 x 21.
    const QRect area = item->mapRectToScene(item->boundingRect()).toAlignedRect();
    // copy() fills whatever lies outside the image with transparent pixels, so an area reaching
    // past the scene would spoil the comparison.
    QVERIFY(QRect(QPoint(0, 0), sceneSize).contains(area));
    QImage expected = plain.copy(area);
    literalNoise(expected, referenceTable(level));
    const QString difference = firstDifference(noisy.copy(area), expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    for (int y = 0; y < sceneSize.height(); ++y) {
        for (int x = 0; x < sceneSize.width(); ++x) {
            if (!area.contains(x, y))
                QCOMPARE(noisy.pixel(x, y), 0u);
        }
    }
}

void tst_GraphicsEffectGradientNoise::drawCoversAlignedBoundingRect_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<QPointF>("position");
    QTest::newRow("rect at origin, whole size") << QStringLiteral("rect") << QRectF(0, 0, 40, 30) << QPointF(0, 0);
    QTest::newRow("rect moved") << QStringLiteral("rect") << QRectF(0, 0, 40, 30) << QPointF(15, 20);
    QTest::newRow("corner at -10, -10") << QStringLiteral("rect") << QRectF(-10, -10, 100, 100) << QPointF(12, 12);
    QTest::newRow("fractional size") << QStringLiteral("rect") << QRectF(0, 0, 50.9, 20.5) << QPointF(4, 3);
    QTest::newRow("centred ellipse") << QStringLiteral("ellipse") << QRectF(-50, -50, 100, 100) << QPointF(60, 60);
}

void tst_GraphicsEffectGradientNoise::drawCoversAlignedBoundingRect()
{
    QFETCH(QString, shape);
    QFETCH(QRectF, rect);
    QFETCH(QPointF, position);
    QAbstractGraphicsShapeItem *item = nullptr;
    if (shape == QLatin1String("ellipse"))
        item = new QGraphicsEllipseItem(rect);
    else
        item = new QGraphicsRectItem(rect);
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0, QColor(250, 20, 20));
    gradient.setColorAt(1, QColor(20, 40, 240, 120));
    item->setBrush(gradient);
    // A pen would widen the bounding rectangle by half its width and shift the areas the rows are
    // meant to produce.
    item->setPen(Qt::NoPen);
    item->setPos(position);
    checkNoisyRender(item, QSize(130, 130), 4);

    if (shape == QLatin1String("ellipse")) {
        // All four quadrants are there, not only the one at positive item coordinates.
        QGraphicsScene scene;
        // A new item is needed because the first one was deleted with the scene inside
        // checkNoisyRender.
        item = new QGraphicsEllipseItem(rect);
        item->setBrush(Qt::black);
        item->setPos(position);
        item->setGraphicsEffect(new GraphicsEffectGradientNoise);
        scene.addItem(item);
        const QImage image = lumivex_test::renderScene(scene, QRectF(0, 0, 130, 130), QSize(130, 130));
        // The centre is at (60, 60) and the radius is 50. Each point is 25 away in both
        // directions, about 35 from the centre, so it lies well inside its quadrant.
        for (const QPoint &p : { QPoint(35, 35), QPoint(85, 35), QPoint(35, 85), QPoint(85, 85) })
            QCOMPARE(qAlpha(image.pixel(p)), 255);
    }
}

void tst_GraphicsEffectGradientNoise::opacityPicksLevel_data()
{
    QTest::addColumn<double>("opacity");
    QTest::addColumn<int>("level");
    // The level rises as the item gets more transparent. The comparison is exact, so a level that
    // is off by one fails through its different table.
    QTest::newRow("1") << 1.0 << 4;
    QTest::newRow("0.9") << 0.9 << 9;
    QTest::newRow("0.8") << 0.8 << 14;
    QTest::newRow("0.75") << 0.75 << 17;
    QTest::newRow("0.7") << 0.7 << 19;
    QTest::newRow("0.5 takes the upper branch") << 0.5 << 30;
    QTest::newRow("0.49") << 0.49 << 31;
    QTest::newRow("0.25") << 0.25 << 65;
    QTest::newRow("0.01") << 0.01 << 98;
}

void tst_GraphicsEffectGradientNoise::opacityPicksLevel()
{
    QFETCH(double, opacity);
    QFETCH(int, level);
    auto *item = new QGraphicsRectItem(0, 0, 48, 24);
    item->setBrush(QColor(90, 160, 220));
    item->setPen(Qt::NoPen);
    item->setPos(5, 6);
    item->setOpacity(opacity);
    checkNoisyRender(item, QSize(60, 40), level);
}

void tst_GraphicsEffectGradientNoise::unusableBoundsDrawPlainly_data()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::addColumn<QRectF>("claimed");
    QTest::newRow("infinite") << QRectF(0, 0, inf, inf);
    QTest::newRow("nan") << QRectF(nan, nan, nan, nan);
}

void tst_GraphicsEffectGradientNoise::unusableBoundsDrawPlainly()
{
    // No image of such a rectangle can be made: the item shows without noise instead of vanishing.
    QFETCH(QRectF, claimed);
    const QSize size(20, 20);
    const QImage plain = renderOnce(new ClaimingItem(claimed), size);
    auto *item = new ClaimingItem(claimed);
    item->setGraphicsEffect(new GraphicsEffectGradientNoise);
    // Exact equality, colours included: for these rectangles the effect may add no noise at all.
    QCOMPARE(renderOnce(item, size), plain);
}

void tst_GraphicsEffectGradientNoise::hugeBoundsNoiseWhatIsShown_data()
{
    QTest::addColumn<QRectF>("claimed");
    QTest::newRow("huge") << QRectF(0, 0, 1e9, 1e9);
    // These coordinates do not fit in an int, so the rectangle cannot simply be converted to whole
    // pixels.
    QTest::newRow("past int range") << QRectF(-1e12, -1e12, 3e12, 3e12);
    QTest::newRow("long and thin past the cap") << QRectF(0, 0, 1e8, 20);
}

void tst_GraphicsEffectGradientNoise::hugeBoundsNoiseWhatIsShown()
{
    // Past the image budget only the part the device shows is rendered, and it is noised like any other.
    QFETCH(QRectF, claimed);
    const QSize size(20, 20);
    const QImage plain = renderOnce(new ClaimingItem(claimed), size);
    auto *item = new ClaimingItem(claimed);
    item->setGraphicsEffect(new GraphicsEffectGradientNoise);
    const QImage noisy = renderOnce(item, size);
    // Equal alpha shows that the square has kept its place and shape; the colours then have to
    // differ, which shows that noise was applied at all.
    QCOMPARE(differingAlphas(noisy, plain, 0), 0);
    QVERIFY(noisy != plain);
}

void tst_GraphicsEffectGradientNoise::sharpAtDeviceResolution_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<double>("ratio");
    // The number of pixels that may miss the alpha tolerance. That tolerance is 16 when zoom or
    // ratio is above 1, and 0 when both are 1.
    QTest::addColumn<int>("allowed");
    // At a device scale of 1 the inner painter's antialiasing is the only change: alpha is exact.
    QTest::newRow("zoom 1") << 1.0 << 1.0 << 0;
    QTest::newRow("zoom 3") << 3.0 << 1.0 << 4;
    QTest::newRow("ratio 2") << 1.0 << 2.0 << 4;
    QTest::newRow("ratio 2, zoom 1.5") << 1.5 << 2.0 << 4;
    QTest::newRow("zoom 50") << 50.0 << 1.0 << 4;
}

void tst_GraphicsEffectGradientNoise::sharpAtDeviceResolution()
{
    // Noise never changes alpha, so an item rendered at device resolution keeps the plain item's alpha:
    // a logical image scaled up would blur and staircase every edge.
    QFETCH(double, zoom);
    QFETCH(double, ratio);
    QFETCH(int, allowed);
    QGraphicsScene scene;
    scene.setItemIndexMethod(QGraphicsScene::NoIndex);
    auto *item = new QGraphicsEllipseItem(0, 0, 200, 120);
    item->setPen(QPen(QColor(20, 30, 120), 3));
    item->setBrush(QColor(90, 160, 220));
    item->setOpacity(0.7);
    scene.addItem(item);
    // At zoom 50 the view shows a corner of the ellipse's outline.
    const QRectF sceneRect = zoom > 10 ? QRectF(16, 20, 8, 6) : QRectF(0, 0, 200, 120);
    // The size in logical units; the image has ratio times as many pixels each way. Zoom 1.5 at
    // ratio 2 gives 300 x 180 logical units and 600 x 360 pixels.
    const QSizeF logical = sceneRect.size() * zoom;
    const auto render = [&] {
        QImage image((logical * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        // With the ratio set, the painter works in logical units, so the target rectangle below is
        // not multiplied by it.
        image.setDevicePixelRatio(ratio);
        image.fill(0);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        scene.render(&painter, QRectF(QPointF(0, 0), logical), sceneRect);
        // Painting has to end before the image is returned, or the painter would still be active
        // on an image that is being handed over.
        painter.end();
        return image;
    };
    const QImage plain = render();
    item->setGraphicsEffect(new GraphicsEffectGradientNoise);
    const QImage noisy = render();
    QVERIFY(noisy != plain);
    QVERIFY2(differingAlphas(noisy, plain, zoom == 1.0 && ratio == 1.0 ? 0 : 16) <= allowed,
             qPrintable(QString::number(differingAlphas(noisy, plain, 16))));
    // Rendering again must not continue the noise where the last pass stopped, or the item would
    // flicker with every repaint.
    QCOMPARE(render(), noisy);
}

// The generated main creates the application object that scenes and painting rely on, then runs
// the slots. The moc output is included below because the Q_OBJECT class is defined in a source
// file and not in a header.
QTEST_MAIN(tst_GraphicsEffectGradientNoise)
#include "tst_GraphicsEffectGradientNoise.moc"
