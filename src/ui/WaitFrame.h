// The wait frame: covers the step area while a step's data is prepared on the worker
// thread, with the waiting text at the top and a looping busy animation under it.
// TBusyAnimation is that animation: a ring of dots turning on a timer.
//
// Owned by the main window's wizard context; while shown, the step area is its Qt
// parent. User-interface thread only (the worker's end reaches it through a posted
// call, see Hide).
#pragma once

#include <QFrame>
#include <QString>
#include <QTimer>

class QLabel;

namespace kelvane {

class TBusyAnimation : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 64;
    // The frame the animation rests on when stopped.
    static constexpr int kStopFrame = 29;

    explicit TBusyAnimation(QWidget* parent = nullptr);
    void Start();
    void Stop();
    bool IsRunning() const { return m_timer.isActive(); }
    int Frame() const { return m_frame; }
    QSize sizeHint() const override { return {kSize, kSize}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer m_timer;
    int m_frame = kStopFrame;
};

class Twait_Frame : public QFrame {
    Q_OBJECT
public:
    explicit Twait_Frame(QWidget* parent = nullptr);

    // Label_message := text; placed over the whole host and shown; the animation starts;
    // repainted and centred; pending events processed 11 times.
    void ShowOn(const QString& text, QWidget* host);
    // Posts the hiding (stop, hide, detach from the host) to the frame's own event
    // queue, so that the end of a worker is handled on the user-interface thread.
    void Hide();

    QLabel* MessageLabel() const { return m_message; }
    TBusyAnimation* Animation() const { return m_animation; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void centreAnimation();
    void hideNow();

    QLabel* m_message;            // Label_message
    TBusyAnimation* m_animation;  // Animate_show
    quint64 m_shown = 0;          // counts ShowOn calls: a late hide leaves a newer show
};

} // namespace kelvane
