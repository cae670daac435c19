// Built with one LUMIVEX_CASE_* defined, this file binds a temporary to a draw context and must not
// compile: the test passes only on the compiler's complaint about the deleted constructor. Built without a
// case, as part of every build, it shows that nothing else in it fails.
#include "CachedDrawer.h"

#include <QtCore/QRect>
#include <QtGui/QPainter>

#include <utility>

int sizeOf(const DrawContext &context)
{
    return context.cacheSize().width();
}

int makeContexts(QPainter *painter)
{
    const QRectF rect(0, 0, 40, 30);
    const QTransform transform = QTransform::fromScale(2, 2);
    const DrawContext plain(painter, rect, transform);
    const DrawContextText text(painter, rect, transform, nullptr, nullptr);
    const DrawContextSVG svg(painter, rect, transform, 1);
    int sum = sizeOf(plain) + sizeOf(text) + sizeOf(svg);
#if defined(LUMIVEX_CASE_BOTH)
    const DrawContext context(painter, QRectF(0, 0, 40, 30), QTransform::fromScale(2, 2));
#elif defined(LUMIVEX_CASE_RECT)
    const DrawContext context(painter, QRectF(0, 0, 40, 30), transform);
#elif defined(LUMIVEX_CASE_TRANSFORM)
    const DrawContext context(painter, rect, painter->combinedTransform());
#elif defined(LUMIVEX_CASE_CONVERTED_RECT)
    const DrawContext context(painter, QRect(0, 0, 40, 30), transform);
#elif defined(LUMIVEX_CASE_CONST_RVALUE)
    const DrawContext context(painter, std::move(rect), transform);
#elif defined(LUMIVEX_CASE_TEXT_RECT)
    const DrawContextText context(painter, QRectF(0, 0, 40, 30), transform, nullptr, nullptr);
#elif defined(LUMIVEX_CASE_TEXT_TRANSFORM)
    const DrawContextText context(painter, rect, QTransform(), nullptr, nullptr);
#elif defined(LUMIVEX_CASE_SVG_RECT)
    const DrawContextSVG context(painter, rect.adjusted(1, 1, -1, -1), transform, 1);
#elif defined(LUMIVEX_CASE_SVG_TRANSFORM)
    const DrawContextSVG context(painter, rect, transform * 2, 1);
#else
    const DrawContext &context = plain;
#endif
    return sum + sizeOf(context);
}
