// Built against an installed Lumivex: both include spellings, the version header, a free function and an
// exported class. Prints the versions it was built with, for the install checks to compare.
#include <Algorithms.h>
#include <Lumivex/GraphicsEffects.h>
#include <Lumivex/lumivex_version.h>

#include <QtWidgets/QApplication>

#include <cstdio>

static_assert(LUMIVEX_VERSION_CHECK(1, 1, 0) > LUMIVEX_VERSION_CHECK(1, 0, 255), "minor outranks patch");
static_assert(LUMIVEX_VERSION_CHECK(2, 0, 0) > LUMIVEX_VERSION_CHECK(1, 255, 255), "major outranks minor");

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const double degrees = ExtractRotation(QTransform().rotate(90));
    GraphicsEffectShadow shadow;
    const bool ok = degrees == 90.0 && shadow.distance() == 4.0;
    std::printf("rotation %g, shadow distance %g: %s\n", degrees, shadow.distance(), ok ? "ok" : "WRONG");
    std::printf("lumivex %s (%d.%d.%d), qt %d\n", LUMIVEX_VERSION_STR, LUMIVEX_VERSION_MAJOR, LUMIVEX_VERSION_MINOR,
                LUMIVEX_VERSION_PATCH, QT_VERSION_MAJOR);
    return ok ? 0 : 1;
}
