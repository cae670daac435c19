/*
 * Implements three side panels: a text readout of the selected item's transform, an editor for its
 * effect, and a chooser for the heavy item's caching policy with running statistics. The first two
 * get their item through setItem(), where null means no selection. In EffectsPanel a control
 * writes its value into m_settings and apply() passes the whole struct to the item, while load()
 * fills the controls from an item with their signals blocked. CachePanel sends changes from its
 * combo box and from callers through setCacheType(), and a timer drives sample(). The panels keep
 * plain item pointers, so a selected item has to be deselected before it is deleted and the heavy
 * item has to outlive its panel.
 */
#include "Panels.h"

#include <Algorithms.h>

#include "CachedDrawer_p.h"

#include <QtCore/QMetaEnum>
#include <QtCore/QTimer>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGraphicsView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QVBoxLayout>

namespace
{
constexpr int kStatsIntervalMs = 500;

QFont monospace()
{
    QFont font(QStringLiteral("monospace"));
    // The hint lets Qt pick another fixed-width font where no family has this name; the readouts
    // align their columns with spaces.
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(12);
    return font;
}

QString number(double value, int decimals = 3)
{
    return QString::number(value, 'f', decimals);
}

QSlider *makeSlider(int min, int max)
{
    auto *slider = new QSlider(Qt::Horizontal);
    slider->setRange(min, max);
    return slider;
}

void showColor(QPushButton *button, const QColor &color)
{
    // The label shows the alpha, the swatch leaves it out: half-transparent black reads #80000000
    // on a solid black button with white text.
    button->setText(color.name(QColor::HexArgb));
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; }")
                              .arg(color.name(QColor::HexRgb),
                                   color.lightnessF() > 0.5 ? QStringLiteral("black") : QStringLiteral("white")));
}

// One group of rows that is shown only for its effect.
QWidget *makeRows(QFormLayout *&form)
{
    // The rows widget owns the new layout, so the caller can reuse one form variable for the next
    // group without losing the earlier one.
    auto *rows = new QWidget;
    form = new QFormLayout(rows);
    form->setContentsMargins(0, 0, 0, 0);
    return rows;
}
} // namespace

QString cacheTypeName(CacheType type)
{
    // valueToKey() returns null for a value that the enumeration does not contain.
    if (const char *key = QMetaEnum::fromType<CacheType>().valueToKey(type))
        return QLatin1String(key);
    return QStringLiteral("CacheType(%1)").arg(static_cast<int>(type));
}

// ---- TransformPanel ------------------------------------------------------------------------------------

TransformPanel::TransformPanel(QGraphicsView *view, QWidget *parent)
    : QGroupBox(tr("Transform of the selected item"), parent)
    , m_view(view)
    , m_label(new QLabel)
{
    m_label->setFont(monospace());
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    refresh();
}

void TransformPanel::setItem(CanvasItem *item)
{
    m_item = item;
    refresh();
}

// Nothing here listens to the item or the view, so the caller has to refresh after the item moves
// or the view zooms.
void TransformPanel::refresh()
{
    m_label->setText(text());
}

QString TransformPanel::text() const
{
    // The seven line breaks make eight lines, as many as the full readout has, so the panel keeps
    // its height when the selection changes.
    if (!m_item)
        return tr("Nothing selected.\n\n\n\n\n\n\n");
    const QTransform t = m_item->sceneTransform();
    const QSizeF scale = ExtractScale(t);
    const QPointF offset = ExtractTranslate(t);
    // Adds the view's zoom to the scene scale: an item scaled by 2 in a view zoomed to 1.5 shows
    // 2.00 above and 3.00 here.
    const QSizeF device = ExtractScale(m_item->deviceTransform(m_view->viewportTransform()));
    const QRectF rect = m_item->boundingRect();
    // Passing all strings to one arg() call substitutes them in a single pass, so a "%2" inside an
    // item's name stays as it is.
    QString text = QStringLiteral("%1  %2 x %3\n")
                       .arg(m_item->name(), number(m_item->size().width(), 1), number(m_item->size().height(), 1));
    text += QStringLiteral("ExtractRotation   %1 deg\n").arg(number(ExtractRotation(t), 2));
    text += QStringLiteral("ExtractScale      %1 x %2\n").arg(number(scale.width(), 2), number(scale.height(), 2));
    text += QStringLiteral("ExtractTranslate  (%1, %2)\n").arg(number(offset.x(), 1), number(offset.y(), 1));
    text += QStringLiteral("device scale      %1 x %2\n").arg(number(device.width(), 2), number(device.height(), 2));
    // The uniform form divides by the rectangle's sides; a degenerate item has none.
    if (rect.width() != 0 && rect.height() != 0) {
        const QTransform u = ToUniform(rect, t);
        text += QStringLiteral("ToUniform  [%1 %2]\n           [%3 %4]\n           [%5 %6]")
                    .arg(number(u.m11()), number(u.m12()), number(u.m21()), number(u.m22()), number(u.dx()),
                         number(u.dy()));
    }
    return text;
}

// ---- EffectsPanel --------------------------------------------------------------------------------------

EffectsPanel::EffectsPanel(QWidget *parent)
    : QGroupBox(tr("Effect on the selected item"), parent)
    , m_kind(new QComboBox)
    , m_opacity(makeSlider(0, 100))
    , m_distance(new QDoubleSpinBox)
    , m_blurRadius(new QDoubleSpinBox)
    , m_shadowColor(new QPushButton)
    , m_inset(makeSlider(0, 49))
    , m_angle(makeSlider(-180, 180))
    , m_backgroundColor(new QPushButton)
{
    // The order has to follow the values of EffectKind, because the index is cast to the kind and
    // back.
    m_kind->addItems({ tr("None"), tr("Gradient noise"), tr("Shadow"), tr("Clip rectangle"), tr("Rotated-path clip"),
                       tr("Background colour") });
    m_distance->setRange(-20, 60);
    m_blurRadius->setRange(0, 60);

    auto *layout = new QVBoxLayout(this);
    auto *general = new QFormLayout;
    general->addRow(tr("Effect"), m_kind);
    general->addRow(tr("Item opacity"), m_opacity);
    layout->addLayout(general);

    // makeRows() points this at a new layout each time, so every addRow() below belongs to the
    // group created just before it.
    QFormLayout *form = nullptr;
    QWidget *shadow = makeRows(form);
    form->addRow(tr("Distance (px)"), m_distance);
    form->addRow(tr("Blur radius (px)"), m_blurRadius);
    form->addRow(tr("Colour"), m_shadowColor);
    QWidget *clip = makeRows(form);
    form->addRow(tr("Inset (%)"), m_inset);
    QWidget *rotated = makeRows(form);
    form->addRow(tr("Angle (deg)"), m_angle);
    QWidget *background = makeRows(form);
    form->addRow(tr("Colour"), m_backgroundColor);
    for (QWidget *rows : { shadow, clip, rotated, background })
        layout->addWidget(rows);
    m_shadowRows = shadow;
    m_clipRows = clip;
    m_rotatedRows = rotated;
    m_backgroundRows = background;

    // Each handler changes one field of m_settings and leaves the rest, so settings of an effect
    // that is not chosen survive a switch of kind. The sliders hold whole percents, and 35 is
    // stored as 0.35.
    connect(m_kind, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
        m_settings.kind = static_cast<EffectKind>(index);
        apply();
    });
    connect(m_opacity, &QSlider::valueChanged, this, [this](int value) {
        m_settings.opacity = value / 100.0;
        apply();
    });
    connect(m_distance, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this](double value) {
        m_settings.shadowDistance = value;
        apply();
    });
    connect(m_blurRadius, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this](double value) {
        m_settings.shadowBlurRadius = value;
        apply();
    });
    connect(m_inset, &QSlider::valueChanged, this, [this](int value) {
        m_settings.clipInset = value / 100.0;
        apply();
    });
    connect(m_angle, &QSlider::valueChanged, this, [this](int value) {
        m_settings.clipAngle = value;
        apply();
    });
    connect(m_shadowColor, &QPushButton::clicked, this,
            [this] { pickColor(&EffectSettings::shadowColor, m_shadowColor); });
    connect(m_backgroundColor, &QPushButton::clicked, this,
            [this] { pickColor(&EffectSettings::backgroundColor, m_backgroundColor); });
    // Has to come after the row pointers are set, since load() shows and hides those widgets. It
    // leaves the panel disabled with default settings.
    setItem(nullptr);
}

void EffectsPanel::setItem(CanvasItem *item)
{
    m_item = item;
    setEnabled(item != nullptr);
    load(item ? item->effectSettings() : EffectSettings());
}

void EffectsPanel::load(const EffectSettings &settings)
{
    m_settings = settings;
    // Without the blocking, filling a control would run its handler, which writes the rounded
    // value back and applies it. An opacity of 0.333 shows as 33 and would turn into 0.33 just by
    // selecting the item.
    const QList<QObject *> inputs = { m_kind, m_opacity, m_distance, m_blurRadius, m_inset, m_angle };
    for (QObject *input : inputs)
        input->blockSignals(true);
    m_kind->setCurrentIndex(static_cast<int>(settings.kind));
    m_opacity->setValue(qRound(settings.opacity * 100));
    m_distance->setValue(settings.shadowDistance);
    m_blurRadius->setValue(settings.shadowBlurRadius);
    m_inset->setValue(qRound(settings.clipInset * 100));
    m_angle->setValue(qRound(settings.clipAngle));
    for (QObject *input : inputs)
        input->blockSignals(false);
    // The colour buttons need no blocking: their handlers run on a click, not on a change of text.
    showColor(m_shadowColor, settings.shadowColor);
    showColor(m_backgroundColor, settings.backgroundColor);
    showRowsFor(settings.kind);
}

void EffectsPanel::apply()
{
    showRowsFor(m_settings.kind);
    if (m_item)
        m_item->applyEffect(m_settings);
}

void EffectsPanel::showRowsFor(EffectKind kind)
{
    m_shadowRows->setVisible(kind == EffectKind::Shadow);
    m_clipRows->setVisible(kind == EffectKind::Clip);
    m_rotatedRows->setVisible(kind == EffectKind::ClipPathRotated);
    m_backgroundRows->setVisible(kind == EffectKind::BackgroundColor);
}

// The pointer to member lets one function serve both colours. The dialog is modal, and cancelling
// it returns an invalid colour, which leaves settings and item untouched.
void EffectsPanel::pickColor(QColor EffectSettings::*member, QPushButton *button)
{
    const QColor color
        = QColorDialog::getColor(m_settings.*member, this, tr("Effect colour"), QColorDialog::ShowAlphaChannel);
    if (!color.isValid())
        return;
    m_settings.*member = color;
    showColor(button, color);
    apply();
}

// ---- CachePanel ----------------------------------------------------------------------------------------

CachePanel::CachePanel(HeavyItem *heavy, QWidget *parent)
    : QGroupBox(tr("Cache of the heavy drawing"), parent)
    , m_heavy(heavy)
    , m_policy(new QComboBox)
    , m_stats(new QLabel)
{
    // The names come from Qt's meta-object, as in any settings UI.
    const QMetaEnum policies = QMetaEnum::fromType<CacheType>();
    // Each entry carries its enum value as data, because its position need not equal that value.
    // Lookups therefore go through findData() and itemData().
    for (int i = 0; i < policies.keyCount(); ++i)
        m_policy->addItem(QLatin1String(policies.key(i)), policies.value(i));
    m_stats->setFont(monospace());
    auto *layout = new QFormLayout(this);
    layout->addRow(tr("CacheType"), m_policy);
    layout->addRow(m_stats);
    auto *note = new QLabel(tr("Zoom with the wheel: CacheStatic stays blurred, CacheDeferred stretches while "
                               "zooming and turns sharp %1 ms after.")
                                .arg(lumivex_detail::kSettleIntervalMs));
    note->setWordWrap(true);
    layout->addRow(note);
    connect(m_policy, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { setCacheType(static_cast<CacheType>(m_policy->itemData(index).toInt())); });
    auto *timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &CachePanel::sample);
    timer->start(kStatsIntervalMs);
    // Started before the first sample(), which calls restart() and needs a running clock.
    m_clock.start();
    m_policy->setCurrentIndex(m_policy->findData(static_cast<int>(heavy->cacheType())));
    // Fills the label at once instead of after the first interval, and takes the current count as
    // the base for the next rate.
    sample();
}

// Called by the combo box and from outside. An outside call moves the combo box, whose signal
// calls this again; the index then matches and the recursion ends.
void CachePanel::setCacheType(CacheType type)
{
    m_heavy->setCacheType(type);
    const int index = m_policy->findData(static_cast<int>(type));
    if (index != m_policy->currentIndex())
        m_policy->setCurrentIndex(index);
}

void CachePanel::sample()
{
    // Uses the time that really passed, as timer ticks can come late: 30 new callbacks in 500 ms
    // give 60.0 per second, in 600 ms 50.0.
    const double seconds = m_clock.restart() / 1000.0;
    const int count = m_heavy->callbackCount();
    // Two samples within the same millisecond would divide by zero.
    const double rate = seconds > 0 ? (count - m_lastCount) / seconds : 0;
    m_lastCount = count;
    m_stats->setText(tr("callbacks/s  %1\ncallbacks    %2\nlast paint   %3 ms")
                         .arg(number(rate, 1), QString::number(count), number(m_heavy->lastPaintMs(), 2)));
}
