#pragma once
// The demo world's file: the cloud account and its cameras, read by the world (which starts a
// camera's peers by its kind) and by the cloud service in world mode (which answers for them).
//
// One entry a line, its kind word first, then KEY=VALUE fields separated by blanks; a line
// starting with '#' and an empty line are skipped. A value holds no blank: "%20" stands for a
// space and "%25" for a percent sign. Unknown keys are kept (a kind of camera may need more).
//
//   account name=demo password=demo-pass sip-user=demo sip-password=HA1 sip-server=IP:PORT
//           stun-server=IP:PORT
//   camera kind=mac serial=VQ0000001 name=Hall sip-user=cam-hall sip-password=SECRET
//          lan=127.0.0.21 online=1 platform=A2000 owned=1 code=1234 video=testsrc tone=440
//
//   camera kind=win serial=VQW0000031 name=Porch sip-user=wcam-porch sip-password=SECRET
//          lan=127.0.0.31 online=1 platform=ZEP6930 firmware=1.2.0 video=testsrc filter=negate
//          tone=440 sound=1
//
// kind: which peers play the camera ("mac": a registering sipp, an answering sipp, a clip and
// tone streamer, all of vq_demo_world; "win": the Windows engine's kind, played by
// vq_vistelo_world: a registering sipp, the engine rig's answering sipp and a live media side
// streaming the clip of video through filter, its tone only with sound=1); owned=0: not in the
// account until it is added with its verification code (code). In the file scripts/demo reads, @SIP_PORT@ and
// @STUN_PORT@ stand for the ports the world's servers got.
#include <map>
#include <string>
#include <vector>

namespace vq::peers {

struct WorldEntry {
    std::string kind; // the first word: "account" or "camera"
    std::map<std::string, std::string> fields;
    std::string get(const std::string& key, const std::string& otherwise = "") const;
};

struct World {
    WorldEntry account;
    std::vector<WorldEntry> cameras;
};

// The file's text read; false with the line and the fault in *error when a line is malformed, a
// line's kind is unknown, there is not exactly one account or an entry misses a required key
// (account: name, password; camera: serial, name).
bool parseWorld(const std::string& text, World* out, std::string* error);
bool readWorld(const std::string& path, World* out, std::string* error);
// The text of a world in the file's format (values encoded), for the copy handed to a peer.
std::string worldText(const World& w);
// <name>text</name> with the text's markup characters (& < > ") escaped: a world's values inside
// the XML answers of the peers that serve them.
std::string xmlElement(const std::string& name, const std::string& text);

} // namespace vq::peers
