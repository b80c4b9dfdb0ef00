// CDrawWnd: rendering into the pane, the one repaint a call asks for, the paint table (kept
// picture, background file, bitmap 234, the three text modes), mouse forwarding, the full-screen
// requests, and rendering while the renderer is re-created.
#include "engine/DrawWnd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

extern "C" {
#include <libswscale/swscale.h>
}

#include "crypto/Crypto.h"
#include "ddraw/DirectDrawSwitches.h"
#include "engine/DebugLog.h"
#include "engine/EngineMessages.h"
#include "gdi/Recorder.h"
#include "testsupport/BmpFile.h"
#include "testsupport/TempDir.h"
#include "testsupport/Udp.h"

#define W32_NO_SOCKET_MACROS
#include "w32/winsock2.h"

namespace {

// Upper limit for each wait in these tests; passing tests stop as soon as the awaited event comes,
// so the limit only costs time on failure.
constexpr int kBoundMs = 10000;

// The control window: records what the pane sends it, with the pane's parent at that moment.
class ControlWindow : public CWnd {
public:
    // The defaulted comparison lets a test check the whole list at once, so an extra message or a
    // wrong order fails as well as a wrong value.
    struct Got {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        HWND paneParent;
        bool operator==(const Got&) const = default;
    };
    std::vector<Got> got;
    // Stays null until the fixture has created the pane; messages that arrive before then are
    // recorded with a null parent.
    HWND pane = nullptr;

protected:
    // ON_MESSAGE handlers receive no message number, so one handler for all entries has to read it
    // from GetCurrentMessage.
    LRESULT OnAny(WPARAM wParam, LPARAM lParam) {
        got.push_back({GetCurrentMessage()->message, wParam, lParam, pane ? ::GetParent(pane) : nullptr});
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

// Only the messages listed here reach got. WM_LBUTTONDBLCLK is among them so that a forwarded
// double click would show up as an extra entry.
BEGIN_MESSAGE_MAP(ControlWindow, CWnd)
ON_MESSAGE(WM_MOUSEMOVE, OnAny)
ON_MESSAGE(WM_LBUTTONDOWN, OnAny)
ON_MESSAGE(WM_LBUTTONUP, OnAny)
ON_MESSAGE(WM_RBUTTONDOWN, OnAny)
ON_MESSAGE(WM_RBUTTONUP, OnAny)
ON_MESSAGE(WM_MBUTTONDOWN, OnAny)
ON_MESSAGE(WM_MBUTTONUP, OnAny)
ON_MESSAGE(WM_LBUTTONDBLCLK, OnAny)
ON_MESSAGE(WM_CAM_TOGGLE_FULLSCREEN, OnAny)
END_MESSAGE_MAP()

// A pane that counts its paints.
class CountingPane : public CDrawWnd {
public:
    std::atomic<int> paints{0};

protected:
    // The derived map is searched before the base map, so WM_PAINT arrives here first. Without the
    // call to the base nothing would be drawn.
    void OnPaint() {
        ++paints;
        CDrawWnd::OnPaint();
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CountingPane, CDrawWnd)
ON_WM_PAINT()
END_MESSAGE_MAP()

std::string md5Of(const std::vector<uint8_t>& bytes) {
    // A failed comparison of digests prints two short strings instead of the 9216 bytes of a 64 x
    // 48 pane.
    return vq::crypto::toHex(vq::crypto::md5(bytes.data(), bytes.size()));
}

// libswscale from one packed picture of w x h to 24-bit B, G, R of outW x outH.
std::vector<uint8_t> swscale(const uint8_t* const planes[4], const int strides[4], AVPixelFormat from, int w, int h,
                             AVPixelFormat to, int outW, int outH, int flags) {
    SwsContext* sws = sws_getContext(w, h, from, outW, outH, to, flags, nullptr, nullptr, nullptr);
    // Two bytes per pixel holds for the packed 4:2:2 formats only; another target format needs its
    // own size here. Output lines have no padding.
    const int bpp = to == AV_PIX_FMT_BGR24 ? 3 : 2;
    std::vector<uint8_t> out(static_cast<size_t>(outW) * outH * bpp);
    // Packed formats use plane 0 alone; the remaining pointers and strides are zero-initialised.
    uint8_t* dst[4] = {out.data()};
    int dstStride[4] = {outW * bpp};
    sws_scale(sws, planes, strides, 0, h, dst, dstStride);
    sws_freeContext(sws);
    return out;
}

std::vector<uint8_t> scaledBgr(const std::vector<uint8_t>& bgr, int w, int h, int outW, int outH, int flags) {
    const uint8_t* in[4] = {bgr.data()};
    const int strides[4] = {w * 3};
    return swscale(in, strides, AV_PIX_FMT_BGR24, w, h, AV_PIX_FMT_BGR24, outW, outH, flags);
}

// Planar 4:2:0: w * h luma bytes, then half as many chroma bytes, so 32 x 24 gives 768 + 384 =
// 1152. Luma there ends at 30 + 31 * 5 + 23 * 3 = 254 and does not wrap; chroma stays within 60 to
// 199.
std::vector<uint8_t> testPicture(int w, int h) {
    std::vector<uint8_t> p(static_cast<size_t>(w) * h * 3 / 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(30 + x * 5 + y * 3);
    for (size_t i = static_cast<size_t>(w) * h; i < p.size(); ++i)
        p[i] = static_cast<uint8_t>(60 + (i * 7) % 140);
    return p;
}

// Uses the module's own converter, so tests built on this check scaling and display, not the
// colour conversion itself.
std::vector<uint8_t> rgbOf(const std::vector<uint8_t>& picture, int w, int h) {
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    ConvertYuv420ToRgb24(picture.data(), rgb.data(), w, h, 0, 0);
    return rgb;
}

std::vector<uint8_t> paneBgr(HWND pane) {
    vq::gdi::WindowPixels px;
    vq::gdi::CopyWindowPixels(pane, &px);
    return px.bgr;
}

class Pane : public testing::Test {
protected:
    void SetUp() override {
        // The faults are set outside the fixture's objects, so they are cleared before the
        // renderer is created.
        vq::gdi::SetDirectDrawFaults({});
        ASSERT_TRUE(control.CreateEx(0, nullptr, "", WS_VISIBLE, 100, 50, 70, 54, nullptr, nullptr));
        ASSERT_EQ(renderer.Create(control.m_hWnd, 32, 24, 1), 1);
        // The pane is 64 x 48, exactly twice the renderer's 32 x 24 picture, and lies 3 pixels
        // inside the 70 x 54 control. Its index is 2, which later tests expect in requests and as
        // the control ID.
        ASSERT_EQ(pane.Create(&control, RECT{3, 3, 67, 51}, 64, 48, 2, &renderer), 1);
        control.pane = pane.m_hWnd;
        // Creation leaves messages behind. They are handled before the paint count and the
        // recorded text are reset, so that each test counts only what it causes itself.
        pump();
        pane.paints = 0;
        vq::gdi::ClearRecordedText(pane.m_hWnd);
    }
    // A test may end with formats still refused, as the RenderFrame test does after its RGB case.
    void TearDown() override { vq::gdi::SetDirectDrawFaults({}); }
    // What the thread's queue holds now, handled; bounded.
    static void pump() {
        MSG m;
        // The limit matters because PeekMessage keeps returning WM_PAINT for as long as a window
        // has an invalid area, which would make an open loop endless.
        for (int i = 0; i < 1000 && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE); ++i)
            DispatchMessageA(&m);
    }
    // Serves what other threads send this one until done is set (bounded); posted messages and
    // paints wait, so that only what is sent is handled.
    static void pumpUntil(const std::atomic<bool>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
        MSG m;
        while (!done && std::chrono::steady_clock::now() < until) {
            // Wakes for a message sent from another thread; the 20 ms timeout makes the loop look
            // at done again even when nothing was sent.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_SENDMESSAGE);
            // PeekMessage delivers pending sent messages as a side effect, whatever its filter.
            // The narrow WM_APP range with PM_NOREMOVE leaves posted messages queued and generates
            // no WM_PAINT.
            PeekMessageA(&m, nullptr, WM_APP, WM_APP, PM_NOREMOVE);
        }
    }
    // UpdateWindow sends WM_PAINT directly instead of queueing it, so the paint is finished when
    // this returns and the pixels can be read at once.
    void repaint() {
        pane.InvalidateRect(nullptr, TRUE);
        pane.UpdateWindow();
    }

    // Members are destroyed in reverse order: the pane goes first, while the renderer and the
    // control it was given still exist.
    ControlWindow control;
    CDirectDraw renderer;
    CountingPane pane;
};

TEST_F(Pane, RenderFrameScalesThePictureIntoTheClientArea) {
    const auto picture = testPicture(32, 24);
    struct Case {
        const char* what;
        vq::gdi::DirectDrawFaults faults;
        AVPixelFormat packed;
    };
    // Each case refuses one more format than the one before, which drives the renderer from YUY2
    // to UYVY and then to RGB.
    const Case cases[] = {{"YUY2", {}, AV_PIX_FMT_YUYV422},
                          {"UYVY", {.refuseYuy2 = true}, AV_PIX_FMT_UYVY422},
                          {"RGB", {.refuseYuy2 = true, .refuseUyvy = true}, AV_PIX_FMT_BGR24}};
    for (const Case& c : cases) {
        // The faults have to be in place before Create, because the surface is made there.
        vq::gdi::SetDirectDrawFaults(c.faults);
        ASSERT_EQ(renderer.Create(control.m_hWnd, 32, 24, 1), 1);
        pane.RenderFrame(picture.data(), 32, 24);
        // The display converts the packed surface as libswscale does; RGB is converted here first.
        // (The packing itself has golden bytes of its own; libswscale's filters chroma between lines.)
        std::vector<uint8_t> surface(32 * 24 * 3);
        // The buffer has room for RGB, 2304 bytes. The packed formats fill only the first 1536, in
        // lines of 32 * 2 = 64 bytes.
        if (c.packed == AV_PIX_FMT_BGR24)
            surface = rgbOf(picture, 32, 24);
        else
            PackYuv420(picture.data(), 32, 24, surface.data(), 32, 24, 64,
                       c.packed == AV_PIX_FMT_YUYV422 ? PackedYuv::Yuy2 : PackedYuv::Uyvy);
        const uint8_t* surfacePlanes[4] = {surface.data()};
        const int surfaceStrides[4] = {32 * (c.packed == AV_PIX_FMT_BGR24 ? 3 : 2)};
        // Rendered frames are expected to match bilinear scaling, while the paint tests below
        // expect SWS_AREA.
        const auto expected =
            swscale(surfacePlanes, surfaceStrides, c.packed, 32, 24, AV_PIX_FMT_BGR24, 64, 48, SWS_BILINEAR);
        EXPECT_EQ(md5Of(paneBgr(pane.m_hWnd)), md5Of(expected)) << c.what;
    }
    EXPECT_EQ(pane.paints.load(), 0); // no repaint was asked for

    // A picture the renderer cannot take leaves the pane as it was.
    const auto before = paneBgr(pane.m_hWnd);
    // Two pixels wider than the 32 x 24 renderer. The loop has ended on the RGB surface, so the
    // refusal is checked in that mode.
    const auto large = testPicture(34, 24);
    pane.RenderFrame(large.data(), 34, 24);
    EXPECT_EQ(paneBgr(pane.m_hWnd), before);
    // Without a renderer nothing happens.
    CDrawWnd bare;
    // This pane gets no renderer. No messages are pumped before its pixels are read, so they are
    // all still zero.
    ASSERT_EQ(bare.Create(&control, RECT{0, 0, 8, 8}, 8, 8, 1, nullptr), 1);
    bare.RenderFrame(picture.data(), 32, 24);
    EXPECT_EQ(paneBgr(bare.m_hWnd), std::vector<uint8_t>(8 * 8 * 3, 0));
}

TEST_F(Pane, TheRepaintRequestGivesOneRepaintShowingTheKeptPicture) {
    const auto picture = testPicture(32, 24);
    // Both settings must be made before the first frame: the copy is taken from a rendered
    // picture, and the request is answered by the next one.
    renderer.SetKeepCopy(true);
    renderer.RequestRepaint();
    // The display thread renders; the window thread serves the repaint it sends.
    auto render = [&](int frames) {
        std::atomic<bool> done{false};
        // Rendering needs a second thread because the repaint is sent to the window's thread and
        // the sender waits for it. Joining without serving sent messages first would leave both
        // threads waiting for each other.
        std::thread display([&] {
            for (int i = 0; i < frames; ++i)
                pane.RenderFrame(picture.data(), 32, 24);
            done = true;
        });
        pumpUntil(done);
        display.join();
    };
    render(1);
    // pumpUntil takes no queued paints, so this one can only have come from the repaint sent
    // during RenderFrame.
    EXPECT_EQ(pane.paints.load(), 1);
    EXPECT_TRUE(vq::gdi::RecordedText(pane.m_hWnd).empty()); // no text over a kept picture
    EXPECT_EQ(md5Of(paneBgr(pane.m_hWnd)), md5Of(scaledBgr(rgbOf(picture, 32, 24), 32, 24, 64, 48, SWS_AREA)));
    // The first frame used up the request, so two more frames must leave the count at 1.
    render(2);
    EXPECT_EQ(pane.paints.load(), 1); // once per request
    // Later paints show it too, straight from the RGB copy.
    repaint();
    EXPECT_EQ(pane.paints.load(), 2);
    EXPECT_EQ(md5Of(paneBgr(pane.m_hWnd)), md5Of(scaledBgr(rgbOf(picture, 32, 24), 32, 24, 64, 48, SWS_AREA)));
    // Without the keep-copy flag the background shows again.
    renderer.SetKeepCopy(false);
    repaint();
    // No text was recorded up to here, so the single entry belongs to this paint and shows that
    // the background branch ran.
    EXPECT_EQ(vq::gdi::RecordedText(pane.m_hWnd).size(), 1u);
}

// The default background as the module carries it.
std::vector<uint8_t> bitmap234(CDrawWnd& pane) {
    // Returns an empty vector on failure, which the caller asserts on; the ASSERT macros cannot be
    // used in a function that returns a value.
    HBITMAP b = pane.LoadBitmapResource(kPaneBackgroundBitmap);
    BITMAP bm{};
    if (!b || !GetObjectA(b, sizeof bm, &bm)) return {};
    EXPECT_EQ(bm.bmWidth, 640);
    EXPECT_EQ(bm.bmHeight, 480);
    EXPECT_EQ(bm.bmBitsPixel, 24);
    // bmBits is set only for a DIB section. The pixels are copied out, so the result does not
    // depend on the bitmap handle.
    const auto* bits = static_cast<const uint8_t*>(bm.bmBits);
    return std::vector<uint8_t>(bits, bits + 640 * 480 * 3); // 1920-byte lines need no padding
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before the pane opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST_F(Pane, BackgroundIsTheFileOrElseBitmap234WithCentredText) {
    vq::test::TempDir dir("pane");
    // Lines of 20 * 3 = 60 bytes are a multiple of four, so this picture needs no padding either.
    std::vector<uint8_t> file(20 * 10 * 3);
    for (size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<uint8_t>(i * 13);
    writeFile(dir.file("good.bmp"), vq::test::bmpFile(20, 10, file));
    // Starts with the BMP signature but ends inside the 14-byte file header, so the fallback is
    // tested on a file that exists and opens.
    writeFile(dir.file("bad.bmp"), std::vector<uint8_t>{'B', 'M', 1, 2, 3});
    const auto resource = bitmap234(pane);
    ASSERT_FALSE(resource.empty());
    const auto withResource = md5Of(scaledBgr(resource, 640, 480, 64, 48, SWS_AREA));
    struct Case {
        const char* what;
        std::string path;
        std::string expected;
    };
    const Case cases[] = {{"no file", "", withResource},
                          {"missing file", dir.file("missing.bmp"), withResource},
                          {"not a picture", dir.file("bad.bmp"), withResource},
                          {"good file", dir.file("good.bmp"), md5Of(scaledBgr(file, 20, 10, 64, 48, SWS_AREA))}};
    pane.SetTextColor(RGB(0x20, 0x40, 0x60));
    pane.SetWindowText("camera one");
    for (const Case& c : cases) {
        // Only the empty path gives -1. A missing or damaged file also returns 0, so the fall back
        // to the bitmap shows in the pixels and not in the result.
        EXPECT_EQ(pane.SetBackgroundImage(c.path.c_str()), c.path.empty() ? -1 : 0);
        vq::gdi::ClearRecordedText(pane.m_hWnd);
        repaint();
        // The expected pixels contain no text: the recorder keeps text calls apart from the
        // picture, which allows an exact comparison here.
        EXPECT_EQ(md5Of(paneBgr(pane.m_hWnd)), c.expected) << c.what;
        const auto text = vq::gdi::RecordedText(pane.m_hWnd);
        ASSERT_EQ(text.size(), 1u) << c.what;
        EXPECT_EQ(text[0].kind, vq::gdi::TextCall::DrawText);
        EXPECT_EQ(text[0].text, "camera one");
        EXPECT_EQ(text[0].format, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        EXPECT_EQ(text[0].rect.right, 64);
        EXPECT_EQ(text[0].rect.bottom, 48);
        EXPECT_EQ(text[0].color, RGB(0x20, 0x40, 0x60));
        EXPECT_EQ(text[0].bkMode, TRANSPARENT);
        // The whole structure is compared below, so fields not set here must have their default
        // values in the pane's font too.
        vq::gdi::FontInfo font;
        font.height = 18;
        font.weight = FW_BOLD;
        font.charSet = DEFAULT_CHARSET;
        font.outPrecision = OUT_CHARACTER_PRECIS;
        font.clipPrecision = CLIP_CHARACTER_PRECIS;
        font.quality = DEFAULT_QUALITY;
        font.pitchAndFamily = FF_SWISS;
        EXPECT_EQ(text[0].font, font);
    }
}

TEST_F(Pane, AlignedTextTakesItsFlagsFromBothModes) {
    struct Case {
        int32_t horizontal, vertical;
        UINT flags;
    };
    // For both modes 0 and 1 pick the first two positions and every other value tried, negative
    // ones included, picks the last: {7, 1} gives right and centred, {1, -1} gives centred and
    // bottom. DT_LEFT and DT_TOP are zero, so {0, 0} leaves DT_SINGLELINE alone.
    const Case cases[] = {{0, 0, DT_LEFT | DT_TOP},       {1, 0, DT_CENTER | DT_TOP},    {2, 0, DT_RIGHT | DT_TOP},
                          {7, 1, DT_RIGHT | DT_VCENTER},  {0, 2, DT_LEFT | DT_BOTTOM},   {1, -1, DT_CENTER | DT_BOTTOM},
                          {-3, 1, DT_RIGHT | DT_VCENTER}, {1, 1, DT_CENTER | DT_VCENTER}};
    for (const Case& c : cases) {
        EXPECT_EQ(pane.SetAlignedText(c.horizontal, c.vertical, "aligned"), 0);
        vq::gdi::ClearRecordedText(pane.m_hWnd);
        repaint();
        const auto text = vq::gdi::RecordedText(pane.m_hWnd);
        ASSERT_EQ(text.size(), 1u);
        EXPECT_EQ(text[0].kind, vq::gdi::TextCall::DrawText);
        EXPECT_EQ(text[0].format, DT_SINGLELINE | c.flags) << c.horizontal << "," << c.vertical;
        EXPECT_EQ(text[0].text, "aligned");
    }
}

TEST_F(Pane, PositionedTextIsCentredOnItsPointAndKeptOnTheClientArea) {
    // "abcd" in the 18-pixel font measures 36 x 18 on the 64 x 48 pane.
    struct Case {
        int32_t x, y;
        int32_t left, top;
    };
    // The point is a percentage of the pane, less half the text size, and not below 0. {50, 50}
    // gives 32 - 18 = 14 and 24 - 9 = 15; {10, 90} gives 6 - 18, raised to 0, and 43 - 9 = 34. In
    // the last case 64 * 2000000000 does not fit in 32 bits, so the product must be formed in a
    // wider type.
    const Case cases[] = {{50, 50, 14, 15}, {0, 0, 0, 0},    {100, 100, 46, 39},
                          {10, 90, 0, 34},  {-40, 20, 0, 0}, {2000000000, 50, 1279999982, 15}};
    for (const Case& c : cases) {
        EXPECT_EQ(pane.SetPositionedText(c.x, c.y, "abcd"), 0);
        vq::gdi::ClearRecordedText(pane.m_hWnd);
        repaint();
        const auto text = vq::gdi::RecordedText(pane.m_hWnd);
        ASSERT_EQ(text.size(), 1u);
        EXPECT_EQ(text[0].kind, vq::gdi::TextCall::TextOut);
        EXPECT_EQ(text[0].text, "abcd");
        EXPECT_EQ(text[0].x, c.left) << c.x << "%," << c.y << "%";
        EXPECT_EQ(text[0].y, c.top) << c.x << "%," << c.y << "%";
    }
}

TEST_F(Pane, TheFirstPaintLogsOnce) {
    WSADATA wsa;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
    vq::test::UdpSocket receiver;
    ASSERT_EQ(SetDebugLogDestination("127.0.0.1", receiver.port(), 1), 0);
    // A new pane is needed, because the fixture's pane may have painted during SetUp and used up
    // its one message.
    CDrawWnd fresh;
    ASSERT_EQ(fresh.Create(&control, RECT{0, 0, 16, 16}, 16, 16, 1, &renderer), 1);
    for (int i = 0; i < 3; ++i) {
        fresh.InvalidateRect(nullptr, TRUE);
        fresh.UpdateWindow();
    }
    // This marker follows the three paints. Receiving it second proves that the later paints
    // logged nothing, without waiting for a timeout.
    ASSERT_EQ(LogMessage("end of test"), 0);
    EXPECT_EQ(receiver.receive(kBoundMs).value_or(""), "refresh window background!");
    EXPECT_EQ(receiver.receive(kBoundMs).value_or(""), "end of test");
    // The log destination outlives the test body unless closed, and its socket has to go before
    // WSACleanup.
    CloseDebugLog();
    WSACleanup();
}

TEST_F(Pane, MouseInputGoesToTheControlWithAltInBit31) {
    struct Case {
        UINT message;
        UINT flags;
        int x, y;
        bool alt;
        LPARAM lParam;
    };
    // The low word of lParam is x and the high word is y, so (63, 47) is 0x002F003F and x = -3
    // becomes 0xFFFD. Coordinates stay relative to the pane; its offset of 3 in the control is not
    // added. In the last case the upper half of a 64-bit LPARAM stays zero although y is negative.
    const Case cases[] = {{WM_MOUSEMOVE, 0, 5, 7, false, 0x00070005},
                          {WM_LBUTTONDOWN, MK_LBUTTON, 63, 47, false, 0x002F003F},
                          {WM_LBUTTONUP, 0, 1, 2, true, 0x00020001},
                          {WM_RBUTTONDOWN, MK_RBUTTON | MK_SHIFT, 0, 0, false, 0},
                          {WM_RBUTTONUP, MK_CONTROL, 10, 20, true, 0x0014000A},
                          {WM_MBUTTONDOWN, MK_MBUTTON, -3, 4, false, 0x0004FFFD},
                          {WM_MBUTTONUP, 0, 9, -1, true, static_cast<LPARAM>(0xFFFF0009u)}};
    for (const Case& c : cases) {
        W32SetKeyState(VK_MENU, c.alt);
        control.got.clear();
        pane.SendMessage(c.message, c.flags, MAKELPARAM(c.x, c.y));
        // For example, MK_CONTROL with Alt held gives 0x80000008, while the same flag without Alt
        // would stay 8.
        const WPARAM keys = c.flags | (c.alt ? 0x80000000u : 0u);
        EXPECT_EQ(control.got, (std::vector<ControlWindow::Got>{{c.message, keys, c.lParam, control.m_hWnd}}))
            << std::hex << c.message;
    }
    // The key state is not part of the fixture, so Alt is released for the tests that follow.
    W32SetKeyState(VK_MENU, FALSE);

    // Moving asks for hover and leave, which keep the hover flag.
    EXPECT_FALSE(pane.Hovering());
    // Ending the tracking succeeds only if it was asked for, here by the WM_MOUSEMOVE sent above.
    // The resulting message is queued, so the flag changes only after pump.
    EXPECT_TRUE(W32EndMouseTracking(pane.m_hWnd, TME_HOVER));
    pump();
    EXPECT_TRUE(pane.Hovering());
    EXPECT_TRUE(W32EndMouseTracking(pane.m_hWnd, TME_LEAVE));
    pump();
    EXPECT_FALSE(pane.Hovering());
}

TEST_F(Pane, DoubleClickAndEscapeAskForFullScreenWithThePaneBackInPlace) {
    // The request carries the pane's index, 2, in wParam. The recorded parent must be the control
    // at the moment the message arrives.
    const ControlWindow::Got toggle{WM_CAM_TOGGLE_FULLSCREEN, 2, 0, control.m_hWnd};
    control.got.clear();
    pane.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(4, 4));
    EXPECT_EQ(control.got, std::vector<ControlWindow::Got>{toggle}); // the click itself stays here
    control.got.clear();
    // Only the release of Escape counts: neither pressing it nor releasing another key may produce
    // a request.
    pane.SendMessage(WM_KEYDOWN, VK_ESCAPE, 1);
    pane.SendMessage(WM_KEYUP, VK_RETURN, 1);
    EXPECT_TRUE(control.got.empty());
    pane.SendMessage(WM_KEYUP, VK_ESCAPE, 1); // windowed: the control decides
    EXPECT_EQ(control.got, std::vector<ControlWindow::Got>{toggle});

    // In full screen the pane hangs elsewhere; it is back under the control before the request.
    CWnd screen;
    ASSERT_TRUE(screen.CreateEx(0, nullptr, "", WS_VISIBLE, 0, 0, 1920, 1080, nullptr, nullptr));
    for (UINT message : {WM_LBUTTONDBLCLK, WM_KEYUP}) {
        ::SetParent(pane.m_hWnd, screen.m_hWnd);
        // The pane is moved to the screen window again in each round, since the previous request
        // put it back under the control.
        control.got.clear();
        pane.SendMessage(message, message == WM_KEYUP ? VK_ESCAPE : 0, 0);
        EXPECT_EQ(control.got, std::vector<ControlWindow::Got>{toggle});
        // The recorded parent above proves the order, pane first and request second; this checks
        // that the pane also stays there.
        EXPECT_EQ(::GetParent(pane.m_hWnd), control.m_hWnd);
    }
}

TEST_F(Pane, CreationNeedsTheControlWindow) {
    CDrawWnd orphan;
    // A refused creation returns 0 and leaves no window handle behind.
    EXPECT_EQ(orphan.Create(nullptr, RECT{0, 0, 8, 8}, 8, 8, 0, &renderer), 0);
    EXPECT_EQ(orphan.m_hWnd, nullptr);
    EXPECT_EQ(pane.GetDlgCtrlID(), 2);
    EXPECT_EQ(pane.PaneIndex(), 2);
    EXPECT_EQ(pane.GetParent(), &control);
    EXPECT_EQ(pane.SetBackgroundImage(nullptr), -1);
}

TEST_F(Pane, RenderingWhileTheRendererIsRecreated) {
    // Solid pictures: every pixel of the pane is one colour after each picture, whatever the
    // window thread does to the renderer meanwhile.
    std::vector<std::vector<uint8_t>> solids;
    // Chroma of 128 is neutral, so the three luma values give three different greys.
    for (uint8_t y : {60, 120, 200}) {
        std::vector<uint8_t> p(32 * 24 * 3 / 2, 128);
        memset(p.data(), y, 32 * 24);
        solids.push_back(p);
    }
    std::vector<std::vector<uint8_t>> shown;
    // Reference pixels are taken while no other thread touches the renderer.
    for (const auto& solid : solids) {
        pane.RenderFrame(solid.data(), 32, 24);
        shown.push_back(paneBgr(pane.m_hWnd));
    }
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread display([&] {
        for (int i = 0; i < 150; ++i) {
            pane.RenderFrame(solids[i % 3].data(), 32, 24);
            // Neighbouring frames differ in colour, so this counts a pane that still shows the
            // previous picture as well as a mixed one.
            if (paneBgr(pane.m_hWnd) != shown[i % 3]) ++torn;
        }
        done = true;
    });
    // Odd rounds make the renderer 64 x 48, even ones 32 x 24. The lock is held around Create so
    // that no frame is rendered in the middle of it.
    for (int i = 0; i < 100 && !done; ++i) {
        renderer.Lock();
        renderer.Create(control.m_hWnd, i % 2 ? 64 : 32, i % 2 ? 48 : 24, 1);
        renderer.Unlock();
    }
    // No repaint was requested, so RenderFrame sends nothing to this thread and it can join
    // without pumping. After the join the renderer may be used without the lock.
    display.join();
    EXPECT_EQ(torn, 0);
    // The renderer works after all that.
    ASSERT_EQ(renderer.Create(control.m_hWnd, 32, 24, 1), 1);
    pane.RenderFrame(solids[1].data(), 32, 24);
    EXPECT_EQ(paneBgr(pane.m_hWnd), shown[1]);
    // If two greys looked the same, the comparisons above would prove nothing.
    EXPECT_NE(shown[0], shown[1]);
}

} // namespace
