#pragma once
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <functional>

// A timer on the main event loop that keeps the run-loop modes of the camera
// app: while a modal alert or panel runs, a timer registered only for the
// default mode does not fire; it fires once when the modal closes. Timers
// registered for the modal-panel mode fire throughout.
//
// A one-shot timer invalidates itself after it fired. An invalidated timer is
// deleted on a later turn of the event loop: keep it in a QPointer.
class RunLoopTimer final : public QObject {
    Q_OBJECT
public:
    enum Mode { DefaultMode = 1, ModalPanelMode = 2, CommonModes = DefaultMode | ModalPanelMode };
    using Callback = std::function<void(RunLoopTimer*)>;

    // Creates and starts a timer on the calling thread (normally the main one).
    static RunLoopTimer* schedule(double seconds, bool repeats, int modes, Callback callback, QVariant userInfo = {},
                                  QObject* parent = nullptr);

    void invalidate();
    bool isValid() const { return m_valid; }
    bool repeats() const { return m_repeats; }
    int modes() const { return m_modes; }
    double interval() const { return m_interval; }
    QVariant userInfo() const { return m_userInfo; }
    // Fires now, whatever the mode (as a run loop's -fire would).
    void fire();

    // The modal state; AlertPresenter brackets every modal run with these.
    static void enterModal();
    static void leaveModal();
    static bool inModal();

    // Invalidates and forgets the timer held in p, if any.
    static void invalidateAndClear(QPointer<RunLoopTimer>& p);

    ~RunLoopTimer() override;

private:
    RunLoopTimer(double seconds, bool repeats, int modes, Callback cb, QVariant userInfo, QObject* parent);
    void onTimeout();
    void firePending();

    QTimer m_timer;
    Callback m_callback;
    QVariant m_userInfo;
    double m_interval;
    int m_modes;
    bool m_repeats;
    bool m_valid = true;
    bool m_pending = false;   // came due during a modal run
};
