// What the C++ library computes, for the Python tests to compare with what the module gives them:
//   reference transforms          prints the transform functions' results for a table of inputs, as JSON
//   reference effects DIR         renders the effects scene once per effect into DIR/<name>.png, and at
//                                 device pixel ratio 2 into DIR/<name>@2x.png
// The scene here and the one in test_effects.py are built alike, step for step.

#include <Algorithms.h>
#include <GraphicsEffects.h>

#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QStringList>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsEllipseItem>
#include <QtWidgets/QGraphicsRectItem>
#include <QtWidgets/QGraphicsScene>

#include <cstdio>
#include <functional>

namespace
{
// As text with every digit: JSON has no NaN or infinity, and QJsonDocument turns them into null.
QJsonValue number(double d)
{
    return QString::number(d, 'g', 17);
}

QJsonArray matrix(const QTransform &t)
{
    return { number(t.m11()), number(t.m12()), number(t.m13()), number(t.m21()), number(t.m22()),
             number(t.m23()), number(t.m31()), number(t.m32()), number(t.m33()) };
}

QJsonArray pair(double a, double b)
{
    return { number(a), number(b) };
}

// Rotations, mirrors, shears, degenerate and projective matrices: what a canvas meets, and what it should
// survive.
QList<QTransform> transforms()
{
    return {
        QTransform(),
        QTransform().rotate(30),
        QTransform().rotate(-135).scale(2, 0.5),
        QTransform().translate(12.5, -7).rotate(90).scale(3, 3),
        QTransform().scale(-1, 1).rotate(45),
        QTransform().shear(0.4, 0),
        QTransform().scale(1e-9, 1e9),
        QTransform(0, 0, 0, 0, 0, 0, 3, 4, 1),
        QTransform(1, 0, 0.001, 0, 1, 0.002, 5, 6, 1),
        QTransform().rotate(180).translate(-40, 25),
    };
}

int printTransforms()
{
    QJsonArray cases;
    const QRectF rect(10, 20, 200, 100);
    for (const QTransform &t : transforms()) {
        const QSizeF scale = ExtractScale(t);
        const QPointF translate = ExtractTranslate(t);
        const QSizeF rescaled(scale.width() * 2 + 1, scale.height() + 3);
        cases.append(QJsonObject {
            { "transform", matrix(t) },
            { "rotation", number(ExtractRotation(t)) },
            { "scale", pair(scale.width(), scale.height()) },
            { "translate", pair(translate.x(), translate.y()) },
            { "setRotation", matrix(SetRotation(t, 60)) },
            { "fromUniform", matrix(FromUniform(rect, t)) },
            { "toUniform", matrix(ToUniform(rect, t)) },
            { "rescale", matrix(RescaleTransform(QSizeF(40, 30), rescaled, false)) },
            { "rescaleKeep", matrix(RescaleTransform(QSizeF(40, 30), rescaled, true)) },
        });
    }
    // The resize factor over every frame section, free and with the aspect ratio kept.
    QJsonArray resize;
    for (int section = Qt::NoSection; section <= Qt::TitleBarArea; ++section) {
        for (bool keep : { false, true }) {
            const QSizeF f = CalculateResizeFactor(QPointF(10, 10), QPointF(110, 60), QPointF(160, 45), keep,
                                                   static_cast<Qt::WindowFrameSection>(section));
            resize.append(
                QJsonObject { { "section", section }, { "keep", keep }, { "factor", pair(f.width(), f.height()) } });
        }
    }
    const QJsonObject all { { "cases", cases }, { "resize", resize } };
    std::fputs(QJsonDocument(all).toJson(QJsonDocument::Compact).constData(), stdout);
    return 0;
}

// Every effect on the same two items: an opaque rectangle and a translucent ellipse that overlaps it; at
// device pixel ratio 2 on an image of twice the pixels, as on a HiDPI screen.
QImage renderScene(QGraphicsEffect *effect, int ratio)
{
    QGraphicsScene scene(0, 0, 160, 120);
    scene.setBackgroundBrush(Qt::white);
    auto *rect = scene.addRect(QRectF(20, 15, 90, 60), QPen(Qt::black, 2), QColor(40, 120, 200));
    scene.addEllipse(QRectF(60, 40, 70, 60), QPen(Qt::NoPen), QColor(220, 60, 40, 180));
    rect->setGraphicsEffect(effect);
    QImage image(160 * ratio, 120 * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    scene.render(&painter, QRectF(0, 0, 160, 120), QRectF(0, 0, 160, 120));
    painter.end();
    return image;
}

int renderEffects(const QString &dir)
{
    QDir().mkpath(dir);
    const QList<QPair<QString, std::function<QGraphicsEffect *()>>> effects = {
        { "gradient_noise", [] { return new GraphicsEffectGradientNoise; } },
        { "shadow",
          [] {
              auto *shadow = new GraphicsEffectShadow;
              shadow->setDistance(6);
              shadow->setBlurRadius(5);
              shadow->setColor(QColor(0, 0, 0, 160));
              return shadow;
          } },
        { "clip", [] { return new GraphicsEffectClip(QRectF(30, 25, 50, 40)); } },
        { "clip_path_rotated",
          [] {
              QPainterPath path;
              path.addEllipse(QRectF(25, 20, 80, 50));
              return new GraphicsEffectClipPathRotated(30, path, QPointF(65, 45), QTransform());
          } },
        { "background_color", [] { return new GraphicsEffectBackgroundColor(QColor(250, 230, 120)); } },
    };
    for (const auto &effect : effects) {
        for (int ratio : { 1, 2 }) {
            const QString file = dir + "/" + effect.first + (ratio == 2 ? "@2x" : "") + ".png";
            if (!renderScene(effect.second(), ratio).save(file))
                return 1;
        }
    }
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 2 && args[1] == "transforms")
        return printTransforms();
    if (args.size() == 3 && args[1] == "effects")
        return renderEffects(args[2]);
    std::fputs("usage: reference transforms | reference effects DIR\n", stderr);
    return 2;
}
