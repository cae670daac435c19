#ifndef LUMIVEX_DEMO_PANELS_H
#define LUMIVEX_DEMO_PANELS_H

// The side panels of the canvas window: the selected item's transform, its effect, and the heavy item's
// caching policy.

#include "CanvasItems.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtWidgets/QGroupBox>

class QComboBox;
class QDoubleSpinBox;
class QGraphicsView;
class QLabel;
class QPushButton;
class QSlider;

/** ExtractRotation, ExtractScale, ExtractTranslate and ToUniform of the selected item's scene transform,
 *  and the device scale the view paints it at. */
class TransformPanel : public QGroupBox
{
    Q_OBJECT

public:
    explicit TransformPanel(QGraphicsView *view, QWidget *parent = nullptr);
    void setItem(CanvasItem *item);
    void refresh();
    QString text() const;

private:
    QGraphicsView *m_view;
    CanvasItem *m_item = nullptr;
    QLabel *m_label;
};

/** Attaches one of the five effects (or none) to the selected item and tunes it. */
class EffectsPanel : public QGroupBox
{
    Q_OBJECT

public:
    explicit EffectsPanel(QWidget *parent = nullptr);
    void setItem(CanvasItem *item);

private:
    void load(const EffectSettings &settings);
    void apply();
    void showRowsFor(EffectKind kind);
    void pickColor(QColor EffectSettings::*member, QPushButton *button);

    CanvasItem *m_item = nullptr;
    EffectSettings m_settings;
    QComboBox *m_kind;
    QSlider *m_opacity;
    QDoubleSpinBox *m_distance;
    QDoubleSpinBox *m_blurRadius;
    QPushButton *m_shadowColor;
    QSlider *m_inset;
    QSlider *m_angle;
    QPushButton *m_backgroundColor;
    QWidget *m_shadowRows = nullptr;
    QWidget *m_clipRows = nullptr;
    QWidget *m_rotatedRows = nullptr;
    QWidget *m_backgroundRows = nullptr;
};

/** Picks the heavy item's CacheType and shows how often its draw callback runs and how long a paint takes. */
class CachePanel : public QGroupBox
{
    Q_OBJECT

public:
    explicit CachePanel(HeavyItem *heavy, QWidget *parent = nullptr);
    void setCacheType(CacheType type);

private:
    void sample();

    HeavyItem *m_heavy;
    QComboBox *m_policy;
    QLabel *m_stats;
    QElapsedTimer m_clock;
    int m_lastCount = 0;
};

/** The name of a caching policy, from its QMetaEnum; CacheType(n) for a value outside the enumeration. */
QString cacheTypeName(CacheType type);

#endif // LUMIVEX_DEMO_PANELS_H
