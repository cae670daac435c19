#ifndef LUMIVEX_FUZZ_FUZZSUPPORT_H
#define LUMIVEX_FUZZ_FUZZSUPPORT_H

// Shared by the fuzz targets: one headless QApplication, a reader that turns the fuzzer's bytes into the
// values a canvas application can hand us, and a check that fails loudly.

#include <QtCore/QtGlobal>
#include <QtGui/QPainter>
#include <QtGui/QTransform>
#include <QtWidgets/QApplication>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

// An invariant that failed: print it and abort, which libFuzzer records as a crash with its input.
#define FUZZ_CHECK_STATE(before, after)                                                                                \
    do {                                                                                                               \
        if (const char *what = (after).difference(before)) {                                                           \
            std::fprintf(stderr, "%s:%d: painter state not restored: %s\n", __FILE__, __LINE__, what);                 \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)

#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);                         \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)

namespace lumivex_fuzz
{
inline void dropMessage(QtMsgType, const QMessageLogContext &, const QString &) { }

// Call from LLVMFuzzerInitialize. Qt's warnings about refused images and degenerate geometry are expected
// here by the thousand; printing them would only slow the run down.
inline void startApplication()
{
    static int argc = 3;
    static char arg0[] = "fuzz";
    static char arg1[] = "-platform";
    static char arg2[] = "offscreen";
    static char *argv[] = { arg0, arg1, arg2, nullptr };
    qInstallMessageHandler(dropMessage);
    static QApplication *app = new QApplication(argc, argv);
    Q_UNUSED(app);
}

// Reads the input front to back; once it runs dry every value is zero, so any prefix is a valid input.
class Reader
{
public:
    Reader(const uint8_t *data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }

    bool empty() const { return m_pos >= m_size; }

    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }

    uint32_t u32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | byte();
        return v;
    }

    int32_t i32()
    {
        const uint32_t u = u32();
        int32_t v;
        std::memcpy(&v, &u, sizeof v);
        return v;
    }

    bool flag() { return (byte() & 1) != 0; }

    // An integer in lo .. hi.
    int intIn(int lo, int hi)
    {
        const uint64_t span = uint64_t(int64_t(hi) - int64_t(lo)) + 1;
        return int(int64_t(lo) + int64_t(u32() % span));
    }

    // A double in lo .. hi.
    double in(double lo, double hi) { return lo + (hi - lo) * (double(u32()) / 4294967295.0); }

    // Any bit pattern, with the troublesome values made likely: NaN, infinities, denormals, huge, zeros of
    // both signs. Raw patterns alone would almost never hit them.
    double anyDouble()
    {
        const uint8_t kind = byte();
        if (kind < 48)
            return special(kind);
        if (kind < 160)
            return in(-1000.0, 1000.0);
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits = (bits << 8) | byte();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }

    // Mostly modest values, sometimes a troublesome one: for geometry whose size must stay bounded.
    double mostlyIn(double lo, double hi)
    {
        const uint8_t kind = byte();
        if (kind < 24)
            return special(kind);
        return in(lo, hi);
    }

    static double special(uint8_t kind)
    {
        static const double values[] = {
            std::numeric_limits<double>::quiet_NaN(),
            -std::numeric_limits<double>::quiet_NaN(),
            std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity(),
            DBL_MAX,
            -DBL_MAX,
            DBL_MIN,
            std::numeric_limits<double>::denorm_min(),
            -std::numeric_limits<double>::denorm_min(),
            0.0,
            -0.0,
            1.0,
            -1.0,
            0.5,
            1e-12,
            -1e-12,
            5e-13,
            1e-300,
            1e300,
            -1e300,
            1e6,
            -1e6,
            2147483647.5,
            -2147483648.5,
            90.0,
            180.0,
            360.0,
            -90.0,
            1e15,
            4294967296.0,
        };
        return values[kind % (sizeof values / sizeof values[0])];
    }

    // An arbitrary 3 x 3 transform: affine or projective, degenerate more often than chance would give.
    QTransform anyTransform()
    {
        switch (byte() % 6) {
        case 0:
            return QTransform();
        case 1: {
            const double m11 = anyDouble(), m12 = anyDouble(), m21 = anyDouble(), m22 = anyDouble();
            const double dx = anyDouble(), dy = anyDouble();
            return QTransform(m11, m12, m21, m22, dx, dy);
        }
        case 2: {
            double m[9];
            for (double &v : m)
                v = anyDouble();
            return QTransform(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
        }
        case 3: {
            QTransform t;
            t.rotate(anyDouble());
            return QTransform::fromScale(anyDouble(), anyDouble()) * t;
        }
        default: {
            // A believable canvas transform: zoom, rotation, translation.
            QTransform t;
            t.rotate(in(-720.0, 720.0));
            return QTransform::fromScale(in(-8.0, 8.0), in(-8.0, 8.0)) * t
                * QTransform::fromTranslate(in(-500.0, 500.0), in(-500.0, 500.0));
        }
        }
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

inline bool allFinite(const QTransform &t)
{
    const double m[] = { t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), t.m31(), t.m32(), t.m33() };
    for (double v : m) {
        if (!std::isfinite(v))
            return false;
    }
    return true;
}

// What a draw routine must hand back as it found it.
struct PainterState {
    explicit PainterState(const QPainter &p)
        : worldTransform(p.worldTransform())
        , opacity(p.opacity())
        , compositionMode(p.compositionMode())
        , renderHints(p.renderHints())
        , hasClipping(p.hasClipping())
        , clipBounds(p.clipBoundingRect())
        , pen(p.pen())
        , brush(p.brush())
        , brushOrigin(p.brushOrigin())
    {
    }

    // The first field that differs, or null when none does.
    const char *difference(const PainterState &o) const
    {
        if (!sameTransform(worldTransform, o.worldTransform))
            return "world transform";
        if (!sameDouble(opacity, o.opacity))
            return "opacity";
        if (compositionMode != o.compositionMode)
            return "composition mode";
        if (renderHints != o.renderHints)
            return "render hints";
        if (hasClipping != o.hasClipping || !sameRect(clipBounds, o.clipBounds))
            return "clip";
        if (pen != o.pen)
            return "pen";
        if (brush != o.brush)
            return "brush";
        if (brushOrigin != o.brushOrigin)
            return "brush origin";
        return nullptr;
    }

    bool operator==(const PainterState &o) const { return difference(o) == nullptr; }

    // Bit for bit: a NaN never equals itself, and a restored state is the same bits.
    static bool sameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
    static bool sameTransform(const QTransform &a, const QTransform &b)
    {
        return sameDouble(a.m11(), b.m11()) && sameDouble(a.m12(), b.m12()) && sameDouble(a.m13(), b.m13())
            && sameDouble(a.m21(), b.m21()) && sameDouble(a.m22(), b.m22()) && sameDouble(a.m23(), b.m23())
            && sameDouble(a.m31(), b.m31()) && sameDouble(a.m32(), b.m32()) && sameDouble(a.m33(), b.m33());
    }
    static bool sameRect(const QRectF &a, const QRectF &b)
    {
        return sameDouble(a.x(), b.x()) && sameDouble(a.y(), b.y()) && sameDouble(a.width(), b.width())
            && sameDouble(a.height(), b.height());
    }

    QTransform worldTransform;
    double opacity;
    QPainter::CompositionMode compositionMode;
    QPainter::RenderHints renderHints;
    bool hasClipping;
    QRectF clipBounds;
    QPen pen;
    QBrush brush;
    QPointF brushOrigin;
};
} // namespace lumivex_fuzz

#endif // LUMIVEX_FUZZ_FUZZSUPPORT_H
