// The sipp camera's SIP side against our user agent: every way it answers an INVITE, re-INVITE,
// INFO and MESSAGE, its BYE and its notification, each with its values given by -key.
#include "RigTestUtil.h"

#include <gtest/gtest.h>

using namespace rigt;
using vq::peers::CameraScript;

namespace {

// Looks up the first header of that name. A null message, a missing header and a header without a
// value all give an empty string, so callers can compare without checking first.
std::string header(const osip_message_t* m, const char* name) {
    osip_header_t* h = nullptr;
    if (!m || osip_message_header_get_byname(m, name, 0, &h) < 0 || !h || !h->hvalue) return {};
    return h->hvalue;
}

// Returns the value of a media-level attribute in the video section of the camera's SDP, or an
// empty string if there is no SDP or no such attribute. If the attribute is repeated, the last one
// with a value wins.
std::string videoAttribute(Sip& sip, int did, const std::string& field) {
    sdp_message_t* sdp = eXosip_get_remote_sdp(sip.ctx, did);
    std::string value;
    // The getters return null past the last index, which ends both loops; the test of sdp covers a
    // dialog without a remote description.
    for (int m = 0; sdp && sdp_message_m_media_get(sdp, m); ++m) {
        if (std::string(sdp_message_m_media_get(sdp, m)) != "video") continue;
        for (int i = 0; sdp_message_a_att_field_get(sdp, m, i); ++i)
            if (field == sdp_message_a_att_field_get(sdp, m, i) && sdp_message_a_att_value_get(sdp, m, i))
                value = sdp_message_a_att_value_get(sdp, m, i);
    }
    // The description belongs to the caller and its strings go with it, which is why value is a
    // copy made before this point.
    if (sdp) sdp_message_free(sdp);
    return value;
}

// Accepts everything but the two provisional events, so failures, timeouts and a closed call also
// end the wait. Callers still have to look at the type.
bool isFinal(const eXosip_event_t* e) {
    return e->type != EXOSIP_CALL_PROCEEDING && e->type != EXOSIP_CALL_RINGING;
}

const std::uint16_t kAudioPort = 41000, kVideoPort = 41002; // only written into the offer

// Starts the camera and sends the INVITE; the answer event.
struct Call {
    // The camera is started before the INVITE, which is addressed to it. If the start fails no
    // INVITE goes out and cid stays -1, so tests check started before they use the call.
    explicit Call(const CameraScript& script, const char* scenario = "engine_camera_call") {
        started = camera.start(scenario, script);
        if (started) cid = invite(sip, camera, kAudioPort, kVideoPort, &linkId);
    }
    Event answer() {
        // In the silent case the event comes only when our own stack gives up on the INVITE, so
        // the wait has to outlast that.
        Event e = sip.waitFor(isFinal, 15000);
        // Only a 2xx answer is acknowledged here, because in SIP that ACK is left to the user
        // agent; for a failure answer the transaction layer sends it. The did stored here is what
        // bye() needs.
        if (e && e->type == EXOSIP_CALL_ANSWERED) {
            did = e->did;
            sip.ack(did);
        }
        return e;
    }
    // Needs a successful answer() before it, as did is still 0 until then. The predicate takes a
    // 200 to any request inside the call, so it fits only where no other such answer is still
    // expected.
    bool bye() {
        return eXosip_call_terminate(sip.ctx, cid, did) == 0 && sip.waitFor([](const eXosip_event_t* e) {
            return e->type == EXOSIP_CALL_MESSAGE_ANSWERED && e->response && e->response->status_code == 200;
        });
    }
    Sip sip;
    SippCamera camera;
    bool started = false;
    int cid = -1, did = 0;
    std::string linkId;
};

} // namespace

// Runs each way of answering an INVITE and checks the event our stack reports, the status, the
// ringing and, for a 200, the extra headers and the SDP. The silent case expects status 0 because
// its event carries no response.
TEST(EngineCameraSip, InviteAnswers) {
    struct Case {
        const char* name;
        const char* answer;
        bool ringing;
        eXosip_event_type_t event;
        int status;
    };
    const Case cases[] = {
        {"200 with SDP after 180", "sdp", true, EXOSIP_CALL_ANSWERED, 200},
        {"200 with SDP at once", "sdp", false, EXOSIP_CALL_ANSWERED, 200},
        {"200 without SDP", "nosdp", true, EXOSIP_CALL_ANSWERED, 200},
        {"486", "486", true, EXOSIP_CALL_REQUESTFAILURE, 486},
        {"503", "503", false, EXOSIP_CALL_SERVERFAILURE, 503},
        {"603", "603", false, EXOSIP_CALL_GLOBALFAILURE, 603},
        {"silence", "silence", false, EXOSIP_CALL_NOANSWER, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CameraScript script;
        script.answer = c.answer;
        script.ringing = c.ringing;
        script.silenceMs = 500;
        script.sessionId = 0xC0FFEE01;
        script.nattype = "2";
        // This value and those below travel as -key arguments to the scenario and come back in its
        // 200, where they are compared as response headers or as video attributes.
        script.localmode = "Auto";
        script.forwardFlags = "True";
        script.framesize = "704-576";
        script.framerate = "15";
        script.fres = "7";
        script.quality = "9";
        script.bitrate = "300";
        Call call(script);
        ASSERT_TRUE(call.started) << call.camera.log();
        ASSERT_GT(call.cid, 0);
        Event e = call.answer();
        ASSERT_TRUE(e) << call.camera.log();
        EXPECT_EQ(e->type, c.event) << eXosip_event_type_name(e->type);
        EXPECT_EQ(e->response ? e->response->status_code : 0, c.status);
        // Checked after the final event, when a 180 sent before it has already been recorded. The
        // comparison works both ways: a ringing event in a case that scripts none fails as well.
        EXPECT_EQ(seen(call.sip, "EXOSIP_CALL_RINGING"), c.ringing);
        if (c.event == EXOSIP_CALL_ANSWERED) {
            EXPECT_EQ(header(e->response, "forward-flags"), "True");
            EXPECT_EQ(header(e->response, "nattype"), "2");
            EXPECT_EQ(header(e->response, "localmode"), "Auto");
            Answer a;
            if (std::string(c.answer) == "sdp") {
                ASSERT_TRUE(readAnswer(call.sip, call.did, &a));
                EXPECT_EQ(a.sessionId, script.sessionId);
                EXPECT_EQ(a.videoPort, script.videoPort);
                EXPECT_EQ(a.audioIp, script.audioIp);
                EXPECT_EQ(a.security, "None");
                EXPECT_EQ(videoAttribute(call.sip, call.did, "framesize"), "704-576");
                EXPECT_EQ(videoAttribute(call.sip, call.did, "framerate"), "15");
                EXPECT_EQ(videoAttribute(call.sip, call.did, "fres"), "7");
                EXPECT_EQ(videoAttribute(call.sip, call.did, "quality"), "9");
                EXPECT_EQ(videoAttribute(call.sip, call.did, "bitrate"), "300");
                EXPECT_EQ(videoAttribute(call.sip, call.did, "rtpmap"), "96 H264/90000");
            } else {
                // A 200 without a body still sets up the call, so reading an answer from it has to
                // fail while the BYE below still works.
                EXPECT_FALSE(readAnswer(call.sip, call.did, &a));
            }
            EXPECT_TRUE(call.bye());
        }
        // Waiting comes before captured() so that sipp has finished writing its log. An exit code
        // of 0 means that sipp counted its call as successful.
        EXPECT_EQ(call.camera.wait(10), 0) << call.camera.log();
        EXPECT_EQ(call.camera.captured()["linkid"], call.linkId);
    }
}

// Sends a second INVITE inside an established call and checks that the camera's second answer
// carries either the same values as the first or the newly scripted session id or security.
TEST(EngineCameraSip, ReinviteAnswers) {
    const std::string secured = vq::peers::videoSecurityInfo("pw", "n1");
    struct Case {
        const char* name;
        std::uint32_t reSessionId;
        std::string reSecurity;
    };
    // A 0 or an empty string asks for the first answer's value again, through the fallbacks in
    // keyArgs. Each of the other two cases changes one value alone.
    const Case cases[] = {{"same session id", 0, ""}, {"new session id", 0xC0FFEE02, ""}, {"new security", 0, secured}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CameraScript script;
        script.sessionId = 0xC0FFEE01;
        script.reSessionId = c.reSessionId;
        script.reSecurity = c.reSecurity;
        Call call(script);
        ASSERT_TRUE(call.started);
        Event e = call.answer();
        ASSERT_TRUE(e && e->type == EXOSIP_CALL_ANSWERED) << call.camera.log();

        osip_message_t* re = nullptr;
        // Built from the dialog, so the request keeps the call's Call-ID and takes the next CSeq
        // number. That is why receivedRequests counts two INVITEs below.
        ASSERT_EQ(eXosip_call_build_request(call.sip.ctx, call.did, "INVITE", &re), 0);
        engineHeaders(re);
        // The offer names the first session id even in the case where the camera then moves to a
        // new one; the scenario logs it in decimal as reinvite_session.
        const std::string body = offerSdp(script.sessionId, callIdOf(re), kAudioPort, kVideoPort);
        osip_message_set_content_type(re, "application/sdp");
        osip_message_set_body(re, body.data(), body.size());
        ASSERT_GT(eXosip_call_send_request(call.sip.ctx, call.did, re), 0);
        // The event of the first answer was already taken by call.answer(), so this one belongs to
        // the re-INVITE.
        Event again = call.sip.waitType(EXOSIP_CALL_ANSWERED);
        ASSERT_TRUE(again) << call.camera.log();
        // The second 200 needs an ACK of its own; without it the camera's side of the re-INVITE
        // would stay incomplete.
        call.sip.ack(call.did);
        Answer a;
        ASSERT_TRUE(readAnswer(call.sip, call.did, &a));
        EXPECT_EQ(a.sessionId, c.reSessionId ? c.reSessionId : script.sessionId);
        EXPECT_EQ(a.security, c.reSecurity.empty() ? "None" : c.reSecurity);
        EXPECT_TRUE(call.bye());
        EXPECT_EQ(call.camera.wait(10), 0) << call.camera.log();
        EXPECT_EQ(call.camera.captured()["reinvite_session"], std::to_string(script.sessionId));
        EXPECT_EQ(call.camera.receivedRequests("INVITE"), 2) << "the INVITE and the re-INVITE";
        EXPECT_EQ(call.camera.receivedRequests("BYE"), 1);
        // Read after sipp has ended, the trace covers the whole call: it begins with the INVITE
        // the camera received and ends with the 200 it sent for our BYE.
        const auto trace = call.camera.trace();
        ASSERT_FALSE(trace.empty());
        EXPECT_TRUE(trace.front().received);
        EXPECT_EQ(trace.front().method, "INVITE");
        // A CSeq value is a number and a method, such as "20 INVITE"; the part after the space is
        // compared because the number is our stack's choice.
        EXPECT_EQ(trace.front().cseq.substr(trace.front().cseq.find(' ') + 1), "INVITE");
        EXPECT_FALSE(trace.front().callId.empty());
        EXPECT_FALSE(trace.back().received) << "the BYE's answer";
        EXPECT_EQ(trace.back().status, 200);
    }
}

// Sends the same XML command as an INFO inside a call and as a MESSAGE outside one, each with
// three scripted replies: a 200 with a body, a 404, and a 407 followed by an accepted retry.
TEST(EngineCameraSip, InfoAndMessageReplies) {
    const std::string command = "<ipcam><operation><method>get</method><name>framerate</name></operation></ipcam>";
    for (const bool info : {true, false})
        for (const char* reply : {"xml", "404", "407"}) {
            SCOPED_TRACE(std::string(info ? "INFO " : "MESSAGE ") + reply);
            CameraScript script;
            script.reply = reply;
            Sip sip;
            SippCamera camera;
            int cid = -1, did = 0;
            std::string linkId;
            ASSERT_TRUE(camera.start(info ? "engine_camera_call" : "engine_camera_message", script));
            osip_message_t* m = nullptr;
            if (info) {
                cid = invite(sip, camera, kAudioPort, kVideoPort, &linkId);
                // An INFO needs a dialog, so this branch first sets up and acknowledges a call.
                // The MESSAGE branch leaves cid and did at their initial values and has no call to
                // end.
                Event e = sip.waitFor(isFinal);
                ASSERT_TRUE(e && e->type == EXOSIP_CALL_ANSWERED) << camera.log();
                did = e->did;
                sip.ack(did);
                ASSERT_EQ(eXosip_call_build_info(sip.ctx, did, &m), 0);
            } else {
                ASSERT_EQ(eXosip_message_build_request(sip.ctx, &m, "MESSAGE", camera.uri("camera").c_str(),
                                                       sip.uri("client").c_str(), nullptr),
                          0);
            }
            osip_message_set_header(m, "OEMID", "0");
            osip_message_set_content_type(m, "text/xml");
            osip_message_set_body(m, command.data(), command.size());
            ASSERT_GT(info ? eXosip_call_send_request(sip.ctx, did, m) : eXosip_message_send_request(sip.ctx, m), 0);
            // eXosip reports replies inside a call and outside one as different event types;
            // choosing the pair here lets the checks below serve both.
            const auto answered = info ? EXOSIP_CALL_MESSAGE_ANSWERED : EXOSIP_MESSAGE_ANSWERED;
            const auto failed = info ? EXOSIP_CALL_MESSAGE_REQUESTFAILURE : EXOSIP_MESSAGE_REQUESTFAILURE;
            auto final = [&](const eXosip_event_t* e) { return e->type == answered || e->type == failed; };
            Event e = sip.waitFor(final);
            ASSERT_TRUE(e) << camera.log();
            ASSERT_TRUE(e->response) << camera.log();
            // The challenge arrives as a failure event. The credentials must be registered before
            // the default action, which uses them to send the request again; e is then replaced so
            // that the checks below see the second reply.
            if (std::string(reply) == "407") {
                ASSERT_EQ(e->type, failed);
                EXPECT_EQ(e->response->status_code, 407);
                eXosip_add_authentication_info(sip.ctx, "client", "client", "secret", nullptr, "camera");
                ASSERT_EQ(eXosip_default_action(sip.ctx, e.get()), 0);
                e = sip.waitFor(final);
                ASSERT_TRUE(e && e->response) << camera.log();
            }
            if (std::string(reply) == "404") {
                EXPECT_EQ(e->type, failed);
                EXPECT_EQ(e->response->status_code, 404);
            } else {
                EXPECT_EQ(e->type, answered);
                // The scripted text is expected with one line break after it. The 407 case gets
                // here too, since its retry is answered like the "xml" one.
                EXPECT_EQ(bodyOf(e->response), script.replyBody + "\r\n");
            }
            if (info) {
                ASSERT_EQ(eXosip_call_terminate(sip.ctx, cid, did), 0);
                // The CSeq method is checked because a 200 to the INFO has this same event type;
                // without it an answer to the earlier request could pass for the BYE's.
                EXPECT_TRUE(sip.waitFor([](const eXosip_event_t* ev) {
                    return ev->type == EXOSIP_CALL_MESSAGE_ANSWERED && ev->response &&
                           ev->response->status_code == 200 && std::string(ev->response->cseq->method) == "BYE";
                }));
            }
            EXPECT_EQ(camera.wait(10), 0) << camera.log();
            auto got = camera.captured();
            EXPECT_EQ(got[info ? "info_body" : "message_body"], command);
            EXPECT_EQ(got[info ? "info_oemid" : "message_oemid"], "0");
            // count() tells whether the retry's credentials were logged at all, without inserting
            // the name as the index operator would. Only the 407 case should have them.
            EXPECT_EQ(got.count(info ? "info_authorized" : "message_authorized"),
                      std::string(reply) == "407" ? 1u : 0u);
        }
}

// Here the camera ends the call, 100 ms being the scripted hang-up delay. The BYE must reach us as
// a closed event of the same dialog and Call-ID.
TEST(EngineCameraSip, CameraHangsUp) {
    CameraScript script;
    script.hangup = "camera";
    script.hangupMs = 100;
    Call call(script);
    ASSERT_TRUE(call.started);
    Event e = call.answer();
    ASSERT_TRUE(e && e->type == EXOSIP_CALL_ANSWERED) << call.camera.log();
    Event closed = call.sip.waitType(EXOSIP_CALL_CLOSED);
    ASSERT_TRUE(closed) << call.camera.log();
    EXPECT_EQ(closed->did, call.did);
    EXPECT_EQ(callIdOf(closed->request), call.linkId);
    osip_message_t* ok = nullptr;
    // The BYE is answered through its transaction id, not the dialog id. The camera's clean exit
    // below depends on this 200 reaching it.
    ASSERT_EQ(eXosip_call_build_answer(call.sip.ctx, closed->tid, 200, &ok), 0);
    ASSERT_EQ(eXosip_call_send_answer(call.sip.ctx, closed->tid, 200, ok), 0);
    EXPECT_EQ(call.camera.wait(10), 0) << call.camera.log();
}

// The roles are reversed: the camera sends the first request. Our user agent exists before the
// camera starts because its port is part of the remote address given to sipp.
TEST(EngineCameraSip, CameraNotifiesTheClient) {
    CameraScript script;
    Sip sip;
    SippCamera camera;
    ASSERT_TRUE(camera.start("engine_camera_notify", script, "127.0.0.1:" + std::to_string(sip.port)));
    Event e = sip.waitType(EXOSIP_MESSAGE_NEW);
    ASSERT_TRUE(e) << camera.log();
    EXPECT_STREQ(e->request->sip_method, "MESSAGE");
    EXPECT_EQ(bodyOf(e->request), script.notifyBody + "\r\n");
    EXPECT_EQ(std::string(e->request->from->url->username), script.cameraAccount);
    // With a null message eXosip builds a plain 200 itself.
    ASSERT_EQ(eXosip_message_send_answer(sip.ctx, e->tid, 200, nullptr), 0);
    EXPECT_EQ(camera.wait(10), 0) << camera.log();
}
