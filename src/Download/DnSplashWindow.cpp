/*
 * Turns the file client's state and progress into pages, bars and texts, one step for each Update
 * call, where a state above FC_STATE_DONE counts as a failure. The page number m_page picks the
 * work of a step: it may replace the controls, and then Pump handles a message or gives the
 * default answer. A button's command changes the page for the next Update, and a closing page
 * makes that Update return false, which ends the run. The shared base starts and stops the
 * progress tracking that both windows read through DnTrackGetDetail.
 */
#include "Base/Os/Linux/Install/InFolder.h"
#include "Base/Os/Linux/Install/Install.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsWindow.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Const/Const.h"
#include "Download/DnDlg.h"
#include "Download/DnSplashArt.h"
#include "Download/DnSplashLocal.h"
#include "Download/DnTrack.h"
#include "Download/DnWindowLocal.h"
#include "Net/FileCli/FileCli.h"
#include "Platform/Window/Wnd.h"

// The two splash windows: the small one of a fresh install with its connecting, folder, downloading and failure
// pages, and the large one of every other start with its progress texts.

namespace {

// Numbers handed to CDnText. The download texts take figures in the order StatusText passes them:
// KB and rate, or whole MB, tenth and rate. The two file texts take the count.
enum : unsigned {
    TEXT_CONNECT_FAILED = 8,
    TEXT_INSTALL_FAILED = 9,
    TEXT_CHANGE = 12,
    TEXT_OK = 13,
    TEXT_CONNECTING_DOTS = 15,
    TEXT_DOWNLOADING_DOTS = 16,
    TEXT_CONNECTING = 14,
    TEXT_DOWNLOADING_MB = 17,
    TEXT_DOWNLOADING_KB = 18,
    TEXT_DECOMPRESSING = 19,
    TEXT_LOADING = 20,
    TEXT_DOWNLOAD_FAILED = 21,
    TEXT_FILE_REMAINING = 22,
    TEXT_FILES_REMAINING = 23,
};

// NEW becomes CONNECTING within the first Update. From there the path goes to FOLDER, or straight
// to FOLDER_CHECK when InGetInstallPath succeeds. The check leads to DOWNLOADING or back to
// FOLDER, and a confirmed failure page leads to CLOSING.
enum : unsigned {
    SMALL_NEW = 0,
    SMALL_CONNECTING = 1,
    SMALL_FOLDER = 2,
    SMALL_FOLDER_CHECK = 3,
    SMALL_DOWNLOADING = 4,
    SMALL_CONNECT_FAILED = 5,
    SMALL_INSTALL_FAILED = 6,
    SMALL_CLOSING = 7,
};

enum : unsigned {
    LARGE_NEW = 0,
    LARGE_RUNNING = 1,
    LARGE_CONNECT_FAILED = 2,
    LARGE_CLOSING = 3,
};

// Control ids.
enum : unsigned {
    // The ids up to ID_BAR belong to the small window and the rest to the large one. Values repeat
    // between the two groups, which works because each window looks up ids among its own controls.
    // Within one window, a control that is changed later or sends a command needs an id of its
    // own.
    ID_STATUS_IMAGE = 0,
    ID_SHINE = 1,
    ID_CHANGE = 2,
    ID_FOLDER_OK = 3,
    ID_FAILURE_OK = 4,
    ID_BAR = 5,
    ID_BACKGROUND = 0,
    ID_LOGO = 1,
    ID_IMAGE_BAR = 2,
    ID_STATUS = 3,
    ID_FILES = 4,
    ID_LARGE_OK = 6,
};

constexpr unsigned GREY = 0xFF464646;
constexpr unsigned BLACK = 0xFF000000;
constexpr unsigned WHITE = 0xFFFFFFFF;
constexpr unsigned FACE = 0xFFD4D0C8;
// With a connection from the start, the connecting page takes at least 750 + 500 = 1250 ms: the
// wait before the bar is filled, then the time the full bar stays up.
constexpr unsigned CONNECTED_MS = 750;
constexpr unsigned FINISH_MS = 500;
constexpr unsigned TEXT_REFRESH_MS = 200;
constexpr int LARGE_WIDTH = 1280;
constexpr int LARGE_HEIGHT = 800;
constexpr DnRect STATUS_RECT = {415, 292, 495, 356};
constexpr DnRect BAR_RECT = {80, 330, 404, 334};
constexpr DnRect LINE_RECT = {60, 298, 502, 326};
constexpr DnRect PANEL_RECT = {32, 158, 480, 294};

// A bar that fills quickly and then ever more slowly: one step per share of the elapsed time that grows with
// every step.
unsigned ConnectingSteps(unsigned elapsed) {
    // Fixed-point arithmetic: e is the price of the next step in 1/4096 ms. It starts just under 1
    // ms and grows by about 1/1024 with each step, so later steps take longer.
    unsigned steps = 0;
    if (elapsed * 4096u >= 4000) {
        unsigned e = 4000;
        while (steps < DN_TRACK_STEPS) {
            // The whole milliseconds of the price are taken off and the fraction is dropped. While
            // e is below 4096 a step costs nothing, so 1 ms already gives 33 steps: 32 free ones
            // raise e from 4000 to 4096 by 3 each, and the 33rd uses up the millisecond.
            // DN_TRACK_STEPS caps the count.
            elapsed -= e >> 12;
            ++steps;
            e += e >> 10;
            // Stops when the time left no longer pays for the next step. This also keeps the
            // unsigned subtraction above from going below zero.
            if (elapsed * 4096u / e == 0) break;
        }
    }
    return steps;
}

// The status line by phase; the download figures in KB below 1000 KB, else in MB with one decimal.
CDnText StatusText(const DnTrackDetail& detail) {
    switch (detail.phase) {
    case DN_PHASE_DOWNLOADING:
        // 1024000 bytes are 1000 KB. The rate is rounded to the nearest 1024: 1535 gives 1 and
        // 1536 gives 2.
        if (detail.bytes < 1024000) return CDnText(TEXT_DOWNLOADING_KB, detail.bytes >> 10, (detail.rate + 512) >> 10);
        // One MB here is 1000 KB, so the figures carry on from the KB text without a jump. 2560000
        // bytes give 2 and 25 % 10 = 5, shown as whole part and tenth; the tenth is cut off, not
        // rounded.
        return CDnText(TEXT_DOWNLOADING_MB, detail.bytes / 1024000, detail.bytes / 102400 % 10,
                       (detail.rate + 512) >> 10);
    case DN_PHASE_EXPANDING: return CDnText(TEXT_DECOMPRESSING);
    case DN_PHASE_COMPLETE: return CDnText(TEXT_LOADING);
    case DN_PHASE_NO_SERVER: return CDnText(TEXT_DOWNLOAD_FAILED);
    default: return CDnText(TEXT_CONNECTING);
    }
}

// After a failure page: its reason goes to standard error with a display too (without one the page's text went
// there already), and for a failed connection the server and the step that failed, for which the page has no room.
void EchoFailure(unsigned text) {
    if (!WndIsHeadless()) DnDlgEcho(CDnText(text));
    if (text != TEXT_CONNECT_FAILED) return;
    char16_t why[256];
    FileCliDescribeFailure(why, arrsize(why));
    DnDlgEcho(why);
}

// Tracking lives exactly as long as the window. The run therefore has to delete one splash before
// it creates the next, as it does around the disc install, or the old destructor would stop the
// new window's tracking.
class CDnSplashBase : public CDnDlg, public CDnSplash {
public:
    CDnSplashBase(int width, int height) : CDnDlg(DN_WINDOW_TITLE16, width, height, true) {
        DnTrackStart(false, false);
    }
    ~CDnSplashBase() override { DnTrackStop(); }
    void Repaint() override { DnDlgRepaint(this); }
    bool Idle(unsigned state) const override {
        // A page that waits for the user is not idle even without a display, because its default
        // answer is given by the next Pump and must not be slept over.
        return WndIsHeadless() && !WndPeekMessage() && !WaitsForUser() && Still(state);
    }

protected:
    // One message; without a display a page that waits for the user takes its default answer. False once the
    // window is gone or a quit signal ends the native loops.
    bool Pump(bool wait) {
        if (WaitsForUser() && DnWindowTakesDefault(this))
            OnDefault();
        else if (!OsWindowPumpMessage(wait))
            return false;
        // A default answer or a handled message may have destroyed the window, so the handle is
        // read after both.
        return GetWindow() != 0;
    }
    virtual bool WaitsForUser() const = 0;
    virtual void OnDefault() = 0;
    // The page changes only with the file client's state or progress.
    virtual bool Still(unsigned state) const = 0;
};

class CDnSplashSmall : public CDnSplashBase {
public:
    explicit CDnSplashSmall(char16_t* installFolder) : CDnSplashBase(512, 360), m_folder(installFolder) {}

    bool Update(unsigned state, const FileCliProgress& progress) override {
        switch (m_page) {
        case SMALL_NEW:
            ConnectingPage();
            // The page moves on within the same call, so a state that has already failed replaces
            // the connecting page at once.
            m_page = SMALL_CONNECTING;
            [[fallthrough]];
        case SMALL_CONNECTING:
            if (state > FC_STATE_DONE) {
                FailurePage(TEXT_CONNECT_FAILED, SMALL_CONNECT_FAILED);
            } else if (ConnectingBar(state == FC_STATE_CURRENT || state == FC_STATE_DONE)) {
                char16_t path[MAX_PATH];
                if (InGetInstallPath(MAX_PATH, path)) {
                    DownloadingPage();
                    m_page = SMALL_FOLDER_CHECK;
                } else {
                    FolderPage();
                }
            }
            break;
        case SMALL_FOLDER_CHECK:
            // The folder is tested one Update after the page changed, so the downloading page's
            // controls are already in place and the command handler need not run the test itself.
            // A folder that fails brings the folder page back, whether it came from the user or
            // was the preset one.
            if (InTestFolder(GetWindow(), MAX_PATH, m_folder)) {
                DownloadingPage();
                m_page = SMALL_DOWNLOADING;
            } else {
                FolderPage();
            }
            break;
        case SMALL_DOWNLOADING:
            // Also catches a failure that came while the folder page was up: that page ignores the
            // state, and the run keeps the failed state until this page sees it.
            if (state > FC_STATE_DONE) {
                FailurePage(TEXT_CONNECT_FAILED, SMALL_CONNECT_FAILED);
            } else {
                DnTrackDetail detail;
                DnTrackGetDetail(state, progress, &detail);
                // Rounds come every 10 ms, so the bar is redrawn only when its step count changes.
                if (detail.steps != m_shownSteps) {
                    m_shownSteps = detail.steps;
                    DnDlgSetValue(this, ID_BAR, detail.steps);
                    DnDlgRepaint(this);
                }
            }
            break;
        case SMALL_CLOSING: return false;
        default: break;
        }
        // m_page is read after the switch, so a folder page set up in this very call already asks
        // the pump to wait for a message.
        return Pump(m_page == SMALL_FOLDER);
    }
    // Holds back an executable that finished early: it is not applied until the folder has been
    // chosen and tested, since the hand-over uses that folder.
    bool Ready() override { return m_page == SMALL_DOWNLOADING; }
    void ShowInstallFailed() override { FailurePage(TEXT_INSTALL_FAILED, SMALL_INSTALL_FAILED); }
    void OnCommand(unsigned id) override {
        switch (id) {
        case ID_CHANGE:
            // The choice is written into the run's own buffer, and the page is rebuilt to show it.
            // When nothing was chosen the page stays as it is.
            if (InChooseFolder(MAX_PATH, m_folder)) FolderPage();
            break;
        case ID_FOLDER_OK:
            DownloadingPage();
            m_page = SMALL_FOLDER_CHECK;
            break;
        // Just marks the page. The next Update returns false and the run then deletes the window,
        // so the window is not deleted from inside its own command.
        case ID_FAILURE_OK: m_page = SMALL_CLOSING; break;
        default: break;
        }
    }
    bool WaitsForUser() const override {
        return m_page == SMALL_FOLDER || m_page == SMALL_CONNECT_FAILED || m_page == SMALL_INSTALL_FAILED;
    }
    // Once connected, the bar finishes on the clock.
    bool Still(unsigned state) const override {
        // The other pages are left out because the next Update has work of its own there: the
        // folder test, the closing or the default answer. Sleeping would delay it by up to a
        // second.
        return m_page == SMALL_DOWNLOADING ||
               (m_page == SMALL_CONNECTING && state != FC_STATE_CURRENT && state != FC_STATE_DONE);
    }
    // The folder page is closed, as a person without a screen would; a failure page is confirmed.
    void OnDefault() override {
        // Destroying the window makes Pump return false in the same round, while confirming a
        // failure ends the run one Update later.
        if (m_page == SMALL_FOLDER)
            Destroy();
        else
            OnCommand(ID_FAILURE_OK);
    }

private:
    void Page() {
        // The old controls go first, because the pages reuse ids such as ID_BAR and
        // ID_STATUS_IMAGE.
        DnDlgRemoveControls(this);
        DnWindowAddBackground(this);
    }
    void StatusImage() { DnDlgAddControls(this, {DnCtlPicture(ID_STATUS_IMAGE, STATUS_RECT, DnPictureStatus)}); }
    void ConnectingPage() {
        Page();
        DnDlgAddControls(this, {DnCtlBar(ID_BAR, BAR_RECT, GREY),
                                DnCtlText(0, LINE_RECT, GREY, DN_TEXT_HEIGHT_22, CDnText(TEXT_CONNECTING_DOTS))});
        // The flags say whether the two times are set, since 0 is itself a possible clock value.
        m_firstMs = m_finishMs = 0;
        m_hasFirst = m_hasFinish = false;
        m_shownSteps = 0;
    }
    void FolderPage() {
        Page();
        DnDlgAddControls(
            this, {
                      DnCtlFill(0, {15, 230, 404, 254}, FACE),
                      DnCtlFrame(0, {15, 230, 404, 254}, 0xFF404040),
                      DnCtlPicture(0, {22, 234, 38, 252}, DnPictureFolder),
                      DnCtlText(0, {42, 234, 402, 252}, BLACK, 0, m_folder),
                      DnCtlButton(ID_CHANGE, {417, 230, 496, 254}, FACE, BLACK, 0, CDnText(TEXT_CHANGE)),
                      DnCtlButton(ID_FOLDER_OK, {417, 258, 496, 282}, FACE, BLACK, DN_CTL_DEFAULT, CDnText(TEXT_OK)),
                  });
        StatusImage();
        m_page = SMALL_FOLDER;
    }
    void DownloadingPage() {
        Page();
        DnDlgAddControls(this, {DnCtlBar(ID_BAR, BAR_RECT, GREY),
                                DnCtlText(0, LINE_RECT, GREY, DN_TEXT_HEIGHT_22, CDnText(TEXT_DOWNLOADING_DOTS))});
        StatusImage();
        // Goes with the new bar. With the connecting page's last count left here, an equal
        // download count would be taken as already shown.
        m_shownSteps = 0;
    }
    void FailurePage(unsigned text, unsigned page) {
        Page();
        DnDlgAddControls(this,
                         {
                             DnCtlFill(0, PANEL_RECT, 0xF0804040),
                             DnCtlFrame(0, PANEL_RECT, BLACK),
                             DnCtlText(0, {36, 162, 458, 290}, WHITE, DN_TEXT_WORDWRAP | DN_TEXT_BOLD, CDnText(text)),
                             DnCtlButton(ID_FAILURE_OK, {388, 258, 468, 282}, FACE, BLACK, 0, CDnText(TEXT_OK)),
                         });
        EchoFailure(text);
        if (page == SMALL_INSTALL_FAILED) StatusImage();
        m_page = page;
    }
    // The connecting bar until the connection holds long enough to show it done.
    bool ConnectingBar(bool connected) {
        unsigned now = TimeGetMsReal();
        unsigned target;
        // The 750 ms count from the page's first round, not from the moment of connection. If the
        // connection comes after 2000 ms, the bar is filled at once and the page ends at about
        // 2500 ms. Unsigned differences stay right when the clock wraps.
        bool finishing = connected && m_hasFirst && now - m_firstMs >= CONNECTED_MS;
        if (finishing) {
            // Once per page: the picture and the shine would otherwise be added again in every
            // round.
            if (!m_hasFinish) {
                m_hasFinish = true;
                m_finishMs = now;
                DnDlgAddControls(this, {DnCtlPicture(ID_STATUS_IMAGE, STATUS_RECT, DnPictureStatus),
                                        DnCtlShine(ID_SHINE, STATUS_RECT, 0xFFE0E0E0, 0xFF404040, 0xFF6A6A6A)});
            }
            // The shine advances one unit every 2 ms, reaching about 250 by the end of FINISH_MS.
            DnDlgSetValue(this, ID_SHINE, (now - m_finishMs) / 2);
            target = DN_TRACK_STEPS;
        } else {
            if (!m_hasFirst) {
                m_hasFirst = true;
                m_firstMs = now;
            }
            target = ConnectingSteps(now - m_firstMs);
        }
        bool moved = target != m_shownSteps;
        if (moved) {
            m_shownSteps = target;
            DnDlgSetValue(this, ID_BAR, target);
        }
        // While finishing, the bar stands still but the shine moves, so each round repaints.
        if (moved || finishing) DnDlgRepaint(this);
        return connected && m_hasFinish && now - m_finishMs >= FINISH_MS;
    }

    // Not owned: this is the run's buffer of MAX_PATH characters, which the folder dialog changes
    // and the hand-over reads afterwards.
    char16_t* m_folder;
    unsigned m_page = SMALL_NEW;
    unsigned m_firstMs = 0;
    unsigned m_finishMs = 0;
    bool m_hasFirst = false;
    bool m_hasFinish = false;
    unsigned m_shownSteps = 0;
};

// Halved when the full size at the monitor's scale does not fit the screen.
unsigned LargeShift() {
    float scale = OsGetDpiScale();
    int width, height;
    OsGetScreenSize(&width, &height);
    // Adding 0.999 rounds a fraction up, so a window that is too big by part of a pixel counts as
    // too big. At scale 1.5 the full size is 1920 x 1200: it fits a screen of exactly that size,
    // while 1920 x 1080 gives shift 1 and a 640 x 400 window.
    int scaledWidth = (int)(LARGE_WIDTH * scale + 0.999f);
    int scaledHeight = (int)(LARGE_HEIGHT * scale + 0.999f);
    return scaledWidth > width || scaledHeight > height ? 1 : 0;
}

class CDnSplashLarge : public CDnSplashBase {
public:
    explicit CDnSplashLarge(unsigned shift)
        : CDnSplashBase(LARGE_WIDTH >> shift, LARGE_HEIGHT >> shift), m_shift(shift) {}

    bool Update(unsigned state, const FileCliProgress& progress) override {
        if (m_page == LARGE_NEW) {
            Build();
            DnDlgRepaint(this);
            m_page = LARGE_RUNNING;
        } else if (m_page == LARGE_RUNNING) {
            ProgressTexts(state, progress);
        }
        // Tested apart from the branches above, so a failure known at the first Update gets its
        // panel in that same call. Leaving LARGE_RUNNING also stops the progress texts and makes
        // Ready false.
        if (m_page == LARGE_RUNNING && state > FC_STATE_DONE) {
            FailurePanel();
            m_page = LARGE_CONNECT_FAILED;
        }
        if (m_page == LARGE_CLOSING) return false;
        return Pump(false);
    }
    bool Ready() override { return m_page == LARGE_RUNNING; }
    // Nothing to show: the run calls this in install mode alone, and there it uses the small
    // window.
    void ShowInstallFailed() override {}
    void OnCommand(unsigned id) override {
        if (id == ID_LARGE_OK) m_page = LARGE_CLOSING;
    }
    bool WaitsForUser() const override { return m_page == LARGE_CONNECT_FAILED; }
    bool Still(unsigned) const override { return m_page == LARGE_RUNNING; }
    void OnDefault() override { OnCommand(ID_LARGE_OK); }

private:
    DnRect Rect(int left, int top, int right, int bottom) const {
        // Halves round down: 645 becomes 322. Edges that two controls share, such as 715 between
        // the texts and the bar, stay shared because both are shifted alike.
        return {left >> m_shift, top >> m_shift, right >> m_shift, bottom >> m_shift};
    }
    void Build() {
        unsigned height = m_shift ? DN_TEXT_HEIGHT_18 : DN_TEXT_HEIGHT_36;
        DnDlgAddControls(
            this, {
                      DnCtlImage(ID_BACKGROUND, Rect(0, 0, LARGE_WIDTH, LARGE_HEIGHT), DnSplashArtBackground,
                                 DnSplashArtBackgroundBytes),
                      DnCtlImage(ID_LOGO, Rect(0, 20, 740, 270), DnSplashArtLogo, DnSplashArtLogoBytes),
                      DnCtlText(ID_STATUS, Rect(60, 645, 1225, 715), WHITE, height | DN_TEXT_BOLD, u""),
                      DnCtlText(ID_FILES, Rect(60, 645, 1225, 715), WHITE, height | DN_TEXT_BOLD | DN_TEXT_RIGHT, u""),
                      DnCtlImageBar(ID_IMAGE_BAR, Rect(60, 715, 1225, 740), 0xFF1F2433, DnSplashArtBarFill,
                                    DnSplashArtBarFillBytes),
                  });
    }
    void FailurePanel() {
        unsigned height = m_shift ? DN_TEXT_HEIGHT_18 : DN_TEXT_HEIGHT_36;
        // Added on top of the existing controls without removing them, so the background and the
        // last progress remain around the panel.
        DnDlgAddControls(this, {
                                   DnCtlFill(0, Rect(60, 260, 1220, 620), 0xC0C02040),
                                   DnCtlFrame(0, Rect(60, 260, 1220, 620), 0xFFC02040),
                                   DnCtlText(0, Rect(76, 276, 1180, 604), 0xFFFFFFE0,
                                             height | DN_TEXT_BOLD | DN_TEXT_WORDWRAP, CDnText(TEXT_CONNECT_FAILED)),
                                   DnCtlButton(ID_LARGE_OK, Rect(1096, 564, 1204, 604), 0xE0E0E0C0, 0x20202020,
                                               DN_CTL_DEFAULT, CDnText(TEXT_OK)),
                               });
        EchoFailure(TEXT_CONNECT_FAILED);
    }
    // At most every 200 ms, except that 100 always shows.
    void ProgressTexts(unsigned state, const FileCliProgress& progress) {
        DnTrackDetail detail;
        DnTrackGetDetail(state, progress, &detail);
        unsigned now = TimeGetMsReal();
        if (m_refreshed && now - m_refreshMs < TEXT_REFRESH_MS && detail.percent != 100) return;
        // Applies at 100 percent too, so a finished download is not set again every round.
        if (m_refreshed && detail.stamp == m_stamp) return;
        m_refreshed = true;
        m_refreshMs = now;
        // Stored only when the texts are set. A change held back by the time limit still differs
        // from m_stamp later: after a refresh at 1000 ms, one that comes at 1100 ms is shown by
        // the first round from 1200 ms on.
        m_stamp = detail.stamp;
        DnDlgSetValue(this, ID_IMAGE_BAR, detail.percent);
        DnDlgSetText(this, ID_STATUS, StatusText(detail));
        // This value stands for no count, and the text is cleared so that an earlier count does
        // not stay. A count of 0 takes the plural text.
        if (detail.filesRemaining == 0xFFFFFFFF)
            DnDlgSetText(this, ID_FILES, u"");
        else
            DnDlgSetText(this, ID_FILES,
                         CDnText(detail.filesRemaining == 1 ? TEXT_FILE_REMAINING : TEXT_FILES_REMAINING,
                                 detail.filesRemaining));
    }

    unsigned m_shift;
    unsigned m_page = LARGE_NEW;
    bool m_refreshed = false;
    unsigned m_refreshMs = 0;
    uint32_t m_stamp = 0;
};

} // namespace

// The caller owns the window and deletes it through CDnSplash, whose destructor is virtual.
// installFolder has to outlive it, because just the pointer is kept.
CDnSplash* DnSplashSmallCreate(char16_t* installFolder) {
    return new CDnSplashSmall(installFolder);
}

// The shift is worked out once here and fixed for the window's life, so a later change of screen
// size or scale does not alter the layout.
CDnSplash* DnSplashLargeCreate() {
    return new CDnSplashLarge(LargeShift());
}
