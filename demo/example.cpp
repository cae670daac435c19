// Prints how a few canvas transforms decompose and how a few handle drags resize.
#include <Lumivex/Algorithms.h>

#include <cstdio>

namespace
{
// The uniform form depends on the item's rectangle as well as on the transform, so every row uses
// the same 100 x 50 one to stay comparable.
void describe(const char *name, const QTransform &t)
{
    const QSizeF scale = ExtractScale(t);
    const QPointF offset = ExtractTranslate(t);
    const QTransform uniform = ToUniform(QRectF(0, 0, 100, 50), t);
    std::printf("%-28s rotation %7.3f  scale %.3f x %.3f  translate (%.2f, %.2f)  uniform offset (%.4f, %.4f)\n",
                name, ExtractRotation(t), scale.width(), scale.height(), offset.x(), offset.y(), uniform.dx(),
                uniform.dy());
}

// The fixed point and the press point are the same for every row; only the pointer, the aspect
// flag and the handle vary.
void drag(const char *name, QPointF current, bool keep, Qt::WindowFrameSection section)
{
    const QSizeF f = CalculateResizeFactor(QPointF(0, 0), QPointF(10, 10), current, keep, section);
    std::printf("%-40s factors %.4f x %.4f\n", name, f.width(), f.height());
}
} // namespace

int main()
{
    QTransform rotate30;
    rotate30.rotate(30);
    std::printf("Decompositions (item rect 0,0 100x50 for the uniform form):\n");
    describe("identity", QTransform());
    describe("translate (5, 7)", QTransform::fromTranslate(5, 7));
    // Products apply from left to right: the point (1, 0) is scaled to (2, 0), rotated to (1.732,
    // 1) and moved to (6.732, 8).
    describe("scale (2, 3), rotate 30", QTransform::fromScale(2, 3) * rotate30 * QTransform::fromTranslate(5, 7));
    describe("mirror x", QTransform::fromScale(-1, 1));
    describe("shear m21 = 0.5", QTransform(1, 0, 0.5, 1, 0, 0));

    std::printf("\nDrags from (10, 10) about (0, 0):\n");
    drag("corner to (20, 15)", QPointF(20, 15), false, Qt::BottomRightSection);
    drag("right side to (20, 15)", QPointF(20, 15), false, Qt::RightSection);
    drag("corner to (20, 15), aspect kept", QPointF(20, 15), true, Qt::BottomRightSection);
    // The pointer's x of -5 lies on the other side of the fixed point from the press at 10.
    drag("corner across the fixed point", QPointF(-5, 20), false, Qt::TopLeftSection);
    drag("no movement", QPointF(10, 10), false, Qt::TopLeftSection);
    return 0;
}
