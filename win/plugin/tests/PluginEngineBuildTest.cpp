// The plug-in's build of the engine (the engine's sources under the plug-in's build policy): the
// rows in which it differs from the control module's build, each beside what that build does.
#include <gtest/gtest.h>

#include <osipparser2/sdp_message.h>

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "AssemblyPane.h"
#include "SurfaceRig.h"
#include "engine/BuildPolicy.h"
#include "engine/Calls.h"
#include "engine/CameraCommands.h"
#include "engine/EngineRecords.h"
#include "engine/SipHandlers.h"
#include "engine/VideoFrameAssembler.h"
#include "media/BitParse.h"

namespace {

// The expected values below hold under the plug-in's policy alone, so a build under another policy
// stops here instead of failing row by row.
static_assert(std::is_same_v<buildpolicy::Build, buildpolicy::PluginBuild>, "compiled with the plug-in's policy");

// The result is ParseAnswerSdp's own, except for two values that mark a text which never reached
// it: 99 when no message could be made and 98 when osip refused the text. In both cases out keeps
// what the caller put there.
int32_t ParseText(const std::string& text, AnswerSdp* out) {
    sdp_message_t* sdp = nullptr;
    if (sdp_message_init(&sdp) != 0) return 99;
    if (sdp_message_parse(sdp, text.c_str()) != 0) {
        // The message belongs to this function from the moment sdp_message_init succeeds, so the
        // refused text has to free it as well.
        sdp_message_free(sdp);
        return 98;
    }
    const int32_t r = ParseAnswerSdp(sdp, out);
    sdp_message_free(sdp);
    return r;
}

TEST(PluginEngineBuild, TheAnswersPTimeIsPassedOver) {
    // The a=PTime line stands at session level, before the first m= line, and the video part has a
    // c= line of its own. A parser that stopped at the unknown attribute would miss the ports
    // after it.
    const std::string answer = "v=0\r\no=cam 7 1 IN IP4 192.0.2.2\r\ns=-\r\nc=IN IP4 192.0.2.2\r\nt=0 0\r\n"
                               "a=PTime:30\r\nm=audio 7078 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\n"
                               "m=video 9078 RTP/AVP 96\r\nc=IN IP4 192.0.2.3\r\na=rtpmap:96 H264/90000\r\n";
    // Value-initialised, so the 0 expected of pTime below is also what stays there when nobody
    // writes the field.
    AnswerSdp out{};
    ASSERT_EQ(ParseText(answer, &out), ANSWER_OK);
    EXPECT_EQ(out.pTime, 0) << "the control module's build reads 30";
    EXPECT_EQ(out.videoPort, 9078) << "the rest is read as ever";
}

// Each row builds an offer from a fresh call block and compares the end of the text, so a line
// added after the frame rate fails the test even if both attributes are present and right.
TEST(PluginEngineBuild, TheOfferEndsWithTheRequestsFrameSizeAndRateAndNeverNamesAMediaFile) {
    struct Case {
        int32_t code, rate;
        const char* tail;
    } cases[] = {
        {2, 15, "a=framesize:320-240\r\na=framerate:15\r\n"}, // what the plug-in's control asks first
        {1, 25, "a=framesize:640-480\r\na=framerate:25\r\n"},
        {0, 0, "a=framesize:1280-720\r\na=framerate:0\r\n"}, // a re-INVITE after an answer without them
        {3, 5, "a=framesize:160-128\r\na=framerate:5\r\n"},
        {9, 30, "a=framesize:320-240\r\na=framerate:30\r\n"},
    };
    // The code picks the size and the rate is copied as it is: code 2 with rate 15 ends in 320-240
    // and 15, and a rate of 0 is still written. Code 9 gives the same 320-240 as code 2.
    for (const Case& c : cases) {
        CallBlock block{};
        CopyText(block.videoCodecName, "MPEG-4");
        block.videoPayloadType = 98;
        block.videoClockRate = 90000;
        CopyText(block.audioCodecName, "PCMA");
        block.audioPayloadType = 8;
        block.audioClockRate = 8000;
        block.frameSizeIndex = c.code;
        block.frameRate = c.rate;
        char body[1600];
        // A file name is passed in on purpose: without rec-1.avi the check for a missing a=MFile
        // line would prove nothing.
        const int32_t n = WriteOfferSdp(OfferFromCall(block, "127.0.0.1", "link-1", 0, "rec-1.avi"), body, sizeof body);
        ASSERT_GT(n, 0);
        // The string is cut by the returned length, so nothing here depends on a terminator in
        // body.
        const std::string offer(body, static_cast<size_t>(n));
        const std::string tail = c.tail;
        // Both sizes are unsigned, so an offer shorter than the tail would wrap the subtraction in
        // the next check. The first row's tail has 37 characters, and substr starts 37 before the
        // end.
        ASSERT_GE(offer.size(), tail.size());
        EXPECT_EQ(offer.substr(offer.size() - tail.size()), tail) << offer;
        EXPECT_EQ(offer.find("a=MFile"), std::string::npos) << "the control module's build names the file";
        EXPECT_NE(offer.find("m=video 0 RTP/AVP 98\r\n"), std::string::npos) << "the request's payload type";
        EXPECT_NE(offer.find("a=rtpmap:98 MPEG-4/90000\r\n"), std::string::npos) << offer;
    }
}

// Operations are looked up by command kind and number, so the same number can exist for one kind
// and be absent for the other. The numbers on both sides of the limit, 38 and 39, are checked.
TEST(PluginEngineBuild, MessageOperationsEndAtThirtyEight) {
    InstallCameraCommands();
    for (int32_t operation : {1, 2, 9, 16, 25, 32, 37, 38})
        EXPECT_NE(FindSipCommandOperation(SIP_COMMAND_MESSAGE, operation), nullptr) << operation;
    for (int32_t operation : {39, 40})
        EXPECT_EQ(FindSipCommandOperation(SIP_COMMAND_MESSAGE, operation), nullptr)
            << operation << ": no media storage listing or information in this build";
    EXPECT_NE(FindSipCommandOperation(SIP_COMMAND_INFO, 24), nullptr) << "the INFO operations are all there";
    // The tables are not tied to an object and would outlast this test; emptying both keeps later
    // tests in the program from finding these operations.
    SetSipCommandOperations(SIP_COMMAND_MESSAGE, nullptr, 0);
    SetSipCommandOperations(SIP_COMMAND_INFO, nullptr, 0);
}

// ---- Codec detection and the key-frame test ------------------------------------------------------

// One frame in one packet, behind the camera's private header when asked.
void FeedFrame(AssemblyPane& pane, const std::vector<uint8_t>& start, bool privateHeader) {
    // The number runs on across panes and tests, so consecutive packets to one pane always differ
    // by one and none looks lost or repeated. After 65535 it wraps to 0.
    static uint16_t sequence = 1;
    std::vector<uint8_t> p;
    if (privateHeader) p = {0x00, 0x2B, 1, 0x5A, 0xA5, 1, 0x20, 0};
    p.insert(p.end(), start.begin(), start.end());
    // The 16 filler bytes are neither 0 nor 1, so they cannot form another start code. A four-byte
    // start gives a payload of 20 bytes, or 28 behind the eight-byte header.
    p.resize(p.size() + 16, 0x55);
    // The view only points into p, which ends with this function, so the bytes are valid for the
    // length of the AcceptPacket call and no longer.
    VideoPacketView v{1, 97, sequence++, 0, true, p.data(), p.size(), p.size() + 12};
    pane.assembler->AcceptPacket(v, 1000);
}

// Seven rows run with and without the private header, fourteen panes in all. The rows that keep a
// codec matter as much as those that switch it: a three-byte start code followed by 67, B0 or B6
// changes nothing in this build.
TEST(PluginEngineBuild, TwoStartCodesNameTheCodecAndACallStartsAsMpeg4) {
    struct Case {
        const char* what;
        std::vector<uint8_t> start;
        int32_t from, codec;
    } cases[] = {
        {"00 00 00 01 switches to H.264", {0, 0, 0, 1, 0x67}, WBS_CODEC_MPEG4, WBS_CODEC_H264},
        {"00 00 01 00 switches to MPEG-4", {0, 0, 1, 0x00}, WBS_CODEC_H264, WBS_CODEC_MPEG4},
        {"00 00 01 B6 keeps MPEG-4", {0, 0, 1, 0xB6}, WBS_CODEC_MPEG4, WBS_CODEC_MPEG4},
        {"00 00 01 B6 keeps H.264 (the control module's build: MPEG-4)",
         {0, 0, 1, 0xB6},
         WBS_CODEC_H264,
         WBS_CODEC_H264},
        {"00 00 01 B0 keeps H.264", {0, 0, 1, 0xB0}, WBS_CODEC_H264, WBS_CODEC_H264},
        {"00 00 01 67 keeps MPEG-4 (the control module's build: H.264)",
         {0, 0, 1, 0x67},
         WBS_CODEC_MPEG4,
         WBS_CODEC_MPEG4},
        {"no start code keeps the codec", {0, 0, 2, 0x00}, WBS_CODEC_MPEG4, WBS_CODEC_MPEG4},
    };
    for (bool header : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (header ? " behind the private header" : ""));
            // A new pane for each row, because the codec in use is carried from packet to packet
            // and would leak from one row into the next.
            AssemblyPane pane(176, 144, "test:");
            EXPECT_EQ(pane.assembler->CodecInUse(), WBS_CODEC_MPEG4) << "the thread's start";
            // A pane begins as MPEG-4, so a row that starts from H.264 first needs a packet with
            // the four-byte start code to bring it there.
            if (c.from == WBS_CODEC_H264) FeedFrame(pane, {0, 0, 0, 1, 0x41}, header);
            // Without this check a row that keeps its codec could pass or fail for the wrong
            // reason, having started from the other one.
            ASSERT_EQ(pane.assembler->CodecInUse(), c.from);
            FeedFrame(pane, c.start, header);
            EXPECT_EQ(pane.assembler->CodecInUse(), c.codec);
        }
    }
}

// An H.264 call whose first packet has no start code: the decoder made at the first packet is
// MPEG-4, and the first four-byte start code makes it again as H.264.
TEST(PluginEngineBuild, AnH264CallWithoutAStartCodeFirstGetsAnMpeg4Decoder) {
    AssemblyPane pane(176, 144, "test:");
    pane.state->assembleMode = 1;
    // These bytes hold no start code, so nothing moves the codec away from its MPEG-4 start, yet
    // the decoder is made for this packet already.
    FeedFrame(pane, {0x41, 0x9A, 0x02, 0x03}, false);
    ASSERT_NE(pane.decoders[0], nullptr);
    EXPECT_EQ(pane.state->videoCodec, WBS_CODEC_MPEG4);
    EXPECT_EQ(pane.assembler->Stats().decodersMade, 1u);
    FeedFrame(pane, {0, 0, 0, 1, 0x67, 0x42}, false);
    EXPECT_EQ(pane.state->videoCodec, WBS_CODEC_H264);
    // The count goes from 1 to 2: the change of codec makes a new decoder and does not keep using
    // the first.
    EXPECT_EQ(pane.assembler->Stats().decodersMade, 2u);
}

// The three forms are a four-byte start code whose next byte has 7 in its low five bits, and a
// three-byte one followed by 00 or by 20 to 2F. 67 and 27 both give 7 under the mask, while 65
// gives 5 and is refused. Only the beginning of the frame counts: a layer code further in, as in
// the B5 and B0 rows, is not searched for.
TEST(PluginEngineBuild, KeyFramesHaveThreeForms) {
    struct Case {
        std::vector<uint8_t> frame;
        int32_t key;
    } cases[] = {
        {{0, 0, 0, 1, 0x67, 0x42}, 1},
        {{0, 0, 0, 1, 0x27, 0x42}, 1}, // x & 0x1F = 7
        {{0, 0, 0, 1, 0x65, 0x88}, 0}, // another NAL unit
        {{0, 0, 1, 0x00, 0x00}, 1},
        {{0, 0, 1, 0x20, 0x00}, 1},
        {{0, 0, 1, 0x2F, 0x00}, 1},
        {{0, 0, 1, 0x30, 0x00}, 0},
        {{0, 0, 1, 0x67, 0x42}, 0},                      // the control module's build: 1
        {{0, 0, 1, 0x47, 0x42}, 0},                      // x & 0x1F = 7 outside the layer codes
        {{0, 0, 1, 0xB5, 0x09, 0, 0, 1, 0x20, 0x08}, 0}, // the control module's build: a layer follows
        {{0, 0, 1, 0xB0, 0x01, 0, 0, 1, 0x00, 0, 0, 1, 0x20, 0x08}, 0},
        {{0, 0, 1, 0xB6, 0x10}, 0},
        {{0, 0, 1, 0x00}, 0}, // fewer than 5 bytes
        {{0, 1, 0, 0, 1, 0x67}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsDecodableFrameStart(c.frame.data(), c.frame.size()), c.key) << ::testing::PrintToString(c.frame);
    // The length of 8 would pass the size check, so this row shows that the pointer is tested as
    // well.
    EXPECT_EQ(IsDecodableFrameStart(nullptr, 8), 0);
}

// ---- Full screen ----------------------------------------------------------------------------------

class PluginFullScreen : public ::testing::Test {
protected:
    // A screen of 800 by 600 is far from the pane's width of 200, so the renderer's width tells
    // which of the two sizes the surfaces have. The size is shared by the whole program, which is
    // why TearDown puts 1920 by 1080 back.
    void SetUp() override { ASSERT_TRUE(W32SetScreenSize(800, 600)); }
    void TearDown() override { ASSERT_TRUE(W32SetScreenSize(1920, 1080)); }
};

// WS_POPUP is the top bit, which makes the LONG negative; as a DWORD the masked value compares
// with the style constants without a sign.
DWORD styleOf(HWND w) {
    return static_cast<DWORD>(GetWindowLongA(w, GWL_STYLE));
}

// Entered by the pane's double click while pane 0 is not displayed; the pane loses the child
// style and gets none back; decoding size, decoder-ready flag and stored pane size stay the grid's
// while the surface is recreated at the screen's size.
TEST_F(PluginFullScreen, EnteredWhileNotDisplayedKeepingTheDecoderAndLeftAsAPopUp) {
    vq::test::SurfaceRig rig(4);
    ASSERT_NO_FATAL_FAILURE(rig.Create(407, 300, 4, false));
    CCamPlayerSurface& s = *rig.surface;
    // Both handles are taken before the switch, since the pane's parent changes on the way in and
    // has to be compared with this one on the way out.
    const HWND control = rig.control.m_hWnd;
    s.SetCurrentPane(0);
    const HWND pane = s.Pane(0)->m_hWnd;
    ASSERT_EQ(styleOf(pane) & WS_CHILD, static_cast<DWORD>(WS_CHILD));
    const int32_t decoderWidth = rig.state().decoderWidth, decoderHeight = rig.state().decoderHeight;
    ASSERT_GT(decoderWidth, 0);
    // Set by hand, as no video is fed here: a switch that reset the decoder would clear the flag,
    // and the checks after entering and after leaving would show it.
    rig.state().decoderReady = 1;
    rig.state().noDisplay = 1;
    int32_t w = 0, h = 0;
    s.GetPaneSize(&w, &h);
    ASSERT_EQ(w, 200);

    // SendMessageA returns after the window procedure has run, so the state can be checked at once
    // without pumping messages.
    SendMessageA(pane, WM_LBUTTONDBLCLK, 0, MAKELPARAM(10, 10));
    ASSERT_TRUE(s.InFullScreen()) << "the control module's build refuses it while not displayed";
    EXPECT_EQ(GetParent(pane), GetDesktopWindow());
    EXPECT_EQ(styleOf(pane) & WS_POPUP, static_cast<DWORD>(WS_POPUP));
    EXPECT_EQ(styleOf(pane) & WS_CHILD, 0u);
    EXPECT_EQ(s.Renderer().Width(), 800) << "the surfaces at the screen's size";
    int32_t fw = 0, fh = 0;
    s.GetPaneSize(&fw, &fh);
    // The stored pane size still reads 200 while the renderer is 800 wide; leaving relies on that
    // stored size to make the surfaces again.
    EXPECT_EQ(fw, w);
    EXPECT_EQ(fh, h);
    EXPECT_EQ(rig.state().decoderWidth, decoderWidth);
    EXPECT_EQ(rig.state().decoderHeight, decoderHeight);
    EXPECT_EQ(rig.state().decoderReady, 1) << "rendering goes on";

    // The same message leaves the full screen, so the double click works as a toggle.
    SendMessageA(pane, WM_LBUTTONDBLCLK, 0, MAKELPARAM(10, 10));
    ASSERT_FALSE(s.InFullScreen()) << "left while not displayed too";
    EXPECT_EQ(GetParent(pane), control);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(pane, GWL_EXSTYLE)) & WS_EX_TOPMOST, 0u);
    EXPECT_EQ(styleOf(pane) & WS_POPUP, static_cast<DWORD>(WS_POPUP)) << "no style given back";
    EXPECT_EQ(styleOf(pane) & WS_CHILD, 0u);
    EXPECT_EQ(s.Renderer().Width(), w) << "the surfaces at the stored pane size";
    EXPECT_EQ(rig.state().decoderWidth, decoderWidth);
    EXPECT_EQ(rig.state().decoderReady, 1);
}

// ---- The module path for the display's module reference -----------------------------------------

// The plug-in library copied under a folder whose path makes its name 260 characters or longer:
// its name is not read (the renderer goes on without the reference); under a shorter one it is.
TEST(PluginEngineBuild, AModuleNameOf260CharactersOrMoreIsNotRead) {
    namespace fs = std::filesystem;
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the six
    // X characters.
    char pattern[] = "/tmp/plugin-path-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path root = pattern;
    const std::string name = "npCtlQORVIpcam2.so";
    struct Case {
        size_t length; // of the library's whole name
        bool read;
    } cases[] = {{259, true}, {260, false}, {300, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        fs::path dir = root;
        // Folders of at most 249 characters (a name's limit is 255), each with its separator.
        size_t left = c.length - root.string().size() - 1 - name.size();
        // What is left is the room for folders with their separators. With a root of 23 characters
        // and a name of 18, a length of 259 leaves 217, one folder of 216. A length of 300 leaves
        // 258, which becomes one folder of 200 and, from the remaining 57, one of 56.
        for (; left > 250; left -= 201)
            dir /= std::string(200, 'd');
        dir /= std::string(left - 1, 'e');
        fs::create_directories(dir);
        const fs::path file = dir / name;
        ASSERT_EQ(file.string().size(), c.length) << file;
        fs::copy_file(PLUGIN_MODULE, file, fs::copy_options::overwrite_existing);
        // Each copy is a file of its own and is loaded under its own path, so the name found for
        // an address inside it is the long path just built.
        void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        void* entry = dlsym(module, "NP_GetEntryPoints");
        ASSERT_NE(entry, nullptr);
        // The longest name that is read has 259 characters; from 260 on the answer is an empty
        // string, not a shortened path.
        EXPECT_EQ(LibraryFileName(entry, buildpolicy::Build::kModulePathLimit), c.read ? file.string() : "");
        EXPECT_EQ(LibraryFileName(entry, buildpolicy::ControlModuleBuild::kModulePathLimit), file.string());
        // Closed only after both look-ups, since entry is an address inside the module and names
        // nothing once it is unloaded.
        dlclose(module);
    }
    fs::remove_all(root);
    // The limit of 4096 leaves ample room, so the empty answer comes from the address lying in the
    // program and not from the length.
    EXPECT_EQ(LibraryFileName(reinterpret_cast<const void*>(&ParseText), 4096), "") << "the program itself";
}

} // namespace
