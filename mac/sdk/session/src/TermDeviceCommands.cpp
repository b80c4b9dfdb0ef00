// The camera object's commands: their argument and state checks, the caller's tag passed to the
// adapter as {"optag": tag}, the INFO and MESSAGE time-outs, and the adapter's answers turned
// into delegate callbacks.
#include <algorithm>
#include <iterator>

#include "session/TermDevice.h"
#include "session/XmlText.h"

namespace vq::sdk {

namespace {

// The adapter's own number for a request nothing would queue (no adapter at all, here).
constexpr int64_t kNotQueued = 24;
// The connectionState that startInfo requires before it sends anything; configuration commands do
// not look at it.
constexpr int32_t kInCall = 5;

// tagParam writes this key and tagIn reads it back, so an answer can be matched to its caller only
// while both use the same one.
constexpr const char* kTagKey = "optag";
constexpr const char* kUserInfoKey = "userinfo";

// Bitrates a camera takes, per video stream.
constexpr int32_t kFirstStreamBitrates[] = {0, 128, 192, 256, 384, 512, 768, 1024, 1536, 2048};
// 128, 192 and 256 are in both lists; 0 is only in the first, 32 and 64 only in the second. A
// value between two entries, such as 200, is refused rather than rounded.
constexpr int32_t kSecondStreamBitrates[] = {32, 64, 128, 192, 256};

using TagCallback = void (TermDeviceDelegate::*)(const TermDeviceRef&, const Value&);
using ReadCallback = void (TermDeviceDelegate::*)(const TermDeviceRef&, const Dict&, const Value&);
using FailCallback = void (TermDeviceDelegate::*)(const TermDeviceRef&, const Value&, int64_t);
using Handler = void (TermDevice::*)(vq::Timer&);
using AdapterCall = std::function<bool(TermDeviceAdapter&, const std::optional<Dict>& param, int64_t* error)>;
using AdapterRead = bool (TermDeviceAdapter::*)(const TermDeviceRef&, const std::optional<Dict>& param, int64_t* error);

bool within(int32_t v, int32_t low, int32_t high) {
    return v >= low && v <= high;
}

bool allowedBitrate(bool firstStream, int32_t bitrate) {
    if (firstStream)
        return std::find(std::begin(kFirstStreamBitrates), std::end(kFirstStreamBitrates), bitrate) !=
               std::end(kFirstStreamBitrates);
    return std::find(std::begin(kSecondStreamBitrates), std::end(kSecondStreamBitrates), bitrate) !=
           std::end(kSecondStreamBitrates);
}

// Action and speed are checked in every case, step only for the two groups below. For example step
// 6 fails for action 2, passes for action 9, and is not looked at for action 5.
bool ptzArgumentsOk(int32_t action, int32_t step, int32_t speed) {
    if (!within(action, 0, 12) || !within(speed, 0, 5)) return false;
    if (action <= 3) return within(step, 1, 5);                   // a move's step
    if (action == 9 || action == 10) return within(step, 1, 128); // a preset number
    return true;
}

// The dictionary the adapter hands back: the tag under "optag", none without a tag.
std::optional<Dict> tagParam(const Value& tag) {
    if (tag.isNone()) return std::nullopt;
    return Dict{{kTagKey, tag}};
}

// A missing dictionary and a missing key both give an empty Value, so an answer without a tag
// still reaches the delegate.
Value tagIn(const Dict* param) {
    if (!param) return Value();
    auto it = param->find(kTagKey);
    return it == param->end() ? Value() : it->second;
}

// The tag of a success result: inside its "userinfo" dictionary.
Value tagOfResult(const Dict& result) {
    // A success carries the tag one level deeper than a failure, whose dictionary goes to tagIn
    // directly. The dict() pointer is passed on unchecked because tagIn accepts null.
    auto it = result.find(kUserInfoKey);
    return it == result.end() ? Value() : tagIn(it->second.dict());
}

Value tagOfTimer(const vq::Timer& timer) {
    // The pointer form of any_cast gives null instead of throwing when the timer holds no Value.
    const Value* tag = std::any_cast<Value>(&timer.userInfo());
    return tag ? *tag : Value();
}

// The visual effect answer "R=<r>#Q=<q>#B=<b>#": four parts at "#", each of the first three two
// pieces at "=". Anything else gives no attributes.
Dict visualEffectAttributes(const Dict& result) {
    // For "R=2#Q=3#B=256#" the parts are "R=2", "Q=3", "B=256" and an empty fourth one after the
    // last '#', giving resolution 2, quality 3 and bitrate 256 as texts. Names go by position; the
    // letters before '=' are not compared.
    Dict out;
    const std::string* value = textFor(result, "value");
    if (!value) return out;
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
        const size_t at = value->find('#', start);
        parts.push_back(value->substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    // Without the closing '#' there are only three parts, and the whole answer is dropped.
    if (parts.size() != 4) return out;
    const char* const names[] = {"resolution", "quality", "bitrate"};
    for (size_t i = 0; i < 3; ++i) {
        const size_t eq = parts[i].find('=');
        // A part with no '=' or more than one loses only its own attribute; the other parts are
        // still read.
        if (eq == std::string::npos || parts[i].find('=', eq + 1) != std::string::npos) continue;
        out[names[i]] = parts[i].substr(eq + 1);
    }
    return out;
}

} // namespace

// The steps every command shares; a friend of TermDevice.
struct TermDeviceCommands {
    static bool reachable(const TermDevice& d) { return d.isOnline || d.isLocalDevice; }

    // An INFO command: its arguments and time-out (-2), the call (-44), the checks made only
    // in call (-2), then the adapter and the INFO timer.
    static bool startInfo(TermDevice& d, bool argumentsOk, bool lateArgumentsOk, double timeoutSec, const Value& tag,
                          SdkError* error, const AdapterCall& send, Handler handler) {
        if (!argumentsOk) return refuse(error, kSdkErrInvalidArgument);
        if (!checkTimeout(timeoutSec, error)) return false;
        // Only one INFO command may run at a time, and a camera in call must also still be
        // reachable.
        if (d.connectionState != kInCall || d.inInfo || !reachable(d)) return refuse(error, kSdkErrWrongState);
        // Checked this late so that a bad step outside a call is reported as a wrong state:
        // setFramerate with opType 0 and step 3 gives kSdkErrWrongState out of call and
        // kSdkErrInvalidArgument in call.
        if (!lateArgumentsOk) return refuse(error, kSdkErrInvalidArgument);
        // This value stays if there is no adapter or the adapter fails without writing an error.
        // adapterErrorToOutputError has no case for 24, so the caller then gets kSdkErrOther.
        int64_t adapterError = kNotQueued;
        std::shared_ptr<TermDeviceAdapter> a = TermDevice::adapter();
        if (!a || !send(*a, tagParam(tag), &adapterError))
            return refuse(error, TermDevice::adapterErrorToOutputError(static_cast<int32_t>(adapterError)));
        // The old timer is stopped only once the new command is accepted, so a refused command
        // leaves the running watch untouched. Left alone, the old time-out would call cancelInfo
        // and report a failure while the new command runs.
        stopInfoTimer(d);
        d.infoTimer = d.scheduleTimeout(timeoutSec, handler, tag);
        return true;
    }

    // An INFO command that reads a setting: nothing to check but the time-out and the call.
    static bool startRead(TermDevice& d, double timeoutSec, const Value& tag, SdkError* error, AdapterRead read,
                          Handler handler) {
        // Shared ownership of d is required here: shared_from_this throws std::bad_weak_ptr if no
        // shared_ptr holds it.
        auto self = d.shared_from_this();
        return startInfo(
            d, true, true, timeoutSec, tag, error,
            [&](TermDeviceAdapter& a, const std::optional<Dict>& p, int64_t* e) { return (a.*read)(self, p, e); },
            handler);
    }

    // A configuration command: its names (-2), the time-out (-2), reachability (-44); no call is
    // needed. Each one keeps its own timer under the call-id of its MESSAGE.
    static bool startConfig(TermDevice& d, bool namesOk, double timeoutSec, const Value& tag, SdkError* error,
                            const AdapterCall& send, Handler handler) {
        if (!namesOk) return refuse(error, kSdkErrInvalidArgument);
        if (!checkTimeout(timeoutSec, error)) return false;
        // connectionState and inMessage are not tested, so several configuration commands may be
        // outstanding at once.
        if (!reachable(d)) return refuse(error, kSdkErrWrongState);
        int64_t adapterError = kNotQueued;
        std::shared_ptr<TermDeviceAdapter> a = TermDevice::adapter();
        if (!a || !send(*a, tagParam(tag), &adapterError))
            return refuse(error, TermDevice::adapterErrorToOutputError(static_cast<int32_t>(adapterError)));
        vq::TimerRef timer = d.scheduleTimeout(timeoutSec, handler, tag);
        // Read after send, so that an id the adapter stores in messageCallID while sending names
        // this command's slot.
        vq::TimerRef& slot = d.configTimers_[d.messageCallID.value_or("")];
        // operator[] gives an empty slot for a new id. A timer already there is stopped before it
        // is replaced, or its time-out could still report a failure.
        if (slot) slot->invalidate();
        slot = timer;
        // messageTimer follows the latest command only; configAnswered and configTimedOut clear it
        // just when it is the timer they are finishing.
        d.messageTimer = timer;
        return true;
    }

    static bool namesAllowed(const TermDevice& d, const std::vector<std::string>& names) {
        // platformPC selects the first stream's names, as it selects the first stream's bitrates
        // in setBitrate. An empty list of names passes, because all_of is true for no elements.
        const std::set<std::string>& allowed = d.platformPC ? d.video1ParamSet : d.video2ParamSet;
        return std::all_of(names.begin(), names.end(), [&](const std::string& n) { return allowed.count(n) > 0; });
    }

    static void stopInfoTimer(TermDevice& d) {
        if (d.infoTimer) d.infoTimer->invalidate();
        d.infoTimer.reset();
    }

    // Takes the configuration command the adapter names in messageCallID out of the watch.
    static void configAnswered(TermDevice& d) {
        // Without an id, or with one that is not being watched, no timer is touched, so a late
        // answer after a time-out does not stop another command's timer.
        auto it = d.messageCallID ? d.configTimers_.find(*d.messageCallID) : d.configTimers_.end();
        if (it != d.configTimers_.end()) {
            it->second->invalidate();
            if (d.messageTimer == it->second) d.messageTimer.reset();
            d.configTimers_.erase(it);
        }
        // With two commands outstanding the first answer leaves one timer and inMessage true; the
        // second answer makes it false.
        d.inMessage = !d.configTimers_.empty();
    }

    static void infoTimedOut(TermDevice& d, vq::Timer& timer, FailCallback fail) {
        // Copied first: dropping the timer below may destroy the object the reference names.
        const Value tag = tagOfTimer(timer);
        // A newer command may have put its own timer here, which must stay.
        if (d.infoTimer.get() == &timer) d.infoTimer.reset();
        // Holds the camera alive while the adapter and the delegate run, either of which might
        // drop its last other reference.
        auto self = d.shared_from_this();
        if (auto a = TermDevice::adapter()) a->cancelInfo(self);
        // Cleared before the delegate is told, since startInfo refuses a new command while it is
        // set and a retry from the callback would fail.
        d.inInfo = false;
        if (auto del = d.delegate()) ((*del).*fail)(self, tag, kSdkErrTimeout);
    }

    static void configTimedOut(TermDevice& d, vq::Timer& timer, FailCallback fail) {
        const Value tag = tagOfTimer(timer);
        if (d.messageTimer.get() == &timer) d.messageTimer.reset();
        // The timer is found by address, not through messageCallID, which may by now name a later
        // command.
        auto it = std::find_if(d.configTimers_.begin(), d.configTimers_.end(),
                               [&](const auto& entry) { return entry.second.get() == &timer; });
        auto self = d.shared_from_this();
        if (it != d.configTimers_.end()) {
            // Copied because erase destroys the key that cancelMessage still needs.
            const std::string callId = it->first;
            d.configTimers_.erase(it);
            // This command's own MESSAGE is withdrawn, sent or still waiting; the others go on.
            if (auto a = TermDevice::adapter()) a->cancelMessage(self, callId);
        }
        d.inMessage = !d.configTimers_.empty();
        if (auto del = d.delegate()) ((*del).*fail)(self, tag, kSdkErrTimeout);
    }

    static void infoSet(TermDevice& d, const Dict& result, TagCallback ok) {
        // The timer stops before the callback; in the other order a command started from the
        // callback would have its new timer stopped here.
        stopInfoTimer(d);
        if (auto del = d.delegate()) ((*del).*ok)(d.shared_from_this(), tagOfResult(result));
    }

    // Works on a copy, because infoRead and onGetConfigSuccess also take the tag out of the same
    // result's "userinfo" entry.
    static Dict withoutUserInfo(const Dict& result) {
        Dict attributes = result;
        attributes.erase(kUserInfoKey);
        return attributes;
    }

    static void infoRead(TermDevice& d, const Dict& result, ReadCallback ok) {
        stopInfoTimer(d);
        if (auto del = d.delegate()) ((*del).*ok)(d.shared_from_this(), withoutUserInfo(result), tagOfResult(result));
    }

    static void infoFailed(TermDevice& d, const Dict& userParam, int64_t error, FailCallback fail) {
        stopInfoTimer(d);
        // Error 20, for example, reaches the delegate as kSdkErrClosedByCamera; 11 and 21 arrive
        // as kSdkErrTimeout, the same code infoTimedOut reports.
        if (auto del = d.delegate())
            ((*del).*fail)(d.shared_from_this(), tagIn(&userParam),
                           TermDevice::adapterErrorToOutputError(static_cast<int32_t>(error)));
    }
};

using C = TermDeviceCommands;

// ---- INFO commands

bool TermDevice::operatePTZ(int32_t action, int32_t step, int32_t speed, double timeoutSec, const Value& tag,
                            SdkError* error) {
    auto self = shared_from_this();
    return C::startInfo(
        *this, ptzArgumentsOk(action, step, speed), true, timeoutSec, tag, error,
        [&](TermDeviceAdapter& a, const auto& p, int64_t* e) {
            return a.adapterSetPTZ(self, action, step, speed, p, e);
        },
        &TermDevice::operatePTZTimeout);
}

bool TermDevice::getPTZAbility(double timeoutSec, const Value& tag, SdkError* error) {
    return C::startRead(*this, timeoutSec, tag, error, &TermDeviceAdapter::adapterGetPTZAbility,
                        &TermDevice::getPTZAbilityTimeout);
}

bool TermDevice::setFrameSize(int32_t framesize, double timeoutSec, const Value& tag, SdkError* error) {
    auto self = shared_from_this();
    // Sizes 0 to 3 are accepted, the same range setVisualEffect allows for its resolution.
    return C::startInfo(
        *this, within(framesize, 0, 3), true, timeoutSec, tag, error,
        [&](TermDeviceAdapter& a, const auto& p, int64_t* e) { return a.adapterSetFramesize(self, framesize, p, e); },
        &TermDevice::setFrameSizeTimeout);
}

bool TermDevice::getFramesize(double timeoutSec, const Value& tag, SdkError* error) {
    return C::startRead(*this, timeoutSec, tag, error, &TermDeviceAdapter::adapterGetFramesize,
                        &TermDevice::getFramesizeTimeout);
}

bool TermDevice::setFramerate(int32_t opType, int32_t step, double timeoutSec, const Value& tag, SdkError* error) {
    auto self = shared_from_this();
    // The step is checked only once the camera is known to be in call.
    const bool stepOk = opType != 0 || step == 1 || step == -1;
    // With opType 0 the step must be 1 or -1; with opType 1 any step is passed on. Other opTypes
    // fail before the call state is looked at.
    return C::startInfo(
        *this, opType == 0 || opType == 1, stepOk, timeoutSec, tag, error,
        [&](TermDeviceAdapter& a, const auto& p, int64_t* e) {
            return a.adapterSetFramerate(self, opType, step, p, e);
        },
        &TermDevice::setFrameSizeTimeout);
}

bool TermDevice::getFramerate(double timeoutSec, const Value& tag, SdkError* error) {
    return C::startRead(*this, timeoutSec, tag, error, &TermDeviceAdapter::adapterGetFramerate,
                        &TermDevice::getFramerateTimeout);
}

bool TermDevice::setImageQuality(int32_t opType, int32_t value, double timeoutSec, const Value& tag, SdkError* error) {
    auto self = shared_from_this();
    // The value is checked only once the camera is known to be in call.
    const bool valueOk = opType == 0 ? (value == 1 || value == -1) : within(value, 1, 5);
    // opType 0 takes a value of 1 or -1 and opType 1 a value from 1 to 5, so 3 is refused with
    // opType 0 and accepted with opType 1.
    return C::startInfo(
        *this, opType == 0 || opType == 1, valueOk, timeoutSec, tag, error,
        [&](TermDeviceAdapter& a, const auto& p, int64_t* e) {
            return a.adapterSetImageQuality(self, opType, value, p, e);
        },
        &TermDevice::setImageQualityTimeout);
}

bool TermDevice::getImageQuality(double timeoutSec, const Value& tag, SdkError* error) {
    return C::startRead(*this, timeoutSec, tag, error, &TermDeviceAdapter::adapterGetImageQuality,
                        &TermDevice::getImageQualityTimeout);
}

bool TermDevice::setBitrate(int32_t bitrate, double timeoutSec, const Value& tag, SdkError* error) {
    auto self = shared_from_this();
    // The list depends on platformPC: 512 passes when it is set and is refused otherwise, while 64
    // is the reverse.
    return C::startInfo(
        *this, allowedBitrate(platformPC, bitrate), true, timeoutSec, tag, error,
        [&](TermDeviceAdapter& a, const auto& p, int64_t* e) { return a.adapterSetBitrate(self, bitrate, p, e); },
        &TermDevice::setBitrateTimeout);
}

bool TermDevice::getBitrate(double timeoutSec, const Value& tag, SdkError* error) {
    return C::startRead(*this, timeoutSec, tag, error, &TermDeviceAdapter::adapterGetBitrate,
                        &TermDevice::getBitrateTimeout);
}

bool TermDevice::setVisualEffect(int32_t resolution, int32_t quality, int32_t bitrate, double timeoutSec,
                                 const Value& tag, SdkError* error) {
    auto self = shared_from_this();
    const bool ok = within(resolution, 0, 3) && within(quality, 1, 5) && allowedBitrate(platformPC, bitrate);
    return C::startInfo(
        *this, ok, true, timeoutSec, tag, error,
        [&](TermDeviceAdapter& a, const auto& p, int64_t* e) {
            return a.adapterSetVisualEffect(self, resolution, quality, bitrate, p, e);
        },
        &TermDevice::setVisualEffectTimeout);
}

bool TermDevice::getVisualEffect(double timeoutSec, const Value& tag, SdkError* error) {
    return C::startRead(*this, timeoutSec, tag, error, &TermDeviceAdapter::adapterGetVisualEffect,
                        &TermDevice::getVisualEffectTimeout);
}

// ---- configuration commands

bool TermDevice::setGeneralConfig(const Dict* config, double timeoutSec, const Value& tag, SdkError* error) {
    auto self = shared_from_this();
    bool ok = config != nullptr;
    if (ok) {
        std::vector<std::string> names;
        for (const auto& [name, value] : *config) {
            names.push_back(name);
            // A value must be a text or a number that XML can carry as it is.
            const std::optional<std::string> text = valueText(value);
            // text is tested before it is dereferenced, and one bad value refuses the whole
            // configuration.
            ok = ok && text && xmlCanCarry(*text);
        }
        ok = ok && C::namesAllowed(*this, names);
    }
    // The lambda's *config is reached only when ok is true, so a null config is refused before it
    // could be dereferenced.
    return C::startConfig(
        *this, ok, timeoutSec, tag, error,
        [&](TermDeviceAdapter& a, const auto& p, int64_t* e) { return a.setGeneralConfig(self, *config, p, e); },
        &TermDevice::setGeneralConfigTimeout);
}

bool TermDevice::getGeneralConfig(const std::vector<std::string>* names, double timeoutSec, const Value& tag,
                                  SdkError* error) {
    auto self = shared_from_this();
    // A null names pointer ends the && before namesAllowed, and startConfig then refuses the
    // command before the lambda dereferences it.
    return C::startConfig(
        *this, names && C::namesAllowed(*this, *names), timeoutSec, tag, error,
        [&](TermDeviceAdapter& a, const auto& p, int64_t* e) { return a.getGeneralConfig(self, *names, p, e); },
        &TermDevice::getGeneralConfigTimeout);
}

// ---- time-outs

void TermDevice::operatePTZTimeout(vq::Timer& t) {
    // The INFO time-out handlers choose only the delegate callback; infoTimedOut does the
    // cancelling and the state changes for them.
    C::infoTimedOut(*this, t, &TermDeviceDelegate::onOperateTermPTZFail);
}
void TermDevice::getPTZAbilityTimeout(vq::Timer& t) {
    C::infoTimedOut(*this, t, &TermDeviceDelegate::onGetTermPTZAbilityFail);
}
void TermDevice::setFrameSizeTimeout(vq::Timer& t) {
    // Reported as a frame-rate failure on purpose: the live view takes this callback as the
    // failure of its frame-size change, and it serves the frame-rate command as well.
    C::infoTimedOut(*this, t, &TermDeviceDelegate::onSetTermFramerateFail);
}
void TermDevice::getFramesizeTimeout(vq::Timer& t) {
    C::infoTimedOut(*this, t, &TermDeviceDelegate::onGetTermFramesizeFail);
}
void TermDevice::getFramerateTimeout(vq::Timer& t) {
    C::infoTimedOut(*this, t, &TermDeviceDelegate::onGetTermFramerateFail);
}
void TermDevice::setImageQualityTimeout(vq::Timer& t) {
    C::infoTimedOut(*this, t, &TermDeviceDelegate::onSetTermImageQualityFail);
}
void TermDevice::getImageQualityTimeout(vq::Timer& t) {
    C::infoTimedOut(*this, t, &TermDeviceDelegate::onGetTermImageQualityFail);
}
void TermDevice::setBitrateTimeout(vq::Timer& t) {
    C::infoTimedOut(*this, t, &TermDeviceDelegate::onSetTermBitrateFail);
}
void TermDevice::getBitrateTimeout(vq::Timer& t) {
    C::infoTimedOut(*this, t, &TermDeviceDelegate::onGetTermBitrateFail);
}
void TermDevice::setVisualEffectTimeout(vq::Timer& t) {
    C::infoTimedOut(*this, t, &TermDeviceDelegate::onSetTermVisualEffectFail);
}
void TermDevice::getVisualEffectTimeout(vq::Timer& t) {
    C::infoTimedOut(*this, t, &TermDeviceDelegate::onGetTermVisualEffectFail);
}
void TermDevice::setGeneralConfigTimeout(vq::Timer& t) {
    // A configuration time-out goes through configTimedOut, which withdraws one MESSAGE by its id,
    // where infoTimedOut cancels the camera's INFO without an id.
    C::configTimedOut(*this, t, &TermDeviceDelegate::onSetTermGeneralConfigFail);
}
void TermDevice::getGeneralConfigTimeout(vq::Timer& t) {
    C::configTimedOut(*this, t, &TermDeviceDelegate::onGetTermGeneralConfigFail);
}

// ---- answers

void TermDevice::onSetPtzSuccess(const Dict& r) {
    C::infoSet(*this, r, &TermDeviceDelegate::onOperateTermPTZSuccess);
}
void TermDevice::onSetPtzFail(const Dict& u, int64_t e) {
    C::infoFailed(*this, u, e, &TermDeviceDelegate::onOperateTermPTZFail);
}
void TermDevice::onGetPtzSuccess(const Dict& r) {
    // A read answer passes on the result's entries without "userinfo", and the tag as a separate
    // argument.
    C::infoRead(*this, r, &TermDeviceDelegate::onGetTermPTZAbilitySuccess);
}
void TermDevice::onGetPtzFail(const Dict& u, int64_t e) {
    C::infoFailed(*this, u, e, &TermDeviceDelegate::onGetTermPTZAbilityFail);
}
void TermDevice::onSetFramesizeSuccess(const Dict& r) {
    C::infoSet(*this, r, &TermDeviceDelegate::onSetTermFramesizeSuccess);
}
void TermDevice::onSetFramesizeFail(const Dict& u, int64_t e) {
    // The adapter's failure uses the frame-size callback, while the time-out of the same command
    // goes to the frame-rate one, so a delegate that follows frame-size changes has to handle
    // both.
    C::infoFailed(*this, u, e, &TermDeviceDelegate::onSetTermFramesizeFail);
}
void TermDevice::onGetFramesizeSuccess(const Dict& r) {
    C::infoRead(*this, r, &TermDeviceDelegate::onGetTermFramesizeSuccess);
}
void TermDevice::onGetFramesizeFail(const Dict& u, int64_t e) {
    C::infoFailed(*this, u, e, &TermDeviceDelegate::onGetTermFramesizeFail);
}
void TermDevice::onSetFramerateSuccess(const Dict& r) {
    C::infoSet(*this, r, &TermDeviceDelegate::onSetTermFramerateSuccess);
}
void TermDevice::onSetFramerateFail(const Dict& u, int64_t e) {
    C::infoFailed(*this, u, e, &TermDeviceDelegate::onSetTermFramerateFail);
}
void TermDevice::onGetFramerateSuccess(const Dict& r) {
    C::infoRead(*this, r, &TermDeviceDelegate::onGetTermFramerateSuccess);
}
void TermDevice::onGetFramerateFail(const Dict& u, int64_t e) {
    C::infoFailed(*this, u, e, &TermDeviceDelegate::onGetTermFramerateFail);
}
void TermDevice::onSetImageQualitySuccess(const Dict& r) {
    C::infoSet(*this, r, &TermDeviceDelegate::onSetTermImageQualitySuccess);
}
void TermDevice::onSetImageQualityFail(const Dict& u, int64_t e) {
    C::infoFailed(*this, u, e, &TermDeviceDelegate::onSetTermImageQualityFail);
}
void TermDevice::onGetImageQualitySuccess(const Dict& r) {
    C::infoRead(*this, r, &TermDeviceDelegate::onGetTermImageQualitySuccess);
}
void TermDevice::onGetImageQualityFail(const Dict& u, int64_t e) {
    C::infoFailed(*this, u, e, &TermDeviceDelegate::onGetTermImageQualityFail);
}
void TermDevice::onSetBitrateSuccess(const Dict& r) {
    C::infoSet(*this, r, &TermDeviceDelegate::onSetTermBitrateSuccess);
}
void TermDevice::onSetBitrateFail(const Dict& u, int64_t e) {
    C::infoFailed(*this, u, e, &TermDeviceDelegate::onSetTermBitrateFail);
}
void TermDevice::onGetBitrateSuccess(const Dict& r) {
    C::infoRead(*this, r, &TermDeviceDelegate::onGetTermBitrateSuccess);
}
void TermDevice::onGetBitrateFail(const Dict& u, int64_t e) {
    C::infoFailed(*this, u, e, &TermDeviceDelegate::onGetTermBitrateFail);
}
void TermDevice::onSetVisualEffectSuccess(const Dict& r) {
    C::infoSet(*this, r, &TermDeviceDelegate::onSetTermVisualEffectSuccess);
}
void TermDevice::onSetVisualEffectFail(const Dict& u, int64_t e) {
    C::infoFailed(*this, u, e, &TermDeviceDelegate::onSetTermVisualEffectFail);
}
void TermDevice::onGetVisualEffectSuccess(const Dict& r) {
    // The attributes are read out of the answer's one value.
    C::stopInfoTimer(*this);
    // An answer with a missing or malformed "value" still counts as a success here; the delegate
    // then gets empty or partial attributes.
    if (auto d = delegate())
        d->onGetTermVisualEffectSuccess(shared_from_this(), visualEffectAttributes(r), tagOfResult(r));
}
void TermDevice::onGetVisualEffectFail(const Dict& u, int64_t e) {
    C::infoFailed(*this, u, e, &TermDeviceDelegate::onGetTermVisualEffectFail);
}

void TermDevice::onSetConfigSuccess(const Dict& r) {
    // Runs before the callback, while messageCallID still names this answer: a command started
    // from the callback could change it.
    C::configAnswered(*this);
    if (auto d = delegate()) d->onSetTermGeneralConfigSuccess(shared_from_this(), tagOfResult(r));
}
void TermDevice::onSetConfigFail(const Dict& u, int64_t e) {
    // A failure ends the watch just as a success does, so no time-out follows for the same
    // command.
    C::configAnswered(*this);
    if (auto d = delegate())
        d->onSetTermGeneralConfigFail(shared_from_this(), tagIn(&u),
                                      adapterErrorToOutputError(static_cast<int32_t>(e)));
}
void TermDevice::onGetConfigSuccess(const Dict& r) {
    C::configAnswered(*this);
    if (auto d = delegate())
        d->onGetTermGeneralConfigSuccess(shared_from_this(), C::withoutUserInfo(r), tagOfResult(r));
}
void TermDevice::onGetConfigFail(const Dict& u, int64_t e) {
    // Other configuration commands keep their timers after this failed read, as configAnswered
    // removes just the one named by messageCallID.
    C::configAnswered(*this);
    if (auto d = delegate())
        d->onGetTermGeneralConfigFail(shared_from_this(), tagIn(&u),
                                      adapterErrorToOutputError(static_cast<int32_t>(e)));
}

} // namespace vq::sdk
