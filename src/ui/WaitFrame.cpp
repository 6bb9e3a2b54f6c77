/*
 * Paints a busy ring from a timer-driven frame number and lays it, with a message, over a host
 * widget. ShowOn takes the host as parent, covers it and pumps events so the cover is visible
 * before the caller goes on. Hide only posts the real hiding, and the show counter shared by both
 * lets a hide posted before a newer ShowOn lapse.
 */
#include "WaitFrame.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace kelvane {

namespace {

constexpr int kDots = 12;
// At 50 ms a frame, one turn takes 36 * 50 = 1800 ms.
constexpr int kFrameCount = 36; // frames per turn of the ring
constexpr int kFrameMilliseconds = 50;
constexpr int kShowEventRounds = 11;
constexpr int kMessageTop = 40;

} // namespace

TBusyAnimation::TBusyAnimation(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Animate_show"));
    resize(kSize, kSize);
    m_timer.setInterval(kFrameMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_frame = (m_frame + 1) % kFrameCount;
        update();
    });
}

void TBusyAnimation::Start()
{
    m_timer.start();
}

void TBusyAnimation::Stop()
{
    m_timer.stop();
    m_frame = kStopFrame;
    update();
}

void TBusyAnimation::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, height() / 2.0);
    const double radius = std::min(width(), height()) / 2.0 - 6;
    // Position of the head in dots: the resting frame 29 gives 29 / 36 * 12 = 9.67, so dot 9 (age
    // 0.67, alpha 243) is darkest and dot 10 (age wrapped to 11.67, alpha 45) faintest.
    const double lead = double(m_frame) / kFrameCount * kDots;
    for (int i = 0; i < kDots; ++i) {
        const double angle = 2 * M_PI * i / kDots - M_PI / 2;
        // The dot at the turning head is the darkest; the tail fades out behind it.
        double age = lead - i;
        while (age < 0)
            age += kDots;
        const int alpha = 40 + int(215 * std::max(0.0, 1.0 - age / kDots));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(31, 94, 168, alpha));
        const QPointF dot(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
        painter.drawEllipse(dot, 4.5, 4.5);
    }
}

Twait_Frame::Twait_Frame(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("wait_Frame"));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("Label_message"));
    m_message->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_message->setWordWrap(true);
    m_animation = new TBusyAnimation(this);
    hide();
}

void Twait_Frame::ShowOn(const QString& text, QWidget* host)
{
    ++m_shown;
    m_message->setText(text);
    if (host && parentWidget() != host)
        setParent(host);
    // Must follow setParent, because the geometry is relative to the parent. setParent also hides
    // the widget, hence the show below.
    if (host)
        setGeometry(host->rect());
    raise();
    show();
    m_animation->Start();
    repaint();
    centreAnimation();
    for (int i = 0; i < kShowEventRounds; ++i)
        QCoreApplication::processEvents();
}

void Twait_Frame::Hide()
{
    const quint64 shown = m_shown;
    QMetaObject::invokeMethod(
        this,
        [this, shown] {
            if (shown == m_shown)
                hideNow();
        },
        Qt::QueuedConnection);
}

// Detaching keeps the frame alive when the host is destroyed, since a Qt parent deletes its
// children.
void Twait_Frame::hideNow()
{
    m_animation->Stop();
    hide();
    setParent(nullptr);
}

void Twait_Frame::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    centreAnimation();
}

void Twait_Frame::centreAnimation()
{
    m_message->setGeometry(10, kMessageTop, std::max(0, width() - 20), 40);
    m_animation->move(std::max(0, (width() - m_animation->width()) / 2),
                      std::max(0, (height() - m_animation->height()) / 2));
}

} // namespace kelvane
