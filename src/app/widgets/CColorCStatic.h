#pragma once

#include "video/VideoView.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QWidget>
#include <functional>
#include <mutex>

class QMenu;
class QAction;

// What a video panel reads of the window that owns it.
struct VideoPanelOwnerState {
    bool paused = true;
    int uiState = 0;
    int ratioMode = 1;        // picture size: 1 natural, 2 fitted with its proportions, 3 filling the view
    int displayMode = 0;      // cameras on screen: 0 the two, 1 the front one, 2 the rear one
    int previousViewSize = 0; // the view size before the last change
};

// A video panel: the engine presents a channel's pictures into it from its play
// threads through VideoView; the picture is swapped in under a lock and painted
// on the GUI thread. The geometry the engine reads is kept up to date here on
// the GUI thread whenever the panel moves, resizes or changes screen.
//
// The panel reports to its owner only by signals: the context menu's commands,
// and the camera and ratio commands that leaving full screen runs.
class CColorCStatic : public QWidget, public VideoView {
    Q_OBJECT
public:
    // Command ids of the context menu, as the owner's command map knows them.
    enum Command : int {
        kPlayPause = 32860,
        kStop = 32861,
        kOpen = 32862,
        kSnapshot = 32863,
        kFaster = 32864,
        kSlower = 32865,
        kToolBox = 32866,
        kMap = 32815,
        kGSensor = 32867,
        kMainCamera = 32870,
        kSubCamera = 32871,
        kBothCameras = 32872,
        kFullPlayPause = 32819,
        kFullFaster = 32838,
        kFullSlower = 32839,
        kFullMainCamera = 32834,
        kFullSubCamera = 32835,
        kFullBothCameras = 32836,
        kRatioKeep = 32822,
        kRatioStretch = 32873,
        kRatioOneToOne = 32875,
    };
    // Pixels between the panel's edge and its picture while it fills a screen.
    static constexpr int kFullScreenFrame = 2;

    explicit CColorCStatic(QWidget* parent = nullptr);
    ~CColorCStatic() override;

    // The window the panel docks into and reports to; without one a double
    // click does nothing.
    void SetOwnerDlg(QWidget* owner, std::function<VideoPanelOwnerState()> ownerState);
    void SetBkColor(const QColor& color);
    void SetIndex(int index) { m_index = index; }
    int Index() const { return m_index; }

    QRect ClientRectOnScreen() const override;
    QSize ScreenSize() const override;
    void ShowPicture(const QImage& picture) override;

    // The picture shown last (for tests and snapshots of the view).
    QImage CurrentPicture() const;
    // Takes the panel's place on the screen again (after its window moved).
    void RefreshGeometry();

    // The full-screen toggle of a double click; the owner calls it too (Escape,
    // handing full screen over to the other panel).
    void OnLButtonDblClk();
    bool IsFullScreen() const { return m_bFullScreen; }
    // True while either panel fills a screen.
    static bool AnyPanelFullScreen() { return s_anyFullScreen; }

    // Relabels the menus in the current language.
    void LoadMenuTexts();
    // Prepares and returns the popup that a right click shows now.
    QMenu* PrepareContextMenu();
    QAction* MenuAction(int commandId) const;

signals:
    void pictureArrived();
    // A command for the owner (menu item, or a camera or ratio step).
    void command(int commandId);
    // The owner steps to its next display mode.
    void nextDisplayMode();
    // The panel's size changed: the owner lets the engine draw the picture again.
    void resized();

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildMenus();
    void EnableByUiState(int uiState, bool fullScreenMenu);
    void SetEnabled(std::initializer_list<int> ids, bool enabled);
    void SetChecked(int id, bool checked);
    VideoPanelOwnerState OwnerState() const;
    void EnterFullScreen();
    void LeaveFullScreen();

    static bool s_anyFullScreen;

    int m_index = 0;
    QColor m_background = Qt::black;
    QWidget* m_owner = nullptr;
    std::function<VideoPanelOwnerState()> m_ownerState;
    bool m_bFullScreen = false;
    QRect m_rcSaved;
    bool m_firstPicturePainted = false;

    QMenu* m_dockedMenu = nullptr;
    QMenu* m_fullScreenMenu = nullptr;
    QMenu* m_dockedViewMenu = nullptr;
    QMenu* m_fullScreenViewMenu = nullptr;

    mutable std::mutex m_lock;
    QImage m_picture;
    QRect m_clientOnScreen;
    QSize m_screenSize;
};
