// Built against an installed Lumivex: both include spellings, a free function and an exported class.
#include <Algorithms.h>
#include <Lumivex/GraphicsEffects.h>

#include <QtWidgets/QApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const double degrees = ExtractRotation(QTransform().rotate(90));
    GraphicsEffectShadow shadow;
    const bool ok = degrees == 90.0 && shadow.distance() == 4.0;
    std::printf("rotation %g, shadow distance %g: %s\n", degrees, shadow.distance(), ok ? "ok" : "WRONG");
    return ok ? 0 : 1;
}
