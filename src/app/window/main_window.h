#pragma once
// The one main window: a view of the control model. Each control of the model's table gets a
// widget at its place; changes written to the model from any thread are queued and applied here
// on the window's thread, in the order the model took them, at most once per display frame, so a
// download's thousands of label and bar writes cost one repaint a frame. Typing in the search box
// flows back into the model.

#include <QPoint>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>

#include "app/handlers.h"

// moc cannot read the control names (they are not ASCII), and needs nothing from them.
#ifndef Q_MOC_RUN
#include "app/change_batch.h"
#include "app/controls.h"
#endif

namespace ui {

// Program text (GBK) to and from the toolkit's strings.
QString ToQt(const Text& gbk);
Text FromQt(const QString& s);

// The arrow key one wheel event over the introduction box stands for: Qt::Key_Down toward the
// user, Qt::Key_Up away from the user, 0 for no vertical turn.
int WheelKey(int angleDeltaY);

class MainWindow : public QWidget {
    Q_OBJECT

public:
    explicit MainWindow(WindowHandlers handlers = WindowHandlers::Program());
    ~MainWindow() override;

    QWidget* Control(Ctl c) const { return widgets_[c]; }
    // What the control shows now (its caption or contents; empty for picture boxes).
    QString ShownText(Ctl c) const;
    // Tests watch every change as it reaches the widgets.
    void SetAppliedObserver(std::function<void(const Change&)> observer);

    // Applies the changes queued by the model's listener now.
    Q_INVOKABLE void ApplyPendingChanges();
    // The least time between two batches of queued changes: one display frame.
    int FrameIntervalMs() const { return changes_.FrameIntervalMs(); }

signals:
    void Closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void CreateControls();
    void ConnectEvents();
    void Apply(const Change& change);
    void OnModelChange(const Change& change);
    // Applies the queued changes, or once a frame has passed since the last batch.
    Q_INVOKABLE void ApplyWhenFrameDue();
    // Runs an event's routine on the window's thread and shows what it wrote.
    void Handle(const std::function<void()>& handler);
    bool FilterTitleStrip(QEvent* event);

    WindowHandlers handlers_;
    std::array<QWidget*, kControlCount> widgets_{};
    int subscription_ = -1;

    // Changes waiting for the window's thread; filled by the model's listener on any thread.
    ChangeBatch changes_;
    QTimer frameTimer_;  // window's thread only: the wait for the next frame

    std::function<void(const Change&)> appliedObserver_;

    // Dragging the title strip when the platform offers no system move.
    bool dragging_ = false;
    QPoint dragStartGlobal_;
    QPoint dragStartWindow_;
};

}  // namespace ui
