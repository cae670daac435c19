// CachedDrawer on arbitrary sequences of paint (any rectangle and transform, degenerate too, on a host of
// pixel ratio 1 or 2), invalidate, setCacheType (also outside 0 .. 4), settle-timer expiry and callbacks
// that throw, draw nothing, are empty, or use the drawer: invalidate it, switch its policy, paint it again
// (on the context they were handed or on another one) and delete it, also from inside that nested paint.
// No crash, leak or undefined behaviour; whatever happens, the host's painter comes back in the context
// and with its transform as it was, and the callback only ever sees the host's painter or one on a
// premultiplied ARGB32 image at the common resolution.

#include "FuzzSupport.h"

#include "CachedDrawer.h"

#include <QtCore/QTimer>
#include <QtGui/QImage>

#include <functional>
#include <memory>
#include <stdexcept>

using lumivex_fuzz::Reader;

namespace
{
struct CallbackScript {
    QPainter *hostPainter = nullptr;
    DrawContext *hostContext = nullptr;
    DrawContext *nestedContext = nullptr; // the other context a nested paint may be given
    std::unique_ptr<CachedDrawer> *drawer = nullptr;
    int throwOnCall = -1; // index of the call that throws, -1 for never
    int calls = 0; // callbacks of the paint the harness made
    int nestedCalls = 0; // callbacks of the paints the callback made
    bool nested = false;
    bool deleted = false;
    int mode = 0;
};

void drawSomething(QPainter *painter, const DrawContext *context)
{
    painter->save();
    painter->setPen(Qt::red);
    painter->drawRect(context->boundRect);
    painter->fillRect(QRectF(0, 0, 4, 4), Qt::blue);
    painter->restore();
}

void callback(CallbackScript &script, DrawContext *context)
{
    QPainter *painter = context->painter;
    FUZZ_CHECK(painter != nullptr);
    if (script.nested) {
        // A nested paint calls once, directly on the painter of the context it was given.
        ++script.nestedCalls;
        FUZZ_CHECK(context == script.hostContext || context == script.nestedContext);
        FUZZ_CHECK(painter->isActive());
        drawSomething(painter, context);
        if ((script.mode >> 1) == 7) {
            script.drawer->reset();
            script.deleted = true;
        }
        return;
    }
    const int call = script.calls++;
    FUZZ_CHECK(context == script.hostContext);
    FUZZ_CHECK(painter != nullptr);
    if (painter != script.hostPainter) {
        // A painter on one of the drawer's own images; on an empty one (a side of 0) it cannot be active.
        const auto *image = dynamic_cast<QImage *>(painter->device());
        if (painter->isActive()) {
            FUZZ_CHECK(image != nullptr);
            FUZZ_CHECK(image->format() == QImage::Format_ARGB32_Premultiplied);
            FUZZ_CHECK(image->dotsPerMeterX() == 3780 && image->dotsPerMeterY() == 3780);
        } else {
            FUZZ_CHECK(image == nullptr || image->isNull());
        }
    }
    if ((script.mode >> 1) == 4) {
        // An item deleted from its own paint code takes its drawer with it, and may throw on top.
        script.drawer->reset();
        script.deleted = true;
    }
    if (call == script.throwOnCall) {
        if (script.mode & 1)
            throw std::runtime_error("host callback failed");
        throw 42; // hosts throw whatever they like
    }
    CachedDrawer *const drawer = script.drawer->get();
    FUZZ_CHECK(drawer != nullptr || script.deleted);
    switch (script.mode >> 1) {
    case 0:
        drawSomething(painter, context);
        break;
    case 1:
        break; // draws nothing
    case 2:
        // Hosts may poke the drawer from their callback.
        drawer->invalidate();
        break;
    case 3:
        drawer->setCacheType(static_cast<CacheType>(context->boundSize().width() % 6));
        break;
    case 4:
        break; // deleted above
    default: {
        // Paint again from inside the callback: on the context it was handed (whose painter may be one on
        // the drawer's own image), or on another context on the host's painter; mode 7 deletes the drawer
        // from inside that nested paint.
        const int before = script.nestedCalls;
        script.nested = true;
        drawer->paint((script.mode >> 1) == 6 ? script.nestedContext : context);
        script.nested = false;
        FUZZ_CHECK(context->painter == painter);
        FUZZ_CHECK(script.nestedCalls - before <= 1);
        break;
    }
    }
}

QRectF boundedRect(Reader &in)
{
    switch (in.byte() % 4) {
    case 0:
        return QRectF(in.anyDouble(), in.anyDouble(), in.anyDouble(), in.anyDouble());
    case 1:
        return QRectF(in.mostlyIn(-100, 100), in.mostlyIn(-100, 100), in.mostlyIn(-2, 300), in.mostlyIn(-2, 300));
    default:
        return QRectF(in.in(-100, 100), in.in(-100, 100), in.in(0, 300), in.in(0, 300));
    }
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
    const uint8_t setup = in.byte();
    QImage host(64, 64, QImage::Format_ARGB32_Premultiplied);
    // A HiDPI host: 64 x 64 physical pixels, 32 x 32 logical ones.
    host.setDevicePixelRatio(setup & 8 ? 2 : 1);
    host.fill(0);
    QPainter hostPainter(&host);

    CallbackScript script;
    script.hostPainter = &hostPainter;
    std::function<void(DrawContext *)> draw;
    if (setup % 8 != 0)
        draw = [&script](DrawContext *context) { callback(script, context); };
    auto drawer = std::make_unique<CachedDrawer>(draw);
    script.drawer = &drawer;
    const QRectF nestedRect(0, 0, 40, 20);
    const QTransform nestedTransform = QTransform::fromScale(3, 3);
    DrawContext nestedContext(&hostPainter, nestedRect, nestedTransform);
    script.nestedContext = &nestedContext;

    for (int step = 0; step < 32 && !in.empty(); ++step) {
        // A drawer its callback deleted comes back, as the host's next item would bring one.
        if (!drawer)
            drawer = std::make_unique<CachedDrawer>(draw);
        switch (in.byte() % 8) {
        case 0:
            drawer->invalidate();
            break;
        case 1:
            drawer->setCacheType(static_cast<CacheType>(in.byte() < 200 ? in.intIn(0, 4) : in.i32()));
            break;
        case 2:
            // The settle timer running out, without waiting 200 ms for it.
            if (QTimer *timer = drawer->findChild<QTimer *>()) {
                if (timer->isActive()) {
                    timer->stop();
                    QMetaObject::invokeMethod(timer, "timeout");
                }
            }
            break;
        case 3:
            // A drawer rebuilt mid-sequence, as a host does when an item is recreated.
            drawer = std::make_unique<CachedDrawer>(draw);
            break;
        default: {
            const QRectF rect = boundedRect(in);
            const QTransform transform
                = in.byte() < 64 ? in.anyTransform() : QTransform::fromScale(in.in(-4, 4), in.in(-4, 4));
            // Any size: the drawer's images stay within four times the 64 x 64 host, whatever the zoom.
            DrawContext context(&hostPainter, rect, transform);
            hostPainter.setWorldTransform(in.anyTransform());
            const lumivex_fuzz::PainterState before(hostPainter);
            script.hostContext = &context;
            script.throwOnCall = in.byte() % 4 == 0 ? in.intIn(0, 1) : -1;
            script.mode = in.byte() % 16;
            script.calls = 0;
            script.nestedCalls = 0;
            script.deleted = false;
            try {
                drawer->paint(&context);
            } catch (const std::bad_function_call &) {
                FUZZ_CHECK(!draw);
            } catch (const std::runtime_error &) {
                FUZZ_CHECK(script.throwOnCall >= 0);
            } catch (int) {
                FUZZ_CHECK(script.throwOnCall >= 0);
            }
            FUZZ_CHECK(context.painter == &hostPainter);
            FUZZ_CHECK(script.calls <= 2);
            FUZZ_CHECK(script.nestedCalls <= script.calls);
            FUZZ_CHECK(!drawer == script.deleted);
            // Every mode leaves the host painter as it found it; so must the drawer, throw or not.
            FUZZ_CHECK_STATE(before, lumivex_fuzz::PainterState(hostPainter));
            script.hostContext = nullptr;
            break;
        }
        }
    }
    drawer.reset();
    hostPainter.end();
    return 0;
}
